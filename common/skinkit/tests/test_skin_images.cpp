// The skin image list: loading once, lookups, blits with and without the key colour and
// frames of strips.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "KitTestSupport.h"
#include "skinkit/BrowserWnd.h"
#include "skinkit/SkinDraw.h"

using namespace kittest;

namespace {

// A 32-bit bitmap whose column x has the colour column(x), for frame arithmetic.
HBITMAP Stripes(int width, int height, uint32_t (*column)(int)) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px[y * width + x] = column(x);
    return h;
}

// GetPixel gives COLORREF; the stripes are written as 0x00RRGGBB.
COLORREF Ref(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

class SkinImages : public ::testing::Test {
protected:
    void SetUp() override {
        InstallTestSkins();
        dc.Create(nullptr, 300, 100);
        RECT all{0, 0, 300, 100};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    CBufferDC dc;
};

TEST_F(SkinImages, ATableIsLoadedOnceAndFailuresAreReportedAndLeftEmpty) {
    T_SKIN_IMAGE table[] = {
        {7, 1, 2, u"skinkit\\btn_wide_n.bmp", nullptr},
        {7, 5, 6, u"skinkit\\btn_wide_p.bmp", nullptr},  // a second record of id 7 loses
        {9, 0, 0, u"skinkit\\missing.bmp", nullptr},
        {-1, 0, 0, u"", nullptr},
    };
    CMyImgList list(table, u"\\ZAL\\System\\IMG_0\\%s", u"[Test] Error FileName = %s\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(list.LoadImages());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Test] Error FileName = skinkit\\missing.bmp"), std::string::npos) << log;
    EXPECT_EQ(log.find("btn_wide"), std::string::npos) << log;
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_FALSE(list.LoadImages());
    EXPECT_EQ(table[0].hBitmap, nullptr) << "decoded when a screen first asks for it";
    EXPECT_EQ(list.FindImage(7), &table[0]);
    EXPECT_NE(list.GetBitmap(7), nullptr);
    EXPECT_EQ(table[1].hBitmap, nullptr) << "never asked for, never decoded";
    EXPECT_EQ(list.GetBitmap(9), nullptr);
    EXPECT_EQ(list.GetBitmap(3), nullptr);
    int x = 0, y = 0;
    EXPECT_TRUE(list.GetImagePos(7, &x, &y));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_FALSE(list.GetImagePos(3, &x, &y));
    list.ReleaseImages();
    EXPECT_EQ(table[0].hBitmap, nullptr);
    EXPECT_FALSE(list.IsLoaded());
}

// Prepare, on a worker as a program runs it, decodes the background, the used buttons'
// normal images and the used images; pictures of other states, of list-command buttons, of
// unused entries and of no entry stay undecoded until a screen asks for them.
TEST_F(SkinImages, PrepareDecodesWhatADescriptorShowsAtRestAndNothingElse) {
    T_SKIN_IMAGE table[] = {
        {1, 0, 0, u"skinkit\\bg_demo.bmp", nullptr},     // background
        {2, 0, 0, u"skinkit\\btn_ok_n.bmp", nullptr},    // a button's normal image
        {3, 0, 0, u"skinkit\\btn_ok_p.bmp", nullptr},    // its pressed image
        {4, 0, 0, u"skinkit\\signal.bmp", nullptr},      // an image
        {5, 0, 0, u"skinkit\\btn_up_n.bmp", nullptr},    // a list command's button
        {6, 0, 0, u"skinkit\\btn_down_n.bmp", nullptr},  // an unused button's
        {7, 0, 0, u"skinkit\\icon_note.bmp", nullptr},   // named by nothing
        {-1, 0, 0, u"", nullptr},
    };
    CSkinDraw draw(table, u"\\ZAL\\System\\IMG_0\\%s");
    auto info = std::make_unique<T_BROWSER_INFO>();
    info->pSkinDraw = &draw;
    info->nBgImage = 1;
    SetBrowserButton(info->button[0], 0, 0, 10, 10, 2, 3, 3);
    info->caption[0].bUse = 1;
    info->caption[0].nHeight[0] = 20;
    std::memcpy(info->caption[0].szText, u"OK", sizeof(u"OK"));
    SetBrowserButton(info->button[1], 0, 0, 10, 10, 5, 5, 5);
    info->button[1].nListCmd = BROWSER_LISTCMD_SCROLL_UP;
    SetBrowserButton(info->button[2], 0, 0, 10, 10, 6, 6, 6);
    info->button[2].bUse = 0;
    info->image[0].bUse = 1;
    info->image[0].nImage = 4;
    info->text[0].bUse = 1;
    info->text[0].nHeight = 30;
    std::thread worker([&] {
        draw.LoadImages();
        CBrowserWnd::Prepare(*info, u"0123456789");
    });
    worker.join();
    for (int i : {0, 1, 3}) EXPECT_NE(table[i].hBitmap, nullptr) << "id " << table[i].nID;
    for (int i : {2, 4, 5, 6}) EXPECT_EQ(table[i].hBitmap, nullptr) << "id " << table[i].nID;
    draw.ReleaseImages();
}

TEST_F(SkinImages, AnEmptyTableStillCountsAsLoaded) {
    T_SKIN_IMAGE table[] = {{-1, 0, 0, u"skinkit\\btn_wide_n.bmp", nullptr}};
    CSkinDraw draw(table);
    EXPECT_TRUE(draw.LoadImages());
    EXPECT_FALSE(draw.LoadImages());
    EXPECT_EQ(table[0].hBitmap, nullptr);
}

struct FrameCase {
    const char* name;
    int frames;
    int n;
    int x, y;    // where asked
    int drawnX;  // where frame's first column lands
    int drawnWidth;
    int firstColumn;  // source column drawn first
};

class StripFrames : public SkinImages, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(StripFrames, DrawTheFramesPartAtItsPlace) {
    const FrameCase& c = GetParam();
    T_SKIN_IMAGE table[] = {{1, 20, 30, u"", nullptr}, {-1, 0, 0, u"", nullptr}};
    CSkinDraw draw(table);
    draw.LoadImages();
    // Column x of the 200-wide strip has red = x.
    table[0].hBitmap = Stripes(200, 10, [](int x) { return static_cast<uint32_t>(x) << 16; });
    draw.DrawImageFrame(dc, 1, c.frames, c.n, c.x, c.y, SRCCOPY);
    int rowY = (c.y == -1 || c.x == -1) ? 30 : c.y;
    EXPECT_EQ(GetPixel(dc, c.drawnX, rowY), Ref(static_cast<uint32_t>(c.firstColumn) << 16))
        << c.name;
    EXPECT_EQ(GetPixel(dc, c.drawnX + c.drawnWidth - 1, rowY),
              Ref(static_cast<uint32_t>(c.firstColumn + c.drawnWidth - 1) << 16));
    EXPECT_EQ(GetPixel(dc, c.drawnX + c.drawnWidth, rowY), 0u) << "nothing past the frame";
    DeleteObject(table[0].hBitmap);
    table[0].hBitmap = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripFrames,
    ::testing::Values(FrameCase{"frame_3_of_4", 4, 3, 0, 0, 0, 50, 150},
                      FrameCase{"y_minus_1_takes_the_table_position", 4, 1, 100, -1, 20, 50, 50},
                      FrameCase{"no_frame_count_draws_the_whole_strip", 0, 0, 0, 0, 0, 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SkinImages, TransparencyUsesTheKeyColourWhateverTheRop) {
    T_SKIN_IMAGE table[] = {{1, 0, 0, u"", nullptr}, {-1, 0, 0, u"", nullptr}};
    CSkinDraw draw(table);
    draw.LoadImages();
    // Left half magenta, right half grey.
    table[0].hBitmap = Stripes(20, 10, [](int x) { return x < 10 ? 0xFF00FFu : 0x808080u; });
    RECT all{0, 0, 300, 100};
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    draw.SetTransparent(TRUE, RGB(255, 0, 255));
    draw.DrawImageRop(dc, 1, 0, 0, SRCINVERT);
    draw.SetTransparent(FALSE, 0);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 200, 0));
    EXPECT_EQ(GetPixel(dc, 15, 5), RGB(0x80, 0x80, 0x80));
    draw.DrawImageRop(dc, 1, 40, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 45, 5), RGB(255, 0, 255));
    DeleteObject(table[0].hBitmap);
    table[0].hBitmap = nullptr;
}

TEST_F(SkinImages, BltBitmapCopiesTheWholeBitmapInItsOwnSize) {
    HBITMAP bm = Stripes(30, 20, [](int) { return 0x3366CCu; });
    BltBitmap(dc, 100, 50, bm);
    EXPECT_EQ(GetPixel(dc, 100, 50), RGB(0x33, 0x66, 0xCC));
    EXPECT_EQ(GetPixel(dc, 129, 69), RGB(0x33, 0x66, 0xCC));
    EXPECT_EQ(GetPixel(dc, 130, 69), 0u);
    StretchBltBitmap(dc, 0, 0, 60, 10, bm);
    EXPECT_EQ(GetPixel(dc, 59, 9), RGB(0x33, 0x66, 0xCC));
    DeleteObject(bm);
}

}  // namespace
