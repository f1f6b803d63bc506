#pragma once
// What drawing needs of the window system: where a window's pixels live and which of them
// it may paint. The window system owns the surfaces (each top-level window has one,
// shared with the screen server); GDI's window DCs draw through this interface.
#include <cstdint>
#include <vector>

#include "ce/types.h"

namespace ce::ui {

struct PixelBuffer {
    uint32_t* pixels = nullptr;  // XRGB8888, top-down
    int width = 0;
    int height = 0;
    int stride = 0;  // in pixels
};

// The surface of the top-level window that contains `hwnd`; empty for an invalid window.
PixelBuffer window_pixels(HWND hwnd);

// Origin of hwnd's client area (or of the whole window when `whole_window`) in the
// coordinates of its top-level surface.
POINT client_origin(HWND hwnd, bool whole_window = false);

// The part of hwnd's client area it may paint now, in client coordinates, as disjoint
// rectangles: the client rect inside its ancestors, minus visible higher siblings and
// visible children. Empty when the window is hidden.
std::vector<RECT> visible_region(HWND hwnd);

// For BeginPaint: takes and clears hwnd's update region (client coordinates).
struct UpdateTake {
    std::vector<RECT> region;  // disjoint rectangles
    RECT bounds{};
    bool erase = false;  // the region was invalidated with bErase
};
UpdateTake take_update_region(HWND hwnd);

// Pixels of hwnd changed inside `rect` (client coordinates): the screen recomposes them.
void pixels_changed(HWND hwnd, const RECT& rect);

}  // namespace ce::ui
