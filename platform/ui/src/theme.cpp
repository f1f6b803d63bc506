// The shared drawing steps of the unit's windows.
#include "ce/ui_theme.h"

#include <algorithm>
#include <iterator>

namespace ce::ui::theme {

namespace {

HFONT make_font(int height) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const char16_t face[] = u"굴림";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

}  // namespace

HFONT default_font() {
    static HFONT font = make_font(kFontHeight);
    return font;
}

HFONT dense_font() {
    static HFONT font = make_font(kDenseFontHeight);
    return font;
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void frame(HDC dc, const RECT& r, int width, COLORREF colour) {
    fill(dc, RECT{r.left, r.top, r.right, r.top + width}, colour);
    fill(dc, RECT{r.left, r.bottom - width, r.right, r.bottom}, colour);
    fill(dc, RECT{r.left, r.top, r.left + width, r.bottom}, colour);
    fill(dc, RECT{r.right - width, r.top, r.right, r.bottom}, colour);
}

void text(HDC dc, std::u16string_view s, RECT r, UINT format, HFONT font, COLORREF colour) {
    HGDIOBJ old = SelectObject(dc, font ? font : default_font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, s.data(), static_cast<int>(s.size()), &r, format);
    SelectObject(dc, old);
}

int line_height(HDC dc, HFONT font) {
    HGDIOBJ old = SelectObject(dc, font ? font : default_font());
    SIZE sz{};
    GetTextExtentPoint32W(dc, u"Ag가", 3, &sz);
    SelectObject(dc, old);
    return sz.cy > 0 ? sz.cy : kFontHeight;
}

}  // namespace ce::ui::theme
