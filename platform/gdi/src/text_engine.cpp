/*
 * Turns a LOGFONTW into a chain of font faces at one pixel size, and UTF-16 text into positioned,
 * rasterised glyphs. fontconfig picks a font file, FreeType opens and renders it, and one
 * process-wide Engine remembers the results of both. Layout walks the text character by character:
 * a face and glyph index come from the chain or a fallback, then the glyph is rendered or taken
 * from the cache. The free functions that reach the Engine take its lock first, because its own
 * methods do not. Faces stay open once loaded, so fonts and cache keys point at them directly.
 */
#include "text_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cstdlib>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ce/debug.h"
#include "ce/text.h"

namespace ce::gdi::text {
namespace {

// The faces the programs name, mapped to the families installed with the unit: a
// Tahoma-metric face for "Tahoma" (the fields are laid out for its widths), DejaVu for the
// other Latin and Cyrillic faces, Nanum Gothic for Hangul (second in every chain). Keys are
// case-folded.
struct FaceMapping {
    std::u16string_view name;
    const char* family;
};
// The size has to equal the number of rows. With fewer rows the spare entries would hold an empty
// name and a null family, and family_of would return that null for an empty face name.
constexpr std::array<FaceMapping, 16> kFaceTable{{
    {u"tahoma", "Tahoma"},
    {u"arial", "DejaVu Sans"},
    {u"ms sans serif", "DejaVu Sans"},
    {u"system", "DejaVu Sans"},
    {u"viner hand itc", "DejaVu Sans"},
    {u"old english text mt", "DejaVu Serif"},
    {u"times new roman", "DejaVu Serif"},
    {u"ms serif", "DejaVu Serif"},
    {u"ms gothic", "DejaVu Sans Mono"},
    {u"terminal", "DejaVu Sans Mono"},
    {u"courier new", "DejaVu Sans Mono"},
    {u"굴림", "DejaVu Sans"},
    {u"gulim", "DejaVu Sans"},
    {u"굴림체", "DejaVu Sans Mono"},
    {u"돋움", "DejaVu Sans"},
    {u"바탕", "DejaVu Serif"},
}};
constexpr const char* kDefaultFamily = "DejaVu Sans";
constexpr const char* kHangulFamily = "NanumGothic";

// The Tahoma-metric face lies outside fontconfig's folders (fonts-wine); it joins as an
// application font. Without it "Tahoma" falls back to fontconfig's nearest face.
constexpr std::array<const char*, 2> kTahomaFiles{
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

// The families above as the unit installs them: the host's font folders and their caches,
// without the host's rules. Built in a fraction of a millisecond, where the host's own
// configuration (dozens of XML files of rules) takes several; a family is taken from it
// only when it has that very family, anything else goes to the host's configuration.
constexpr char kUnitFonts[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir prefix="xdg">fontconfig</cachedir>
</fontconfig>
)";

// Past either limit the whole cache is emptied, not trimmed. Glyphs and fonts already handed out
// survive, as their users hold them by shared_ptr.
constexpr size_t kMaxGlyphs = 16384;
constexpr size_t kMaxFonts = 512;

// One opened font face with its measures in font units, which resolve scales to pixels. The Engine
// owns it and never drops it, so raw pointers to it stay valid.
struct Face {
    FT_Face ft = nullptr;
    std::string file;   // opened from, "#index" added past its first face
    bool bold = false;  // the file itself is bold
    bool italic = false;
    int upem = 2048;
    int cell_units = 2384;  // ascent + descent in font units
    int ascent_units = 1901;
    int avg_width_units = 1038;
};

// Whatever changes a glyph's pixels has to be part of this key. The pixel sizes belong here
// because one Face serves fonts of different sizes.
struct GlyphKey {
    const Face* face;
    int32_t x26, y26;
    uint32_t flags;
    uint32_t index;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    // Mixes the fields in one after another, so the same numbers in swapped fields normally hash
    // apart. It must cover no field that operator== ignores.
    size_t operator()(const GlyphKey& k) const {
        size_t h = std::hash<const void*>()(k.face);
        for (uint64_t v :
             {uint64_t(k.x26), uint64_t(k.y26), uint64_t(k.flags), uint64_t(k.index)}) {
            h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return h;
    }
};

// kBold and kItalic ask for a synthesised style and are set only when the face lacks it: a bold
// font on a bold file carries no kBold.
constexpr uint32_t kBold = 1, kItalic = 2, kMono = 4;

}  // namespace

class Font {
public:
    // Faces in the order they are searched, borrowed from the Engine. resolve never hands out a
    // font with an empty chain, and lookup relies on that when it takes the front.
    std::vector<const Face*> chain;
    bool bold = false, italic = false, mono = false;
    int32_t x26 = 0, y26 = 0;  // pixel sizes in 26.6
    Metrics m;
    // Character to face and glyph index, filled by lookup even through a const Font. It is written
    // under the Engine's lock, so read it only with that lock held.
    mutable std::unordered_map<char32_t, std::pair<const Face*, uint32_t>> map;
};

namespace {

class Engine {
public:
    static Engine& get() {
        static Engine* e = new Engine;  // lives until exit, like the handles using it
        return *e;
    }
    // Taken by the free functions below, not by the methods. A std::mutex is not recursive, so a
    // method that locked it again would hang.
    std::mutex lock;

    std::shared_ptr<const Font> resolve(const LOGFONTW& lf);
    std::shared_ptr<const Glyph> glyph(const Font& font, const Face* face, uint32_t index);
    std::pair<const Face*, uint32_t> lookup(const Font& font, char32_t c);
    // With `host_only`, through the host's configuration alone (for the tests).
    const Face* face_for(const char* family, bool bold, bool italic, bool host_only = false);

private:
    Engine() {
        if (FT_Init_FreeType(&library_) != 0) {
            ce::log_line("GDI", "ERROR: FreeType did not start");
            // With a null library, open returns null for each file, so resolve ends with an empty
            // chain and returns null.
            library_ = nullptr;
        }
        unit_ = FcConfigCreate();
        if (!FcConfigParseAndLoadFromMemory(unit_, reinterpret_cast<const FcChar8*>(kUnitFonts),
                                            FcTrue) ||
            !FcConfigBuildFonts(unit_))
            ce::log_line("GDI", "Warning: the unit's fonts were not found");
        add_tahoma(unit_);
        // fontconfig keeps its configurations for the process's life. They are not handed
        // back at exit: a thread still drawing text then (a box's thread) would meet a
        // torn-down cache, and fontconfig asserts.
    }
    // The host's own configuration, its rules and every face it knows: loaded at the first
    // face the unit's configuration has not got.
    FcConfig* host() {
        if (!host_) {
            host_ = FcInitLoadConfigAndFonts();
            add_tahoma(host_);
        }
        return host_;
    }
    static void add_tahoma(FcConfig* config) {
        for (const char* file : kTahomaFiles) {
            if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file)) != FcTrue)
                ce::log_line("GDI", "Warning: cannot add font %s", file);
        }
    }
    const Face* fallback_for(char32_t c, bool bold, bool italic);
    const Face* open(const std::string& file, int index);
    const Face* match(FcConfig* config, FcPattern* pattern, const char* family = nullptr);

