#pragma once
// Small drawing helpers the stand-ins share: an off-screen buffer copied to the window in
// one block, rounded boxes, and text in the unit's font.
#include <string_view>

#include "ce/gdi.h"

namespace standin {

// A memory DC with its own bitmap of the given size.
class BackBuffer {
public:
    BackBuffer(int width, int height);
    ~BackBuffer();
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Copies the whole buffer to `target` at (x, y).
    void copy_to(HDC target, int x = 0, int y = 0) const;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

void fill_rect(HDC dc, const RECT& r, COLORREF colour);
// A box with round corners of `radius`; corners outside the arc are left as they are.
void fill_round_rect(HDC dc, const RECT& r, int radius, COLORREF colour);
// The same with a `border`-pixel rim of `rim` around a `fill` inside.
void framed_round_rect(HDC dc, const RECT& r, int radius, int border, COLORREF rim, COLORREF fill);
// Vertical gradient from `top` to `bottom` colour.
void fill_gradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom);

struct TextStyle {
    int height = 24;  // character height in pixels
    int weight = FW_NORMAL;
    COLORREF colour = RGB(255, 255, 255);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
};
// Draws `text` in the unit's face, transparent background; the font lives for the call.
void draw_text(HDC dc, std::u16string_view text, RECT r, const TextStyle& style);
// Height that `text` takes when word-wrapped into the width of `r`.
int text_height(HDC dc, std::u16string_view text, const RECT& r, const TextStyle& style);

}  // namespace standin
