// DCs, object selection, stock objects, GetObject and DIB sections.
#include <gtest/gtest.h>

#include "ce/error.h"
#include "gdi_test_util.h"

using namespace gdi_test;

namespace {

// Gives a bitmap handle the type SelectObject returns, so the two can be compared.
HGDIOBJ obj(HBITMAP b) {
    return reinterpret_cast<HGDIOBJ>(b);
}

TEST(Objects, SelectObjectReturnsThePreviousObjectOfItsKind) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP a = CreateCompatibleBitmap(dc, 4, 4), b = CreateCompatibleBitmap(dc, 8, 8);
    // A new memory DC already holds a bitmap of its own. It is kept here so that it can go back in
    // at the end, which in turn must hand out b.
    HGDIOBJ original = SelectObject(dc, obj(a));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(SelectObject(dc, obj(b)), obj(a));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // The next three lines read the defaults of a new DC through what each selection replaces:
    // white brush, black pen, system font.
    EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(NULL_PEN)), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(dc, original), obj(b));
    // A made-up handle leaves the selection alone and is reported through the last error.
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x7777)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The brush is still selected at this point. The DC has to go first, as that releases the
    // brush for the DeleteObject below.
    EXPECT_TRUE(DeleteDC(dc));
    for (HGDIOBJ o : {obj(a), obj(b), reinterpret_cast<HGDIOBJ>(brush)})
        EXPECT_TRUE(DeleteObject(o));
}

TEST(Objects, ABitmapSitsInOneDcAndIsNotDeletedWhileSelected) {
    HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(first, 2, 2);
    HGDIOBJ old = SelectObject(first, obj(b));
    // The first DC holds the bitmap, so neither a second DC nor DeleteObject may have it until the
    // old object is selected back.
    EXPECT_EQ(SelectObject(second, obj(b)), nullptr);
    EXPECT_FALSE(DeleteObject(obj(b)));
    SelectObject(first, old);
    EXPECT_NE(SelectObject(second, obj(b)), nullptr);
    DeleteDC(second);  // deleting the DC lets the bitmap go
    EXPECT_TRUE(DeleteObject(obj(b)));
    EXPECT_FALSE(DeleteObject(obj(b)));  // handles are not reused
    DeleteDC(first);
}

// Deleting a stock object reports success but has no effect: the same index gives the same handle
// afterwards. An index that names no stock object gives null.
TEST(Objects, StockObjectsOutliveDeleteObject) {
    for (int i :
         {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN, SYSTEM_FONT}) {
        HGDIOBJ stock = GetStockObject(i);
        ASSERT_NE(stock, nullptr) << i;
        EXPECT_TRUE(DeleteObject(stock));
        EXPECT_EQ(GetStockObject(i), stock);
    }
    EXPECT_EQ(GetStockObject(99), nullptr);
    MemDc dc(2, 2);
    RECT r{0, 0, 2, 2};
    FillRect(dc.dc(), &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(dc.at(0, 0), RGB(0, 0, 0));
}

// Programs often read the system font, change one field and create a font from the result. The
// test follows that path and checks that the changed height survives the round trip.
TEST(Objects, TheSystemFontDescribesItselfForFontsBuiltOnIt) {
    LOGFONTW lf{};
    ASSERT_EQ(GetObject(GetStockObject(SYSTEM_FONT), sizeof(lf), &lf),
              static_cast<int>(sizeof(lf)));
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"System");
    lf.lfHeight = 24;
    HFONT f = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    ASSERT_EQ(GetObject(reinterpret_cast<HGDIOBJ>(f), sizeof(back), &back),
              static_cast<int>(sizeof(back)));
    EXPECT_EQ(back.lfHeight, 24);
    DeleteObject(reinterpret_cast<HGDIOBJ>(f));
}

TEST(Objects, AFaceNameWithoutItsTerminatorIsCut) {
    LOGFONTW lf{};
    // Fills all LF_FACESIZE units, leaving no room for a terminator. The font must keep one unit
    // fewer, or reading the name back would run past the array.
    for (auto& c : lf.lfFaceName) c = u'A';
    HFONT f = CreateFontIndirectW(&lf);
    LOGFONTW back{};
    GetObject(reinterpret_cast<HGDIOBJ>(f), sizeof(back), &back);
    EXPECT_EQ(std::u16string(back.lfFaceName).size(), static_cast<size_t>(LF_FACESIZE - 1));
    DeleteObject(reinterpret_cast<HGDIOBJ>(f));
}

TEST(Bitmaps, GetObjectDescribesDdbsAndDibSections) {
    // A device-dependent bitmap takes the 32-bit screen depth even without a DC and exposes no
    // pixel memory, hence the null bmBits.
    HBITMAP ddb = CreateCompatibleBitmap(nullptr, 800, 480);
    BITMAP bm{};
    ASSERT_EQ(GetObject(obj(ddb), sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 800);
    EXPECT_EQ(bm.bmHeight, 480);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, nullptr);
    DeleteObject(obj(ddb));

    // For a DIB section GetObject fills the larger DIBSECTION: the same pixel pointer the creation
    // returned, the height with its sign, and the masks, of which index 1 is green.
    auto info = dib_info(5, -3, 16, true);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObject(obj(dib), sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);  // 5 x 2 bytes padded to 4
    EXPECT_EQ(ds.dsBmih.biHeight, -3);
    EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
    DeleteObject(obj(dib));
}

TEST(Bitmaps, CreateDibSectionRefusesWhatItCannotHold) {
    struct Case {
        const char* what;
        int width, height, bpp;
        DWORD compression;
        DWORD masks[3];
    };
    // The last two cases fail for different reasons. 30000 x 30000 at 4 bytes is 3.6 billion
    // bytes, while 40000 x 1 needs only 160,000 and is refused for the length of its side.
    const Case cases[] = {
        {"zero width", 0, 4, 32, BI_RGB, {}},
        {"zero height", 4, 0, 32, BI_RGB, {}},
        {"8 bpp", 4, 4, 8, BI_RGB, {}},
        {"odd bit fields", 4, 4, 16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00F0}},
        {"RLE", 4, 4, 8, BI_RLE8, {}},
        {"too large", 30000, 30000, 32, BI_RGB, {}},
        {"beyond the coordinate range", 40000, 1, 32, BI_RGB, {}},
    };
    for (const Case& c : cases) {
        DibInfo info = dib_info(c.width, c.height, c.bpp);
        // Header and masks are overwritten after dib_info, which by itself can only produce BI_RGB
        // or the 565 masks.
        info.header.biCompression = c.compression;
        std::copy(c.masks, c.masks + 3, info.masks);
        // Starts as a non-null value, so that finding null afterwards proves the failed call
        // cleared it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
            << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -1, 5), nullptr);
}

// Drawing on a DC without a bitmap of the caller's is not an error: FillRect still returns true. A
// null DC is one, and so is a DC deleted before, whose handle stays dead.
TEST(Dcs, ANewMemoryDcDrawsNothingUntilItHoldsABitmap) {
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 10, 10};
    EXPECT_TRUE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    DeleteDC(dc);
    EXPECT_FALSE(BitBlt(nullptr, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(DeleteDC(dc));
}

}  // namespace