    FT_Library library_ = nullptr;
    FcConfig* unit_ = nullptr;
    FcConfig* host_ = nullptr;
    // Owns the faces. A null entry marks a file that failed to open, so it is neither tried nor
    // logged again. The maps below borrow these pointers, so entries must not be erased.
    std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces_;
    std::map<std::string, const Face*> families_;
    std::map<std::pair<char32_t, int>, const Face*> fallbacks_;
    std::map<std::u16string, std::shared_ptr<const Font>> fonts_;
    std::unordered_map<GlyphKey, std::shared_ptr<const Glyph>, GlyphKeyHash> glyphs_;
};

// Opens a face once per file and index, and reads its measures. The result is null when FreeType
// did not start or the file cannot be opened.
const Face* Engine::open(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second.get();
    if (!library_) return nullptr;
    auto face = std::make_unique<Face>();
    face->file = file + (index ? "#" + std::to_string(index) : "");
    if (FT_New_Face(library_, file.c_str(), index, &face->ft) != 0) {
        ce::log_line("GDI", "Warning: cannot open font %s", file.c_str());
        faces_[key] = nullptr;
        return nullptr;
    }
    FT_Face f = face->ft;
    face->bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    face->italic = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    face->upem = f->units_per_EM > 0 ? f->units_per_EM : 2048;
    face->ascent_units = f->ascender;
    // FreeType gives the descender as a negative number below the baseline, so subtracting it adds
    // its depth.
    face->cell_units = f->ascender - f->descender;
    face->avg_width_units = face->upem / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
        // The Windows ascent and descent replace the FreeType values when present; a font without
        // an OS/2 table keeps those set above.
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            face->ascent_units = os2->usWinAscent;
            face->cell_units = os2->usWinAscent + os2->usWinDescent;
        }
        if (os2->xAvgCharWidth > 0) face->avg_width_units = os2->xAvgCharWidth;
    }
    // resolve divides by cell_units, so it must be positive.
    if (face->cell_units <= 0) face->cell_units = face->upem;
    const Face* result = face.get();
    faces_[key] = std::move(face);
    return result;
}

