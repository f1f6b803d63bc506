// The skin tool: its table format, and images that the kit can use as they are (24-bit
// BMP files that the platform reads back, exact magenta where transparent).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <span>

#include "Canvas.h"
#include "SkinPainter.h"
#include "SkinTable.h"
#include "ce/gdi_image.h"

namespace {

// One malformed table line, and a fragment that must occur somewhere in the parser's message; the
// rest of the wording is free to change.
struct BadLine {
    const char* line;
    const char* reason;
};

class SkinTableRefuses : public ::testing::TestWithParam<BadLine> {};

TEST_P(SkinTableRefuses, ABadLineWithItsLineNumber) {
    std::string text = "# header\n0 button 10 10 a.bmp\n" + std::string(GetParam().line) + "\n";
    std::string error;
    EXPECT_FALSE(skin::parse_table(text, "t.skin", &error));
    EXPECT_NE(error.find("t.skin:3: "), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Each line should break one rule only, so that the reason is unambiguous. The two duplicate cases
// show this: "0 button 10 10 b.bmp" repeats the id with a new file, and "1 button 10 10 a.bmp"
// repeats the file with a new id.
INSTANTIATE_TEST_SUITE_P(
    Lines, SkinTableRefuses,
    ::testing::Values(BadLine{"1 button 10", "expected"}, BadLine{"x button 10 10 b.bmp", "bad id"},
                      BadLine{"1 sprite 10 10 b.bmp", "unknown kind"},
                      BadLine{"1 button 0 10 b.bmp", "bad size"},
                      BadLine{"1 button 10 99999 b.bmp", "bad size"},
                      BadLine{"1 button 10 10 ..\\b.bmp", "below IMG_0"},
                      BadLine{"1 button 10 10 \\b.bmp", "below IMG_0"},
                      BadLine{"0 button 10 10 b.bmp", "id 0 twice"},
                      BadLine{"1 button 10 10 a.bmp", "twice"},
                      BadLine{"1 strip 10 10 b.bmp", "frames"},
                      BadLine{"1 button 10 10 b.bmp caption=\"open", "unterminated quote"},
                      BadLine{"1 button 10 10 b.bmp novalue", "key=value"}));

TEST(SkinTable, ReadsQuotedCaptionsAndComments) {
    std::string error;
    // After C++ unescaping the parser sees dir\ok.bmp and caption="Stop \"now\"". The backslash in
    // the unquoted path must survive, while inside the quotes a backslash before a quote must
    // vanish.
    auto t = skin::parse_table(
        "5 button-pressed 156 50 dir\\ok.bmp caption=\"Stop \\\"now\\\"\" size=20 # tail\n", "t",
        &error);
    ASSERT_TRUE(t) << error;
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0].id, 5);
    EXPECT_EQ((*t)[0].file, "dir\\ok.bmp");
    EXPECT_EQ((*t)[0].option("caption"), "Stop \"now\"");
    EXPECT_EQ((*t)[0].option_int("size", 0), 20);
}

TEST(SkinTable, TheKitsOwnTableIsValid) {
    std::string error;
    auto t = skin::load_table(std::filesystem::path(HU_SKIN_TABLES) / "skinkit.skin", &error);
    ASSERT_TRUE(t) << error;
    EXPECT_FALSE(t->empty());
}

// Parses a one-line table and returns its first entry. The line must hold an entry, since front()
// needs a non-empty table. ASSERT_TRUE cannot be used in a function that returns a value, so a
// parse error is recorded as a failure and a default entry is returned.
skin::Entry entry(const char* line) {
    std::string error;
    auto t = skin::parse_table(line, "t", &error);
    EXPECT_TRUE(t) << error;
    return t ? t->front() : skin::Entry{};
}

TEST(SkinPainter, RoundedButtonsAreExactMagentaOutsideAndPressedLooksDifferent) {
    skin::Picture normal = skin::paint(entry("1 button 120 48 n.bmp"));
    skin::Picture pressed = skin::paint(entry("2 button-pressed 120 48 p.bmp"));
    ASSERT_EQ(normal.pixels.size(), 120u * 48u);
    for (const skin::Picture* p : {&normal, &pressed}) {
        // Pixels are stored row by row, so the index is row * 120 + column: 0 is the top left
        // corner, 119 the top right and 47 * 120 the bottom left.
        EXPECT_EQ(p->pixels[0], skin::kKey);  // corners are cut away
        EXPECT_EQ(p->pixels[119], skin::kKey);
        EXPECT_EQ(p->pixels[47 * 120], skin::kKey);
        EXPECT_NE(p->pixels[24 * 120 + 60], skin::kKey);  // the middle is the button
    }
    // Compares the centre pixels (row 24, column 60) by summing the differences of the three
    // channels. A sum above 120 means more than 40 per channel on average, so a barely visible
    // change fails.
    uint32_t a = normal.pixels[24 * 120 + 60], b = pressed.pixels[24 * 120 + 60];
    int diff = 0;
    for (int s : {0, 8, 16}) diff += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    EXPECT_GT(diff, 120) << std::hex << a << " " << b;
}

TEST(SkinPainter, BackgroundsAreDarkAndOpaqueAndCaptionsLight) {
    skin::Picture bg = skin::paint(entry("0 background 800 480 bg.bmp"));
    // ASSERT stops at the first bad pixel; EXPECT could report up to 384,000 failures. The
    // brightness limit is on the sum of the channels, 240, so one channel may exceed 80 if the
    // others are lower.
    for (uint32_t px : bg.pixels) {
        ASSERT_NE(px, skin::kKey);
        ASSERT_LT(((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF), 3u * 80u);
    }
    skin::Picture ok = skin::paint(entry("1 button 156 50 ok.bmp caption=\"OK\""));
    skin::Picture plain = skin::paint(entry("2 button 156 50 plain.bmp"));
    // Both buttons have the same size, so equal indexes are equal places. Requiring a difference
    // from the plain button keeps light pixels of the button itself out of the count.
    int light = 0;
    for (size_t i = 0; i < ok.pixels.size(); ++i) {
        if (ok.pixels[i] != plain.pixels[i] && (ok.pixels[i] & 0xFF) > 0xC0) ++light;
    }
    EXPECT_GT(light, 40);  // the caption's strokes
}

TEST(SkinPainter, OpaqueImagesShowTheirBackdropWhereOthersShowTheKey) {
    for (const char* line :
         {"1 button 40 30 b.bmp backdrop=102030 opaque=1",
          "2 icon 30 30 i.bmp glyph=alert backdrop=102030 opaque=1",
          "3 strip 60 30 s.bmp frames=2 glyphs=note,film backdrop=102030 opaque=1"}) {
        // No pixel may hold the key, and the top left corner must be the exact backdrop, with
        // 102030 in the table read as hexadecimal.
        skin::Picture p = skin::paint(entry(line));
        EXPECT_EQ(std::count(p.pixels.begin(), p.pixels.end(), skin::kKey), 0) << line;
        EXPECT_EQ(p.pixels[0], 0x102030u) << line;
    }
    // The same icon without the two options keeps the key in its corner, which ties the result
    // above to them.
    EXPECT_EQ(skin::paint(entry("4 icon 30 30 i.bmp glyph=alert")).pixels[0], skin::kKey);
}

// Every table of the unit, with the file each entry writes folded as the unit's file system
// folds it: two entries of one file must draw the same picture under the same spelling, or
// the file is whichever table the build drew last (or, on Linux, two files).
TEST(SkinTables, EveryTableIsValidAndASharedFileIsDrawnAlikeEverywhere) {
    // The first entry met for a file, with the name of its table for the failure messages.
    struct Seen {
        std::string table;
        skin::Entry entry;
    };
    std::map<std::string, Seen> files;
    int tables = 0;
    for (const auto& f : std::filesystem::directory_iterator(HU_SKIN_TABLES)) {
        if (f.path().extension() != ".skin") continue;
        ++tables;
        std::string error;
        auto t = skin::load_table(f.path(), &error);
        ASSERT_TRUE(t) << error;
        const std::string name = f.path().filename().string();
        for (const skin::Entry& e : *t) {
            // Folds case and separators for the lookup only: "Dir\OK.bmp" and "dir/ok.bmp" share
            // the key "dir/ok.bmp", while e.file keeps its spelling for the comparison below.
            std::string key = e.file;
            for (char& c : key) c = c == '\\' ? '/' : static_cast<char>(std::tolower(c));
            // try_emplace leaves an existing element alone, so when fresh is false, it points to
            // the entry seen earlier.
            auto [it, fresh] = files.try_emplace(key, Seen{name, e});
            if (fresh) continue;
            const skin::Entry& first = it->second.entry;
            const std::string where = it->second.table + ":" + std::to_string(first.line) +
                                      " and " + name + ":" + std::to_string(e.line);
            // Sharing is allowed between tables only; a repeat within one table fails even if both
            // entries are alike.
            EXPECT_NE(it->second.table, name) << "one table draws a file twice: " << where;
            EXPECT_EQ(first.file, e.file) << where;
            EXPECT_EQ(first.kind, e.kind) << where;
            EXPECT_EQ(first.width, e.width) << where;
            EXPECT_EQ(first.height, e.height) << where;
            EXPECT_EQ(first.options, e.options) << where;
        }
    }
    // Without a minimum the test would pass on a directory that holds no tables at all.
    EXPECT_GE(tables, 4);
}

TEST(SkinTables, TheMediaPlayersTableHoldsItsSixtyThreeIds) {
    std::string error;
    auto t = skin::load_table(std::filesystem::path(HU_SKIN_TABLES) / "clipdeck.skin", &error);
    ASSERT_TRUE(t) << error;
    std::set<int> ids;
    for (const skin::Entry& e : *t) ids.insert(e.id);
    // 63 entries with 63 distinct ids rule out duplicates. With 0 as the smallest and 62 as the
    // largest, the ids must then fill the range without a gap.
    EXPECT_EQ(t->size(), 63u);
    ASSERT_EQ(ids.size(), 63u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 62);
}

TEST(SkinPainter, Bmp24FilesDecodeToThePaintedPixels) {
    // A width of 61 exercises row padding: 61 * 3 is 183 bytes, and BMP rows are padded to a
    // multiple of four, here 184.
    skin::Picture p = skin::paint(entry("3 strip 61 20 s.bmp frames=3 glyphs=up,down,dot"));
    std::vector<uint8_t> file = skin::encode_bmp24(p);
    // The two BMP headers take 14 + 40 = 54 bytes, so a larger file has pixel data, and reading
    // byte 28 is within bounds.
    ASSERT_GT(file.size(), 54u);
    EXPECT_EQ(file[28], 24);  // bits per pixel
    std::string why;
    auto img = ce::gdi::decode_bmp(std::span<const uint8_t>(file), &why);
    ASSERT_TRUE(img) << why;
    ASSERT_EQ(img->width, 61);
    ASSERT_EQ(img->height, 20);
    EXPECT_EQ(img->pixels, p.pixels);
}

}  // namespace
