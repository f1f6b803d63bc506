// Raster operations, stretching and colour keys on tiny bitmaps of every format.
#include <gtest/gtest.h>

#include <cstring>

#include "gdi_test_util.h"

using namespace gdi_test;

namespace {

// The three colours mix set and clear bits so that the operations can be told apart. In red, with
// source 96 and destination 3C, SRCCOPY gives 96, SRCINVERT AA, SRCAND 14 and SRCPAINT BE.
constexpr COLORREF kD = RGB(0x3C, 0xA5, 0x0F);  // destination
constexpr COLORREF kS = RGB(0x96, 0x5A, 0xF0);  // source
constexpr COLORREF kP = RGB(0xC3, 0x18, 0x7E);  // brush
constexpr COLORREF kMagenta = RGB(255, 0, 255);

struct RopCase {
    const char* name;
    DWORD rop;
    COLORREF expected;
};

// Inverting a COLORREF also sets its top byte, which GetPixel returns as zero, so inverted values
// are masked with 0xFFFFFF. In the last row the source bits do the choosing: red is (96 & 3C) |
// (69 & C3) = 14 | 41 = 55.
const RopCase kRops[] = {
    {"SRCCOPY", SRCCOPY, kS},
    {"SRCINVERT", SRCINVERT, kS ^ kD},
    {"SRCAND", SRCAND, kS& kD},
    {"SRCPAINT", SRCPAINT, kS | kD},
    {"SRCERASE", SRCERASE, kS&(~kD & 0xFFFFFF)},
    {"NOTSRCCOPY", NOTSRCCOPY, ~kS & 0xFFFFFF},
    {"MERGECOPY", MERGECOPY, kP& kS},
    {"BLACKNESS", BLACKNESS, 0},
    {"WHITENESS", WHITENESS, 0xFFFFFF},
    {"PATCOPY", PATCOPY, kP},
    {"PATINVERT", PATINVERT, kP ^ kD},
    {"DSTINVERT", DSTINVERT, ~kD & 0xFFFFFF},
    // A general ternary operation: source where the destination is set, else the brush.
    {"PSDPxax", 0x00B8074A, (kS & kD) | (~kS & kP & 0xFFFFFF)},
};

// What a 16-bit 565 pixel keeps of a colour (top bits, widened by repetition).
COLORREF q565(COLORREF c) {
    // Keeps the top five bits and refills the low three from the top ones, so that 0 and 255 map
    // to themselves. 0x96 becomes 0x12, then 0x90 | 0x04 = 0x94.
    auto w5 = [](uint32_t v) {
        v >>= 3;
        return (v << 3) | (v >> 2);
    };
    // The same for six bits: 0x5A becomes 0x16, then 0x58 | 0x01 = 0x59.
    auto w6 = [](uint32_t v) {
        v >>= 2;
        return (v << 2) | (v >> 4);
    };
    return RGB(w5(GetRValue(c)), w6(GetGValue(c)), w5(GetBValue(c)));
}

// Source and brush are solid, so each pixel of a 2 x 2 target gets the same result and a caller
// may check any one of them. The old brush goes back before the delete, because dst outlives this
// call and a selected object must not be destroyed.
void run_rop(HDC dst, DWORD rop) {
    MemDc src(2, 2, kS);
    HBRUSH brush = CreateSolidBrush(kP);
    HGDIOBJ old = SelectObject(dst, brush);
    EXPECT_TRUE(BitBlt(dst, 0, 0, 2, 2, src.dc(), 0, 0, rop));
    SelectObject(dst, old);
    DeleteObject(brush);
}

TEST(RasterOps, EachOperationCombinesBrushSourceAndDestination) {
    for (const RopCase& c : kRops) {
        // A fresh target for each operation, since the result of one would otherwise be the
        // destination of the next.
        MemDc dst(2, 2, kD);
        run_rop(dst.dc(), c.rop);
        EXPECT_EQ(dst.at(1, 1), c.expected) << c.name;
    }
}

TEST(RasterOps, SixteenBitTargetsKeepTheTopBitsOfEachResult) {
    for (const RopCase& c : kRops) {
        auto info = dib_info(2, -2, 16, true);
        MemDc dst(*info.get());
        HBRUSH fill = CreateSolidBrush(kD);
        RECT all{0, 0, 2, 2};
        FillRect(dst.dc(), &all, fill);
        DeleteObject(fill);
        run_rop(dst.dc(), c.rop);
        // Operations work bit by bit, so quantising before or after gives the same bits.
        COLORREF expected = q565(c.expected);
        EXPECT_EQ(dst.at(0, 0), expected) << c.name;
        // A row of two 16-bit pixels is 4 bytes and needs no padding, so element 3 is pixel (1,
        // 1). Reading memory checks the packing itself, which GetPixel would hide: for SRCCOPY the
        // fields 12, 16 and 1E pack to 0x92DE.
        uint16_t raw = static_cast<uint16_t*>(dst.bits())[3];
        EXPECT_EQ(raw, ((GetRValue(expected) >> 3) << 11) | ((GetGValue(expected) >> 2) << 5) |
                           (GetBValue(expected) >> 3))
            << c.name;
    }
}

// A 3 x 2 picture with a different colour per pixel.
const COLORREF kPicture[6] = {RGB(10, 20, 30),    RGB(40, 50, 60),    RGB(70, 80, 90),
                              RGB(100, 110, 120), RGB(130, 140, 150), RGB(160, 170, 180)};

// Pixel i goes to column i % 3, row i / 3, so the target needs at least 3 x 2 pixels. The tests
// below use the same index to find the colour they expect.
void paint_picture(HDC dc) {
    for (int i = 0; i < 6; ++i) SetPixel(dc, i % 3, i / 3, kPicture[i]);
}

TEST(Blits, CopiesBetweenEveryPixelFormat) {
    struct Format {
        const char* name;
        int bpp;
        int height;  // negative: top-down
    };
    const Format formats[] = {{"24 bottom-up", 24, 2},
                              {"24 top-down", 24, -2},
                              {"32 bottom-up", 32, 2},
                              {"32 top-down", 32, -2}};
    // Runs all sixteen pairs, including each format onto itself. Differing row orders must not
    // flip the picture, as coordinates count from the top in both.
    for (const Format& from : formats) {
        for (const Format& to : formats) {
            // The temporary DibInfo lives until the end of this declaration, which covers the
            // constructor that reads it. A pointer from get() kept for longer would dangle.
            MemDc src(*dib_info(3, from.height, from.bpp).get());
            paint_picture(src.dc());
            MemDc dst(*dib_info(3, to.height, to.bpp).get());
            ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 3, 2, src.dc(), 0, 0, SRCCOPY));
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(dst.at(i % 3, i / 3), kPicture[i]) << from.name << " -> " << to.name;
            }
        }
    }
}

