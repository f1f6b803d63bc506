// The BMP decoder and SHLoadDIBitmap, on files ImageMagick writes at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ce/error.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "gdi_test_util.h"

using namespace gdi_test;
using ce::gdi::Image;

namespace {

// Channel values that survive 5- and 6-bit quantisation by any rounding rule.
constexpr uint32_t kLevels5[4] = {0x00, 0x42, 0x84, 0xFF};
constexpr uint32_t kLevels6[4] = {0x00, 0x41, 0x82, 0xFF};

// `colours` distinct colours over a w x h picture (index = x + 3y, cycling).
std::vector<uint32_t> picture(int w, int h, int colours, bool green5 = false) {
    const uint32_t* greens = green5 ? kLevels5 : kLevels6;
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int i = (x + 3 * y) % colours;
            px.push_back((kLevels5[i % 4] << 16) | (greens[(i / 4) % 4] << 8) |
                         kLevels5[(i / 16) % 4]);
        }
    }
    return px;
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The same file with its rows in top-down order and a negative height.
std::vector<uint8_t> to_top_down(std::vector<uint8_t> b) {
    uint32_t offset = u32_at(b, 10);
    int32_t w = static_cast<int32_t>(u32_at(b, 18)), h = static_cast<int32_t>(u32_at(b, 22));
    int bpp = b[28] | (b[29] << 8);
    size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> rows(b.begin() + offset, b.begin() + offset + stride * h);
    for (int32_t r = 0; r < h; ++r) {
        std::memcpy(&b[offset + r * stride], &rows[(h - 1 - r) * stride], stride);
    }
    put_u32(b, 22, static_cast<uint32_t>(-h));
    return b;
}

struct Fixture {
    const char* name;
    const char* options;  // ImageMagick output options
    int width, height, colours;
    int bpp;  // what the file must hold, or 0 for the core header
    uint32_t compression;
    bool top_down;  // derived from the encoder's bottom-up file
};

const Fixture kFixtures[] = {
    {"1bpp", "-type Palette -compress None BMP3:", 7, 5, 2, 1, 0, false},
    {"4bpp", "-type Palette -compress None BMP3:", 7, 5, 16, 4, 0, false},
    {"8bpp", "-type Palette -compress None BMP3:", 9, 7, 64, 8, 0, false},
    {"8bpp_rle", "-type Palette -compress RLE BMP3:", 9, 7, 64, 8, 1, false},
    {"16bpp_565", "-define bmp:subtype=RGB565 BMP:", 7, 5, 64, 16, 3, false},
    {"16bpp_555", "-define bmp:subtype=RGB555 BMP:", 7, 5, 64, 16, 3, false},
    {"24bpp", "-type TrueColor BMP3:", 7, 5, 64, 24, 0, false},
    {"24bpp_core", "-type TrueColor BMP2:", 7, 5, 64, 0, 0, false},
    {"32bpp", "-alpha on -define bmp3:alpha=true BMP3:", 7, 5, 64, 32, 0, false},
    {"32bpp_fields", "-alpha set BMP:", 7, 5, 64, 32, 3, false},
    {"4bpp_top_down", "-type Palette -compress None BMP3:", 7, 5, 16, 4, 0, true},
    {"8bpp_top_down", "-type Palette -compress None BMP3:", 9, 7, 64, 8, 0, true},
    {"24bpp_top_down", "-type TrueColor BMP3:", 7, 5, 64, 24, 0, true},
    {"32bpp_top_down", "-alpha on -define bmp3:alpha=true BMP3:", 7, 5, 64, 32, 0, true},
};

void PrintTo(const Fixture& f, std::ostream* os) {
    *os << f.name;
}

class BmpFixtures : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        if (!convert_tool()) GTEST_SKIP() << "ImageMagick (package imagemagick) is not installed";
    }
};

