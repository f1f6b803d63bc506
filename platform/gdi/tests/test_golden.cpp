// Whole pictures against golden PNGs: a skinned screen, texts of the unit's languages and
// the caption layouts the screens use. HEADUNIT_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include "gdi_test_util.h"

using namespace gdi_test;

namespace {

// Builds pictures in a memory DC through the GDI calls and compares the finished image with a
// stored one. The skinned-screen test generates its bitmaps in code, has ImageMagick write them as
// BMP files in the unit's directory, loads them through the device path and composes them from
// back to front. draw_image and draw_text release the DC or font they make, so that test has only
// the loaded bitmaps to free. Positions are laid out for the size set here, so a change to it no
// longer fits the golden images.
constexpr int kW = 400, kH = 240;
constexpr int kTextTolerance = 40;  // anti-aliased edges may move with the font build
// Written as 0xRRGGBB, but equal to the COLORREF RGB(255, 0, 255) that draw_image passes, since
// red and blue are the same. No picture made below may use it for a visible pixel.
constexpr uint32_t kKey = 0xFF00FF;

// A skin image: a rounded button of `fill` with a light rim, magenta outside the corners.
std::vector<uint32_t> button_pixels(int w, int h, uint32_t fill) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    const int r = 12;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Moves the pixel to the nearest point of an inner box 12 pixels in from the sides, so
            // the squared distance d2 serves round corners and straight edges alike. In a 110 x 48
            // button (0, 0) is measured from (12, 12): 288 is over 144, so it keeps the key; (4,
            // 4) gives 128, which is rim; (50, 3) gives 81, which is fill.
            int cx = x < r ? r : (x >= w - r ? w - r - 1 : x);
            int cy = y < r ? r : (y >= h - r ? h - r - 1 : y);
            int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            uint32_t v = kKey;
            if (d2 <= r * r)
                v = d2 >= (r - 2) * (r - 2) || x < 2 || y < 2 || x >= w - 2 || y >= h - 2 ? 0xD0D0D0
                                                                                          : fill;
            px[static_cast<size_t>(y) * w + x] = v;
        }
    }
    return px;
}

std::vector<uint32_t> background_pixels() {
    std::vector<uint32_t> px(static_cast<size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Below the 36-row bar the channels grow slowly enough not to carry into each other:
            // at the last pixel, (399, 239), they are 79, 119 and 169.
            uint32_t v =
                y < 36 ? 0x202830 : ((20 + y / 4) << 16) | ((40 + y / 3) << 8) | (90 + x / 5);
            px[static_cast<size_t>(y) * kW + x] = v;
        }
    }
    return px;
}

std::vector<uint32_t> picture_pixels() {
    const uint32_t colours[] = {0xE04040, 0x40E040, 0x4040E0, 0xE0E040, 0x40E0E0, 0xE040E0};
    std::vector<uint32_t> px;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) px.push_back(colours[(x + y) % 6]);
    return px;
}