TEST(Blits, BottomUpDibsKeepTheirTopRowLastInMemory) {
    MemDc dib(*dib_info(2, 2, 24).get());
    SetPixel(dib.dc(), 0, 0, RGB(1, 2, 3));
    const uint8_t* bits = static_cast<const uint8_t*>(dib.bits());
    // Rows of 2 x 3 bytes padded to 8; the top row is the second in memory, stored B, G, R.
    EXPECT_EQ(bits[8], 3);
    EXPECT_EQ(bits[9], 2);
    EXPECT_EQ(bits[10], 1);
}

// Both directions are needed, as each breaks under a different copy order. Moving down turns 0 10
// 20 30 40 into 0 0 10 20 30; copying rows from the top in place would smear the first 0 over all
// of them. Moving back up gives 0 10 20 30 30 and needs the opposite order.
TEST(Blits, OverlappingCopyWithinOneBitmapMovesLikeMemmove) {
    MemDc dc(1, 5);
    for (int y = 0; y < 5; ++y) SetPixel(dc.dc(), 0, y, RGB(y * 10, 0, 0));
    ASSERT_TRUE(BitBlt(dc.dc(), 0, 1, 1, 4, dc.dc(), 0, 0, SRCCOPY));
    for (int y = 1; y < 5; ++y) EXPECT_EQ(dc.at(0, y), RGB((y - 1) * 10, 0, 0));
    ASSERT_TRUE(BitBlt(dc.dc(), 0, 0, 1, 4, dc.dc(), 0, 1, SRCCOPY));
    for (int y = 0; y < 4; ++y) EXPECT_EQ(dc.at(0, y), RGB(y * 10, 0, 0));
}