TEST_P(BmpFixtures, DecodeToTheEncodedPixels) {
    const Fixture& f = GetParam();
    auto pixels =
        picture(f.width, f.height, f.colours, std::string(f.name).find("555") != std::string::npos);
    auto path = unit_path("fixtures") / (std::string(f.name) + ".bmp");
    ASSERT_TRUE(write_with_convert(pixels, f.width, f.height, f.options, path));
    auto bytes = read_file(path);
    ASSERT_GE(bytes.size(), 30u);
    if (f.bpp != 0) {
        ASSERT_EQ(bytes[28], f.bpp) << "the encoder wrote another depth";
        ASSERT_EQ(u32_at(bytes, 30), f.compression);
    } else {
        ASSERT_EQ(u32_at(bytes, 14), 12u) << "expected the core header";
    }
    if (f.top_down) bytes = to_top_down(bytes);
    std::string why;
    auto image = ce::gdi::decode_bmp(bytes, &why);
    ASSERT_TRUE(image) << why;
    ASSERT_EQ(image->width, f.width);
    ASSERT_EQ(image->height, f.height);
    EXPECT_EQ(image->pixels, pixels);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> encoded_24bpp() {
    auto path = unit_path("fixtures") / "cut.bmp";
    EXPECT_TRUE(write_with_convert(picture(7, 5, 64), 7, 5, "-type TrueColor BMP3:", path));
    return read_file(path);
}

TEST(BmpDecoder, RefusesEveryTruncationOfAFile) {
    if (!convert_tool()) GTEST_SKIP() << "ImageMagick is not installed";
    auto whole = encoded_24bpp();
    ASSERT_TRUE(ce::gdi::decode_bmp(whole));
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes: a read past it is a heap overflow under ASan.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
        EXPECT_FALSE(ce::gdi::decode_bmp(cut)) << "accepted " << n << " of " << whole.size();
    }
}

// A picture of several bands of rows read from a "file" the decoder asks for a part at a
// time, both row orders; then the same file cut short after it was measured.
TEST(BmpDecoder, ReadsAFileABandOfRowsAtATime) {
    constexpr int kW = 100, kH = 700;  // 300-byte rows: over three 64 KiB bands
    std::vector<uint32_t> pixels(kW * kH);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::vector<uint8_t> bottom_up = ce::gdi::encode_bmp24(kW, kH, pixels);
    for (const auto& file : {bottom_up, to_top_down(bottom_up)}) {
        size_t reads = 0, available = file.size();
        auto reader = [&](uint64_t offset, std::span<uint8_t> out) {
            ++reads;
            if (offset >= available) return size_t{0};
            size_t n = std::min<size_t>(out.size(), available - offset);
            std::memcpy(out.data(), file.data() + offset, n);
            return n;
        };
        std::string why;
        auto image = ce::gdi::decode_bmp(file.size(), reader, &why);
        ASSERT_TRUE(image) << why;
        EXPECT_EQ(image->pixels, pixels);
        EXPECT_GE(reads, 4u) << "the rows were read in one piece";
        // The file loses its last rows between its measure and its read.
        available = file.size() - 3 * 300;
        EXPECT_FALSE(ce::gdi::decode_bmp(file.size(), reader, &why));
        EXPECT_EQ(why, "pixel data past the end (truncated file)");
    }
}

TEST(BmpDecoder, RefusesHeadersThatDisagreeWithTheFile) {
    if (!convert_tool()) GTEST_SKIP() << "ImageMagick is not installed";
    const auto good = encoded_24bpp();
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"info header larger than the file", 14, 124 + 4096},
        {"unknown info header size", 14, 64},
        {"pixel data offset past the end", 10, 0x7FFFFFF0},
        {"pixel data offset inside the header", 10, 20},
        {"width too large for the data", 18, 100000},
        {"height too large for the data", 22, 100000},
        {"picture beyond the size limit", 18, 0x40000000},
        {"zero width", 18, 0},
        {"negative width", 18, 0xFFFFFFF0},
        {"unsupported compression", 30, 7},
        {"RLE8 on a 24-bit picture", 30, 1},
        {"bit depth 2", 28, 2},
    };
    for (const Case& c : cases) {
        auto bad = good;
        if (c.at == 28) {
            bad[28] = static_cast<uint8_t>(c.value);
            bad[29] = 0;
        } else {
            put_u32(bad, c.at, c.value);
        }
        std::string why;
        EXPECT_FALSE(ce::gdi::decode_bmp(bad, &why)) << c.what;
    }
}

