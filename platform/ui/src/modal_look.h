#pragma once
// The look the window system's own modal windows share (message boxes, the file chooser):
// colours, a font guard and the few drawing steps they use.
#include <string>

#include "ce/gdi.h"

namespace ce::ui {

// The box's colours (COLORREF): a light face, a dark caption bar, dark text.
inline constexpr COLORREF kFace = 0x00E8E8E8;
inline constexpr COLORREF kCaptionBar = 0x005A4230;
inline constexpr COLORREF kCaptionText = 0x00FFFFFF;
inline constexpr COLORREF kText = 0x00202020;
inline constexpr COLORREF kEdge = 0x00504840;
inline constexpr COLORREF kButtonFace = 0x00D8D0C8;
inline constexpr COLORREF kButtonPressed = 0x00A89888;

// A font of the unit's default face; deleted with the guard.
class Font {
public:
    Font(int height, bool bold) {
        LOGFONTW lf{};
        lf.lfHeight = -height;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        lf.lfQuality = ANTIALIASED_QUALITY;
        font_ = CreateFontIndirectW(&lf);
    }
    ~Font() {
        if (font_) DeleteObject(font_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

inline void fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// A frame `width` pixels wide just inside `r`.
inline void frame(HDC dc, const RECT& r, int width, COLORREF colour) {
    fill(dc, RECT{r.left, r.top, r.right, r.top + width}, colour);
    fill(dc, RECT{r.left, r.bottom - width, r.right, r.bottom}, colour);
    fill(dc, RECT{r.left, r.top, r.left + width, r.bottom}, colour);
    fill(dc, RECT{r.right - width, r.top, r.right, r.bottom}, colour);
}

inline void draw_text(HDC dc, const std::u16string& text, RECT r, UINT format, const Font& font,
               COLORREF colour) {
    HGDIOBJ old = SelectObject(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

}  // namespace ce::ui