// Finds the face for a family and style, trying the unit's configuration and then the host's.
// Misses are remembered as null too, so a family is matched once per style.
const Face* Engine::face_for(const char* family, bool bold, bool italic, bool host_only) {
    std::string key = std::string(family) + (bold ? "/b" : "/r") + (italic ? "i" : "");
    if (host_only) key += "/host";
    auto it = families_.find(key);
    if (it != families_.end()) return it->second;
    auto find = [&](FcConfig* config, const char* only) {
        FcPattern* p = FcPatternCreate();
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(p, FC_SCALABLE, FcTrue);
        const Face* face = match(config, p, only);
        FcPatternDestroy(p);
        return face;
    };
    // Only the unit's search insists on the family name; the host's accepts its nearest match.
    const Face* face = host_only ? nullptr : find(unit_, family);
    if (!face) face = find(host(), nullptr);
    if (face) {
        ce::log_line("GDI", "font %s -> %s %s", key.c_str(), face->ft->family_name,
                     face->ft->style_name);
    }
    families_[key] = face;
    return face;
}

const Face* Engine::fallback_for(char32_t c, bool bold, bool italic) {
    auto key = std::make_pair(c, (bold ? 1 : 0) | (italic ? 2 : 0));
    auto it = fallbacks_.find(key);
    if (it != fallbacks_.end()) return it->second;
    FcPattern* p = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    FcCharSetAddChar(cs, c);
    FcPatternAddCharSet(p, FC_CHARSET, cs);
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    const Face* face = match(host(), p);
    FcCharSetDestroy(cs);
    FcPatternDestroy(p);
    // FcFontMatch returns the closest font even when none covers the character, so the face counts
    // only if it has a glyph for it.
    if (face && FT_Get_Char_Index(face->ft, c) == 0) face = nullptr;
    fallbacks_[key] = face;
    return face;
}

