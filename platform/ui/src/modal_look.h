#pragma once
// What the window system's own modal windows share (message boxes, the file chooser): the
// theme's colours and drawing steps, a font guard.
#include <string>

#include "ce/gdi.h"
#include "ce/ui_theme.h"

namespace ce::ui {

// The colours of the unit's one theme.
using theme::kButtonFace;
using theme::kButtonPressed;
using theme::kCaptionBar;
using theme::kCaptionText;
using theme::kEdge;
using theme::kFace;
using theme::kText;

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

using theme::fill;
using theme::frame;

inline void draw_text(HDC dc, const std::u16string& text, RECT r, UINT format, const Font& font,
                      COLORREF colour) {
    HGDIOBJ old = SelectObject(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

}  // namespace ce::ui