TEST(Blits, PartOfASourceOutsideItsBitmapIsNotDrawn) {
    MemDc src(3, 2);
    paint_picture(src.dc());
    MemDc dst(5, 4, RGB(9, 9, 9));
    // With the source origin at (-1, -1), target (x, y) reads source (x - 1, y - 1). Only (1, 1)
    // to (3, 2) fall inside the 3 x 2 picture; the rest keeps its old colour instead of turning
    // black.
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 5, 4, src.dc(), -1, -1, SRCCOPY));
    EXPECT_EQ(dst.at(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(dst.at(1, 1), kPicture[0]);
    EXPECT_EQ(dst.at(3, 2), kPicture[5]);
    EXPECT_EQ(dst.at(4, 2), RGB(9, 9, 9));
    EXPECT_EQ(dst.at(1, 3), RGB(9, 9, 9));
}

TEST(StretchBlt, EnlargesAndShrinksNearestNeighbour) {
    MemDc src(3, 2);
    paint_picture(src.dc());
    MemDc big(6, 4);
    // Twice the size each way, so every source pixel covers a 2 x 2 block: (5, 3) reads column 2,
    // row 1, which is index 5.
    ASSERT_TRUE(StretchBlt(big.dc(), 0, 0, 6, 4, src.dc(), 0, 0, 3, 2, SRCCOPY));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(big.at(x, y), kPicture[(y / 2) * 3 + x / 2]);

    MemDc small(1, 1);
    ASSERT_TRUE(StretchBlt(small.dc(), 0, 0, 1, 1, big.dc(), 0, 0, 6, 4, SRCCOPY));
    EXPECT_EQ(small.at(0, 0), kPicture[4]);  // the centre sample (3, 2)
}

TEST(StretchBlt, NegativeWidthMirrors) {
    MemDc src(3, 2);
    paint_picture(src.dc());
    MemDc dst(3, 2);
    // A negative width still includes the starting column: from 2 with -3 the copy covers columns
    // 2, 1 and 0, and source column 0 lands on 2.
    ASSERT_TRUE(StretchBlt(dst.dc(), 2, 0, -3, 2, src.dc(), 0, 0, 3, 2, SRCCOPY));
    EXPECT_EQ(dst.at(0, 0), kPicture[2]);
    EXPECT_EQ(dst.at(2, 1), kPicture[3]);
}

TEST(StretchBlt, SixteenBitDibIntoTheBackBuffer) {
    MemDc dib(*dib_info(3, -2, 16, true).get());
    paint_picture(dib.dc());
    MemDc dst(6, 4);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 6, 4, dib.dc(), 0, 0, 3, 2, SRCCOPY));
    // Target (5, 3) reads the last source pixel. The DIB has already cut it to 565, so (160, 170,
    // 180) comes back as (165, 170, 181) and must reach the 32-bit bitmap with those widened
    // values.
    EXPECT_EQ(dst.at(5, 3), q565(kPicture[5]));
}

// A 2 x 2 source with the key at the top right, over a green destination.
class KeyedSource : public ::testing::Test {
protected:
    // Runs before each test on newly built bitmaps, so what one test draws never reaches another.
    // The last pixel differs from the key by one step of red and must still be drawn.
    void SetUp() override {
        SetPixel(src.dc(), 0, 0, RGB(200, 0, 0));
        SetPixel(src.dc(), 1, 0, kMagenta);
        SetPixel(src.dc(), 0, 1, RGB(0, 0, 200));
        SetPixel(src.dc(), 1, 1, RGB(254, 0, 255));  // near the key is not the key
    }
    MemDc src{2, 2};
    MemDc dst{6, 6, RGB(0, 128, 0)};
};

TEST_F(KeyedSource, StretchedTransparentImageKeepsTheKeyColourOut) {
    ASSERT_TRUE(TransparentImage(dst.dc(), 0, 0, 6, 6, src.dc(), 0, 0, 2, 2, kMagenta));
    // Each source pixel fills a 3 x 3 block. The top right block is the key and stays green; its
    // neighbours keep exact colours up to the edge, with no blending between them.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            COLORREF want = x < 3 ? (y < 3 ? RGB(200, 0, 0) : RGB(0, 0, 200))
                                  : (y < 3 ? RGB(0, 128, 0) : RGB(254, 0, 255));
            EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
        }
    }
}

