#pragma once
// Fonts on FreeType and fontconfig. A font handle is only a LOGFONT; its resolved form (a
// chain of faces at one pixel size) and the rasterised glyphs live in shared caches keyed
// by face, size, weight and glyph, so making a font for every text call costs a lookup.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ce/gdi.h"

namespace ce::gdi::text {

struct Glyph {
    int left = 0;  // ink offset from the pen position
    int top = 0;   // ink rows above the baseline
    int width = 0;
    int height = 0;
    int32_t advance = 0;            // 26.6 pixels
    std::vector<uint8_t> coverage;  // width x height, 0..255
};

struct Metrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;  // ascent + descent: one line
};

class Font;  // a resolved LOGFONT (opaque)

std::shared_ptr<const Font> resolve(const LOGFONTW& lf);
Metrics metrics(const Font& font);

// One laid-out string: per UTF-16 unit its advance (26.6 pixels; 0 for the second unit of
// a surrogate pair and for control characters), and the glyphs with their pen positions.
struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    int32_t pen = 0;  // 26.6 pixels from the start of the string
};
struct Layout {
    std::vector<int32_t> advances;
    std::vector<PlacedGlyph> glyphs;
    std::vector<uint32_t> glyph_unit;  // UTF-16 index each glyph came from
};
Layout layout(const Font& font, std::u16string_view text);

// Width in whole pixels of a run of 26.6 advances.
int pixels(int64_t advance26);

// The file of the face that a face name of the programs (as in a LOGFONT) gets, or empty:
// as drawing finds it, or only through the host's own fontconfig configuration.
std::string face_file(std::u16string_view name, bool bold, bool italic, bool host_only = false);
// Every face name the engine maps to a family of its own.
std::vector<std::u16string> mapped_face_names();

}  // namespace ce::gdi::text