// The face `config` matches to `pattern`; with `family`, only a face of that family.
const Face* Engine::match(FcConfig* config, FcPattern* pattern, const char* family) {
    // Both substitutions must come before FcFontMatch, which expects a pattern already completed
    // by them.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* found = FcFontMatch(config, pattern, &result);
    if (!found) return nullptr;
    bool wanted = !family;
    FcChar8* name = nullptr;
    // A font can carry several family names, for instance in different languages, so each is
    // compared until one fits.
    for (int i = 0; !wanted && FcPatternGetString(found, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        wanted = FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    FcChar8* file = nullptr;
    int index = 0;
    const Face* face = nullptr;
    if (wanted && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(found, FC_INDEX, 0, &index);
        // The file name belongs to `found`, so the face is opened before that pattern is
        // destroyed.
        face = open(reinterpret_cast<const char*>(file), index);
    }
    FcPatternDestroy(found);
    return face;
}

const char* family_of(std::u16string_view folded_name) {
    for (const auto& m : kFaceTable)
        if (m.name == folded_name) return m.family;
    return kDefaultFamily;
}

// Builds the font for a LOGFONTW or returns the cached one. The result is null only when neither
// family yields a face.
std::shared_ptr<const Font> Engine::resolve(const LOGFONTW& lf) {
    std::u16string name(lf.lfFaceName, ce::wide_length(lf.lfFaceName, LF_FACESIZE));
    std::u16string folded = ce::fold_case(name);
    bool bold = lf.lfWeight >= 600;
    bool italic = lf.lfItalic != 0;
    bool mono = lf.lfQuality == NONANTIALIASED_QUALITY;
    std::u16string key = folded;
    // Each value goes in as two 16-bit halves, so no bits are lost and fonts that differ only in
    // height or style get separate entries.
    for (int32_t v : {lf.lfHeight, lf.lfWidth, int32_t(bold), int32_t(italic), int32_t(mono)}) {
        key.push_back(u'\x1F');
        key.push_back(static_cast<char16_t>(v & 0xFFFF));
        key.push_back(static_cast<char16_t>((v >> 16) & 0xFFFF));
    }
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;

    const char* family = family_of(folded);
    auto font = std::make_shared<Font>();
    font->bold = bold;
    font->italic = italic;
    font->mono = mono;
    for (const char* f : {family, kHangulFamily}) {
        if (const Face* face = face_for(f, bold, italic)) {
            bool listed = false;
            // Both families can end at the same face when the host substitutes one; listing it
            // twice would only repeat failed lookups.
            for (const Face* c : font->chain) listed |= c == face;
            if (!listed) font->chain.push_back(face);
        }
    }
    if (font->chain.empty()) return nullptr;
    const Face& primary = *font->chain.front();
    // Negative: character (em) height; positive: cell height; 0: the default cell.
    double em = 0;
    if (lf.lfHeight < 0) {
        // Converted before the sign change, because negating the smallest 32-bit integer would
        // overflow.
        em = -static_cast<double>(lf.lfHeight);
    } else {
        double cell = lf.lfHeight == 0 ? 16 : lf.lfHeight;
        // With 2048 units per em and a cell of 2384 units, a cell height of 16 gives an em of
        // 13.74 pixels, stored in y26 as 880.
        em = cell * primary.upem / primary.cell_units;
    }
    if (em > 1024) em = 1024;
    double ex = em;
    // A positive width is the wanted average character width and stretches the glyphs
    // horizontally; otherwise they keep their proportions.
    if (lf.lfWidth > 0)
        ex = static_cast<double>(lf.lfWidth) * primary.upem / primary.avg_width_units;
    if (ex > 1024) ex = 1024;
    font->y26 = static_cast<int32_t>(std::lround(em * 64));
    font->x26 = static_cast<int32_t>(std::lround(ex * 64));
    if (font->y26 < 64) font->y26 = 64;
    if (font->x26 < 64) font->x26 = 64;
    double scale = em / primary.upem;
    // Rounds up so ink is not cut off, while the 0.01 keeps rounding noise from adding a row:
    // 16.0000001 stays 16 instead of becoming 17.
    font->m.ascent = static_cast<int>(std::ceil(primary.ascent_units * scale - 0.01));
    font->m.height = static_cast<int>(std::ceil(primary.cell_units * scale - 0.01));
    font->m.descent = font->m.height - font->m.ascent;
    if (fonts_.size() >= kMaxFonts) fonts_.clear();
    fonts_[key] = font;
    return font;
}

std::pair<const Face*, uint32_t> Engine::lookup(const Font& font, char32_t c) {
    auto it = font.map.find(c);
    if (it != font.map.end()) return it->second;
    // Used when neither the chain nor a fallback has the character: glyph 0 of the first face, the
    // font's missing-glyph shape.
    std::pair<const Face*, uint32_t> found{font.chain.front(), 0};
    bool hit = false;
    for (const Face* face : font.chain) {
        if (uint32_t index = FT_Get_Char_Index(face->ft, c)) {
            found = {face, index};
            hit = true;
            break;
        }
    }
    if (!hit) {
        if (const Face* face = fallback_for(c, font.bold, font.italic)) {
            found = {face, FT_Get_Char_Index(face->ft, c)};
        }
    }
    font.map[c] = found;
    return found;
}

// Returns the rendered glyph, never null. If loading fails, the empty glyph with advance 0 is
// cached like any other.
std::shared_ptr<const Glyph> Engine::glyph(const Font& font, const Face* face, uint32_t index) {
    uint32_t flags = (font.bold && !face->bold ? kBold : 0) |
                     (font.italic && !face->italic ? kItalic : 0) | (font.mono ? kMono : 0);
    GlyphKey key{face, font.x26, font.y26, flags, index};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;

    auto g = std::make_shared<Glyph>();
    FT_Face f = face->ft;
    // Set before each load because the FT_Face is shared and keeps the size of its last user. At
    // 72 dpi a point equals a pixel.
    FT_Set_Char_Size(f, font.x26, font.y26, 72, 72);
    FT_Int32 load = font.mono ? (FT_LOAD_TARGET_MONO) : (FT_LOAD_TARGET_LIGHT);
    if (FT_Load_Glyph(f, index, load | FT_LOAD_NO_BITMAP) == 0) {
        FT_GlyphSlot slot = f->glyph;
        if (flags & kItalic) FT_GlyphSlot_Oblique(slot);
        if (flags & kBold) FT_GlyphSlot_Embolden(slot);
        // Read after the styling, since emboldening also widens the advance.
        g->advance = static_cast<int32_t>(slot->advance.x);
        if (FT_Render_Glyph(slot, font.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_LIGHT) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            g->left = slot->bitmap_left;
            g->top = slot->bitmap_top;
            g->width = static_cast<int>(bm.width);
            g->height = static_cast<int>(bm.rows);
            g->coverage.resize(static_cast<size_t>(g->width) * g->height);
            for (int y = 0; y < g->height; ++y) {
                const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
                uint8_t* out = &g->coverage[static_cast<size_t>(y) * g->width];
                for (int x = 0; x < g->width; ++x) {
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                        // Mono rows pack eight pixels per byte, leftmost in the top bit: pixel 10
                        // is in byte 1, shifted right by 5.
                        out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                    } else {
                        out[x] = row[x];
                    }
                }
            }
        }
    }
    if (glyphs_.size() >= kMaxGlyphs) glyphs_.clear();
    glyphs_[key] = g;
    return g;
}

}  // namespace

