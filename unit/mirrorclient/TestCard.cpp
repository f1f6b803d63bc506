#include "TestCard.h"

#include <cstring>
#include <string>

#include "ce/gdi.h"
#include "ce/codepage.h"

namespace mirrorclient {
namespace {

void fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT rect{l, t, r, b};
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

}  // namespace

std::vector<uint8_t> make_test_card(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    if (!dc || !bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
        return rgba;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);

    // Eight bars: white, yellow, cyan, green, magenta, red, blue, black.
    const COLORREF bars[] = {RGB(235, 235, 235), RGB(235, 235, 16), RGB(16, 235, 235),
                             RGB(16, 235, 16),   RGB(235, 16, 235), RGB(235, 16, 16),
                             RGB(16, 16, 235),   RGB(16, 16, 16)};
    const int bar_bottom = height * 6 / 10;
    for (int i = 0; i < 8; ++i)
        fill(dc, width * i / 8, 0, width * (i + 1) / 8, bar_bottom, bars[i]);
    // A grey ramp of 32 steps.
    const int ramp_bottom = height * 8 / 10;
    for (int i = 0; i < 32; ++i) {
        int v = i * 255 / 31;
        fill(dc, width * i / 32, bar_bottom, width * (i + 1) / 32, ramp_bottom, RGB(v, v, v));
    }
    // Lines one, two and four pixels wide, for the scaler's sharpness.
    fill(dc, 0, ramp_bottom, width, height, RGB(0, 0, 0));
    int x = 0;
    for (int w : {1, 2, 4}) {
        for (int end = x + width / 3; x + 2 * w <= end; x += 2 * w)
            fill(dc, x, ramp_bottom, x + w, height, RGB(255, 255, 255));
        x = width * (w == 1 ? 1 : 2) / 3;
    }
    // A frame at the edges and a circle in the middle show cropping and aspect.
    HBRUSH none = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 4, RGB(255, 255, 255));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, none);
    Rectangle(dc, 2, 2, width - 2, height - 2);
    const int r = height * 3 / 10;
    Ellipse(dc, width / 2 - r, bar_bottom / 2 - r + height / 10, width / 2 + r,
            bar_bottom / 2 + r + height / 10);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);

    LOGFONTW lf{};
    lf.lfHeight = height / 12;
    lf.lfWeight = FW_BOLD;
    std::memcpy(lf.lfFaceName, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    fill(dc, width / 6, height / 4, width * 5 / 6, height * 4 / 10, RGB(255, 255, 255));
    std::string size = std::to_string(width) + " x " + std::to_string(height);
    const std::u16string text = u"VuzIvad " + ce::widen(size, ce::kLatin1).value_or(u"");
    RECT box{width / 6, height / 4, width * 5 / 6, height * 4 / 10};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old_font);
    DeleteObject(font);

    // BGRA as the DIB holds it, to RGBA.
    const auto* src = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgba[i * 4] = src[i * 4 + 2];
        rgba[i * 4 + 1] = src[i * 4 + 1];
        rgba[i * 4 + 2] = src[i * 4];
        rgba[i * 4 + 3] = 255;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return rgba;
}

}  // namespace mirrorclient