// The source argument is a bitmap handle here, not a DC. The picture lands at (1, 1), so target
// (2, 1) is the key pixel and keeps the green.
TEST_F(KeyedSource, TransparentImageTakesABitmapAsSource) {
    ASSERT_TRUE(TransparentImage(dst.dc(), 1, 1, 2, 2, src.bitmap(), 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.at(1, 1), RGB(200, 0, 0));
    EXPECT_EQ(dst.at(2, 1), RGB(0, 128, 0));
    EXPECT_EQ(dst.at(2, 2), RGB(254, 0, 255));
}

TEST(TransparentImage, EveryRunOfKeyAndColourAcrossARowLandsPixelForPixel) {
    // Runs of four (one step of the copy) all key, all colour and mixed, at two offsets of
    // the row, and a last step of one to three pixels.
    const char* rows[] = {"KKKKCCCCKCCK", "CCCCKKKKCKKCCK", "KCKCCKKCKKKKCCC", "CKKKKCCCCK"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        const int n = static_cast<int>(std::strlen(row));
        MemDc src(n, 1);
        // Red carries the column number, 10 per step, so a pixel that lands one place off shows a
        // wrong colour. The longest row has 15 columns, which keeps red at 140 or less.
        for (int x = 0; x < n; ++x)
            SetPixel(src.dc(), x, 0, row[x] == 'K' ? kMagenta : RGB(10 * x, 200, 3));
        for (int at : {0, 1}) {
            // The target is two pixels wider than the row, which leaves green beyond its end, and
            // before its start at offset 1. A copy that writes too far in either direction is
            // caught there.
            MemDc dst(n + 2, 1, RGB(0, 128, 0));
            ASSERT_TRUE(TransparentImage(dst.dc(), at, 0, n, 1, src.dc(), 0, 0, n, 1, kMagenta));
            for (int x = 0; x < n + 2; ++x) {
                const int i = x - at;
                const COLORREF want =
                    i < 0 || i >= n || row[i] == 'K' ? RGB(0, 128, 0) : RGB(10 * i, 200, 3);
                EXPECT_EQ(dst.at(x, 0), want) << "at " << at << ", x " << x;
            }
        }
    }
}

// Magenta is stored as 0xF81F and widens back to exactly (255, 0, 255), so the key still matches.
// The near-key pixel loses its difference in 565, since 254 and 255 share their top five bits, so
// (1, 1) could not tell the two apart.
TEST_F(KeyedSource, KeyMatchesMagentaStoredIn565) {
    MemDc dib(*dib_info(2, 2, 16, true).get());
    ASSERT_TRUE(BitBlt(dib.dc(), 0, 0, 2, 2, src.dc(), 0, 0, SRCCOPY));
    ASSERT_TRUE(TransparentImage(dst.dc(), 0, 0, 2, 2, dib.dc(), 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.at(1, 0), RGB(0, 128, 0));
}

TEST(PatBlt, FillsWithTheBrushAndRefusesSourceOperations) {
    MemDc dc(4, 4, RGB(1, 1, 1));
    HBRUSH brush = CreateSolidBrush(kP);
    HGDIOBJ old = SelectObject(dc.dc(), brush);
    // Unlike the mirrored stretch above, the start itself is left out: from 3 with -2 the fill
    // covers 1 and 2, and (3, 3) keeps its colour.
    EXPECT_TRUE(PatBlt(dc.dc(), 3, 3, -2, -2, PATCOPY));  // negative sizes grow left and up
    EXPECT_EQ(dc.at(1, 1), kP);
    EXPECT_EQ(dc.at(2, 2), kP);
    EXPECT_EQ(dc.at(3, 3), RGB(1, 1, 1));
    // PatBlt has no source to read, so an operation that needs one fails.
    EXPECT_FALSE(PatBlt(dc.dc(), 0, 0, 1, 1, SRCCOPY));
    // This also takes the coloured brush out of the DC. The brush saved in old is the one from
    // before both selections, so putting it back leaves the coloured one free to delete.
    SelectObject(dc.dc(), GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(PatBlt(dc.dc(), 0, 0, 4, 4, PATCOPY));  // a hollow brush paints nothing
    EXPECT_EQ(dc.at(0, 0), RGB(1, 1, 1));
    SelectObject(dc.dc(), old);
    DeleteObject(brush);
}

}  // namespace