std::string face_file(std::u16string_view name, bool bold, bool italic, bool host_only) {
    Engine& e = Engine::get();
    std::lock_guard guard(e.lock);
    const Face* face = e.face_for(family_of(ce::fold_case(name)), bold, italic, host_only);
    return face ? face->file : std::string();
}

std::vector<std::u16string> mapped_face_names() {
    std::vector<std::u16string> out;
    for (const auto& m : kFaceTable) out.emplace_back(m.name);
    return out;
}

std::shared_ptr<const Font> resolve(const LOGFONTW& lf) {
    Engine& e = Engine::get();
    std::lock_guard guard(e.lock);
    return e.resolve(lf);
}

// Needs no lock, as the metrics do not change once resolve has returned the font.
Metrics metrics(const Font& font) {
    return font.m;
}

int pixels(int64_t advance26) {
    // Rounds to the nearest pixel, halves upwards: 95 gives 1 and 96 gives 2. Sum the 26.6
    // advances first, or the rounding errors add up.
    return static_cast<int>((advance26 + 32) >> 6);
}

Layout layout(const Font& font, std::u16string_view text) {
    Layout out;
    out.advances.assign(text.size(), 0);
    Engine& e = Engine::get();
    std::lock_guard guard(e.lock);
    int32_t pen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        size_t unit = i;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. An
            // unpaired surrogate is looked up as it stands.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x20 || c == 0x7F) continue;  // control characters draw nothing
        auto [face, index] = e.lookup(font, c);
        auto g = e.glyph(font, face, index);
        out.glyphs.push_back(PlacedGlyph{g, pen});
        out.glyph_unit.push_back(static_cast<uint32_t>(unit));
        // Credited to the pair's first unit; the second keeps the 0 assigned at the start, so the
        // advances still sum to the pen position.
        out.advances[unit] = g->advance;
        pen += g->advance;
    }
    return out;
}

}  // namespace ce::gdi::text
