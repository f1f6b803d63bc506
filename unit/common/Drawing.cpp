#include "Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ce/winuser.h"

namespace standin {
namespace {

// RAII for a font selected into a DC for one text call.
class FontScope {
public:
    FontScope(HDC dc, const TextStyle& style) : dc_(dc) {
        LOGFONTW lf{};
        lf.lfHeight = -style.height;
        lf.lfWeight = style.weight;
        lf.lfQuality = ANTIALIASED_QUALITY;
        std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
        font_ = CreateFontIndirectW(&lf);
        old_ = SelectObject(dc_, font_);
    }
    ~FontScope() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;

private:
    HDC dc_;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

}  // namespace

BackBuffer::BackBuffer(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    old_ = SelectObject(dc_, bitmap_);
}

BackBuffer::~BackBuffer() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

void BackBuffer::copy_to(HDC target, int x, int y) const {
    BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

void fill_rect(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void fill_round_rect(HDC dc, const RECT& r, int radius, COLORREF colour) {
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    radius = std::max(0, std::min({radius, w / 2, h / 2}));
    HBRUSH b = CreateSolidBrush(colour);
    // Corner rows, each inset to where the arc crosses the row's middle.
    for (int i = 0; i < radius; ++i) {
        double dy = radius - i - 0.5;
        int inset = static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
        RECT top{r.left + inset, r.top + i, r.right - inset, r.top + i + 1};
        RECT bottom{r.left + inset, r.bottom - i - 1, r.right - inset, r.bottom - i};
        FillRect(dc, &top, b);
        FillRect(dc, &bottom, b);
    }
    RECT mid{r.left, r.top + radius, r.right, r.bottom - radius};
    FillRect(dc, &mid, b);
    DeleteObject(b);
}

void framed_round_rect(HDC dc, const RECT& r, int radius, int border, COLORREF rim, COLORREF fill) {
    fill_round_rect(dc, r, radius, rim);
    RECT inner{r.left + border, r.top + border, r.right - border, r.bottom - border};
    fill_round_rect(dc, inner, std::max(0, radius - border), fill);
}

void fill_gradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    int h = r.bottom - r.top;
    for (int y = 0; y < h; ++y) {
        auto mix = [&](int a, int b) { return a + (b - a) * y / std::max(1, h - 1); };
        COLORREF c =
            RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                mix(GetBValue(top), GetBValue(bottom)));
        fill_rect(dc, RECT{r.left, r.top + y, r.right, r.top + y + 1}, c);
    }
}

void draw_text(HDC dc, std::u16string_view text, RECT r, const TextStyle& style) {
    FontScope font(dc, style);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, style.colour);
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, style.format);
}

int text_height(HDC dc, std::u16string_view text, const RECT& r, const TextStyle& style) {
    FontScope font(dc, style);
    RECT calc = r;
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &calc,
              (style.format & ~static_cast<UINT>(DT_VCENTER)) | DT_CALCRECT);
    return calc.bottom - calc.top;
}

}  // namespace standin