// RLE4 from hand: bottom row "12" x 4, end of line, top row absolute 3 4 5 6, end of bitmap.
TEST(BmpDecoder, DecodesRle4Runs) {
    std::vector<uint8_t> b(14 + 40 + 64, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 10, 14 + 40 + 64);
    put_u32(b, 14, 40);
    put_u32(b, 18, 4);
    put_u32(b, 22, 2);
    b[26] = 1;
    b[28] = 4;
    put_u32(b, 30, 2);
    for (int i = 0; i < 16; ++i) put_u32(b, 54 + 4 * i, 0x101010u * i);
    for (uint8_t v : {0x04, 0x12, 0x00, 0x00, 0x00, 0x04, 0x34, 0x56, 0x00, 0x01}) b.push_back(v);
    put_u32(b, 2, static_cast<uint32_t>(b.size()));
    std::string why;
    auto image = ce::gdi::decode_bmp(b, &why);
    ASSERT_TRUE(image) << why;
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0x303030, 0x404040, 0x505050, 0x606060,
                                                    0x101010, 0x202020, 0x101010, 0x202020}));
}

TEST(BmpDecoder, RleRunsThatLeaveThePictureAreDropped) {
    std::vector<uint8_t> b(14 + 40 + 1024, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 10, 14 + 40 + 1024);
    put_u32(b, 14, 40);
    put_u32(b, 18, 3);
    put_u32(b, 22, 2);
    b[26] = 1;
    b[28] = 8;
    put_u32(b, 30, 1);
    put_u32(b, 54 + 4 * 7, 0x00ABCDEF);
    // A run of 200 past a 3-pixel row, a delta far outside, a literal cut off by the end.
    for (uint8_t v : {200, 7, 0, 2, 250, 250, 0, 9, 7}) b.push_back(v);
    auto image = ce::gdi::decode_bmp(b);
    ASSERT_TRUE(image == std::nullopt || image->pixels.size() == 6u);
    if (image) {
        EXPECT_EQ(image->at(0, 1), 0x00ABCDEFu);
    }
}

// A palette picture of width x height (grey palette of 2^bpp entries) with `data` after it.
std::vector<uint8_t> paletted(uint32_t width, uint32_t height, int bpp, uint32_t compression,
                              const std::vector<uint8_t>& data) {
    const uint32_t entries = 1u << bpp, header = 14 + 40 + 4 * entries;
    std::vector<uint8_t> b(header, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 10, header);
    put_u32(b, 14, 40);
    put_u32(b, 18, width);
    put_u32(b, 22, height);
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    put_u32(b, 30, compression);
    for (uint32_t i = 0; i < entries; ++i) put_u32(b, 54 + 4 * i, 0xFFFFFFu / (entries - 1) * i);
    b.insert(b.end(), data.begin(), data.end());
    put_u32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// An RLE8 picture of width x height with a grey palette and the given stream after it.
std::vector<uint8_t> rle8(uint32_t width, uint32_t height, const std::vector<uint8_t>& stream) {
    return paletted(width, height, 8, 1, stream);
}

TEST(BmpDecoder, AnRlePictureLargerThanItsDataCanDrawIsRefusedBeforeItIsMade) {
    // Rows of two runs of 255, the densest an RLE stream can be.
    std::vector<uint8_t> dense;
    for (int row = 0; row < 4; ++row)
        for (uint8_t v : {255, 9, 255, 9, 0, 0}) dense.push_back(v);
    dense.insert(dense.end(), {0, 1});
    struct Case {
        const char* what;
        uint32_t width, height;
        std::vector<uint8_t> stream;
        bool decodes;
    };
    const Case cases[] = {
        {"4096 x 4096 from the end mark alone", 4096, 4096, {0, 1}, false},
        {"4096 x 4096 from one run", 4096, 4096, {255, 9, 0, 1}, false},
        {"510 x 4 in runs of 255", 510, 4, dense, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = rle8(c.width, c.height, c.stream);
        std::string why;
        auto image = ce::gdi::decode_bmp(file, &why);
        ASSERT_EQ(image.has_value(), c.decodes) << why;
        if (!c.decodes) {
            EXPECT_EQ(why, "RLE data too short for the picture");
            continue;
        }
        EXPECT_EQ(image->pixels, std::vector<uint32_t>(c.width * c.height, 0x090909u));
    }
    EXPECT_EQ(rle8(4096, 4096, {0, 1}).size(), 1080u);  // the file of the report
}

TEST(SHLoadDIBitmap, FindsFilesWithoutRegardToCaseUnderTheRoot) {
    if (!convert_tool()) GTEST_SKIP() << "ImageMagick is not installed";
    auto pixels = picture(7, 5, 64);
    auto dir = unit_path("ZAL/System/IMG_0/Public");
    ASSERT_TRUE(write_with_convert(pixels, 7, 5, "-type TrueColor BMP3:", dir / "bg_app3.bmp"));

    HBITMAP bitmap = SHLoadDIBitmap(u"\\zal\\SYSTEM\\img_0\\public\\BG_APP3.BMP");
    ASSERT_NE(bitmap, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObject(reinterpret_cast<HGDIOBJ>(bitmap), sizeof(bm), &bm),
              static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 5);
    EXPECT_EQ(ce::gdi::bitmap_image(bitmap)->pixels, pixels);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap)));
}