// The skin kit's way of drawing one image: a memory DC for the bitmap, then a blit.
void draw_image(HDC target, HBITMAP image, int x, int y, bool keyed) {
    BITMAP bm{};
    GetObject(reinterpret_cast<HGDIOBJ>(image), sizeof(bm), &bm);
    HDC mem = CreateCompatibleDC(target);
    HGDIOBJ old = SelectObject(mem, reinterpret_cast<HGDIOBJ>(image));
    if (keyed) {
        TransparentImage(target, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight,
                         RGB(255, 0, 255));
    } else {
        BitBlt(target, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    }
    // A bitmap can be selected into only one DC at a time, so it is released before the DC goes;
    // the same button bitmap is drawn several times.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// The kit's text call: a font made for the call, transparent background, deleted after.
void draw_text(HDC dc, const char16_t* text, RECT r, int height, COLORREF colour, UINT format,
               const char16_t* face = u"\uad74\ub9bc", int weight = FW_BOLD) {
    LOGFONTW lf = make_font(face, height, weight);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text, -1, &r, format);
    SelectObject(dc, old);
    DeleteObject(font);
}

TEST(Golden, SkinnedScreen) {
    if (!convert_tool()) GTEST_SKIP() << "ImageMagick (package imagemagick) is not installed";
    auto dir = unit_path("ZAL/System/IMG_0/public");
    ASSERT_TRUE(write_with_convert(background_pixels(), kW, kH,
                                   "-type TrueColor BMP3:", dir / "bg_app3.bmp"));
    ASSERT_TRUE(write_with_convert(button_pixels(110, 48, 0x3050A0), 110, 48,
                                   "-type TrueColor BMP3:", dir / "btn_n.bmp"));
    // A palette BMP next to true-colour ones takes the loader through both kinds, and the key must
    // come back as exact magenta from either.
    ASSERT_TRUE(write_with_convert(button_pixels(110, 48, 0xC06020), 110, 48,
                                   "-type Palette BMP3:", dir / "btn_s.bmp"));
    ASSERT_TRUE(write_with_convert(picture_pixels(), 6, 4, "-type Palette BMP3:", dir / "art.bmp"));

    HBITMAP bg = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\public\\bg_app3.bmp");
    HBITMAP normal = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\public\\btn_n.bmp");
    HBITMAP pressed = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\public\\btn_s.bmp");
    HBITMAP art = SHLoadDIBitmap(u"\\ZAL\\System\\IMG_0\\public\\art.bmp");
    ASSERT_TRUE(bg && normal && pressed && art);

    MemDc buffer(kW, kH);
    // The background goes first: the keyed blits leave the pixels under the buttons' corners as
    // they are.
    draw_image(buffer.dc(), bg, 0, 0, false);
    const char16_t* captions[] = {u"SCAN",
                                  u"\ubc29\uc1a1\uac80\uc0c9",
                                  u"\u0421\u043a\u0430\u043d",
                                  u"Escanear",
                                  u"BSM",
                                  u"Canci\u00f3n"};
    for (int i = 0; i < 6; ++i) {
        // Three columns and two rows: i = 4 lands at (135, 185), and its 48 rows end at 233,
        // inside the 240-row picture.
        int x = 10 + (i % 3) * 125, y = 130 + (i / 3) * 55;
        draw_image(buffer.dc(), i == 1 ? pressed : normal, x, y, true);
        draw_text(buffer.dc(), captions[i], RECT{x, y, x + 110, y + 48}, 24, RGB(0xCC, 0xCC, 0xCC),
                  DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    HDC mem = CreateCompatibleDC(buffer.dc());
    HGDIOBJ old = SelectObject(mem, reinterpret_cast<HGDIOBJ>(art));
    // Each source pixel becomes an 18 x 18 block, 108 / 6 by 72 / 4.
    StretchBlt(buffer.dc(), 280, 44, 108, 72, mem, 0, 0, 6, 4, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    draw_text(buffer.dc(), u"87.50 MHz", RECT{10, 44, 270, 116}, 48, RGB(255, 255, 255),
              DT_LEFT | DT_VCENTER | DT_SINGLELINE, u"Tahoma");
    draw_text(buffer.dc(), u"Radio", RECT{10, 0, 390, 36}, 22, RGB(255, 255, 255),
              DT_LEFT | DT_VCENTER, u"Tahoma", FW_NORMAL);

    auto image = buffer.image();
    // Exact, unlike the golden comparison with its tolerance; 0xE040E0 in the art is near the key
    // but does not trip it.
    for (uint32_t p : image.pixels) ASSERT_NE(p, kKey) << "the colour key reached the screen";
    EXPECT_TRUE(matches_golden("skinned_screen", image, kTextTolerance));
    for (HBITMAP b : {bg, normal, pressed, art}) DeleteObject(reinterpret_cast<HGDIOBJ>(b));
}

TEST(Golden, TextsOfEveryLanguage) {
    MemDc buffer(kW, kH, RGB(0x32, 0x32, 0x32));
    const char16_t* texts[] = {u"Scan the band", u"\ubc29\uc1a1\uac80\uc0c9",
                               u"\u0421\u043a\u0430\u043d", u"Canci\u00f3n"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 56 apart and 48 high, so the last one ends at 224, and the two columns meet at
        // x = 200.
        RECT left{8, 8 + i * 56, 200, 8 + i * 56 + 48};
        RECT right{200, 8 + i * 56, 392, 8 + i * 56 + 48};
        draw_text(buffer.dc(), texts[i], left, 27, RGB(255, 255, 255), DT_LEFT | DT_VCENTER,
                  u"Tahoma", FW_BOLD);
        draw_text(buffer.dc(), texts[i], right, 24, RGB(0xCC, 0xCC, 0xCC), DT_RIGHT | DT_VCENTER,
                  u"\uad74\ub9bc", FW_NORMAL);
    }
    EXPECT_TRUE(matches_golden("texts_of_every_language", buffer.image(), kTextTolerance));
}

TEST(Golden, CaptionLayouts) {
    MemDc buffer(kW, kH, RGB(0, 0, 0));
    // With no brush the frames leave the black background inside, so only their edges and the text
    // add to the picture.
    SelectObject(buffer.dc(), GetStockObject(NULL_BRUSH));
    SelectObject(buffer.dc(), GetStockObject(WHITE_PEN));
    const RECT one{10, 10, 190, 110}, wrapped{210, 10, 390, 120}, lock{10, 125, 390, 185},
        title{10, 192, 390, 232};
    for (const RECT& r : {one, wrapped, lock, title})
        Rectangle(buffer.dc(), r.left, r.top, r.right, r.bottom);
    // One line is centred vertically without DT_SINGLELINE, as the skinned captions need.
    draw_text(buffer.dc(), u"SCAN", one, 27, RGB(0xCC, 0xCC, 0xCC), DT_CENTER | DT_VCENTER);
    draw_text(buffer.dc(), u"Please park in a safe location \nand engage parking brake to view.",
              wrapped, 20, RGB(255, 255, 255), DT_CENTER | DT_WORDBREAK, u"System", FW_NORMAL);
    draw_text(buffer.dc(), u"VIDEO LOCKED\n FOR YOUR SAFE DRIVE", lock, 24, RGB(255, 255, 255),
              DT_CENTER, u"System", FW_NORMAL);
    draw_text(buffer.dc(), u"01 - A very long title that the screen cannot show whole.mp3", title,
              24, RGB(0xCC, 0xCC, 0xCC), DT_END_ELLIPSIS | DT_VCENTER, u"Tahoma", FW_NORMAL);
    EXPECT_TRUE(matches_golden("caption_layouts", buffer.image(), kTextTolerance));
}

}  // namespace