TEST(SHLoadDIBitmap, MissingAndUnreadableFilesGiveNoBitmap) {
    unit_path("ZAL/System");
    write_file(unit_path("ZAL") / "broken.bmp", {'B', 'M', 1, 2, 3});
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    const Case cases[] = {
        {u"\\ZAL\\System\\nothing.bmp", ERROR_FILE_NOT_FOUND},
        {u"\\ZAL\\Nowhere\\nothing.bmp", ERROR_PATH_NOT_FOUND},
        {u"\\..\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND},
        {u"\\ZAL\\broken.bmp", ERROR_INVALID_DATA},
        {u"\\ZAL\\System", ERROR_ACCESS_DENIED},  // a folder, as CreateFile answers
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(SHLoadDIBitmap(c.path), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << ce::to_utf8(c.path);
    }
}

// A 1-bit picture of width x height: a small file that decodes to width x height pixels.
std::vector<uint8_t> one_bit(uint32_t width, uint32_t height) {
    return paletted(width, height, 1, 0,
                    std::vector<uint8_t>((width + 31) / 32 * 4 * height, 0x55));
}

// A skin of 29 pictures of 4096 x 4096 made a program 1.3 GB: what it holds from
// SHLoadDIBitmap at once is bounded, a picture that would pass the bound is refused before it
// is decoded, and a deleted bitmap gives its share back.
TEST(SHLoadDIBitmap, TheProgramsPicturesShareOneBudget) {
    const auto dir = unit_path("ZAL/System/IMG_0");
    write_file(dir / "huge.bmp", one_bit(4096, 4096));
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        write_file(dir / name, one_bit(2048, 2048));
    const int64_t quarter = 2048 * 2048;
    ASSERT_GT(3 * quarter, ce::gdi::kLoadedDibPixelBudget);
    ASSERT_LE(2 * quarter, ce::gdi::kLoadedDibPixelBudget);
    const int64_t before = ce::gdi::loaded_dib_pixels();

    HBITMAP huge = reinterpret_cast<HBITMAP>(1);
    const std::string log = ce::testing::capture_stderr(
        [&] { huge = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\huge.bmp"); });
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_NE(log.find("ERROR: SHLoadDIBitmap \\ZAL\\System\\IMG_0\\huge.bmp: 4096 x 4096"),
              std::string::npos)
        << log;
    HBITMAP a = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\a.bmp");
    HBITMAP b = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\b.bmp");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ce::gdi::loaded_dib_pixels(), before + 2 * quarter);
    EXPECT_EQ(SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\c.bmp"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ(ce::gdi::loaded_dib_pixels(), before + 2 * quarter);
    EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(a)));
    HBITMAP c = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\c.bmp");
    EXPECT_NE(c, nullptr);
    for (HBITMAP h : {b, c})
        if (h) DeleteObject(reinterpret_cast<HGDIOBJ>(h));
    EXPECT_EQ(ce::gdi::loaded_dib_pixels(), before);
}

}  // namespace
