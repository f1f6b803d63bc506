#pragma once
// The viewer's picture geometry, kept apart from the window so that it can be reasoned
// about alone: where a picture of a given size lands on the screen at a zoom, how far a
// zoomed picture may be dragged, the zoom steps, and the manual pages' labels.
#include <string>
#include <string_view>

#include "ce/types.h"

namespace leafshow {

// The drag in progress (dx, dy) and the pan accumulated by earlier drags (pan_x, pan_y).
struct Pan {
    LONG dx = 0, dy = 0;
    LONG pan_x = 0, pan_y = 0;
};

// The rectangle a picture of picture_w x picture_h is drawn in at `zoom` percent: a
// picture smaller than the screen keeps its own size, a larger one is fitted (a whole
// percentage); centred in `view`. Above 100 % the pan is clamped so that the picture's
// edges stay at or beyond the client edges (pan_x and pan_y are corrected), and a side
// smaller than the client area stays centred in it.
RECT picture_rect(UINT picture_w, UINT picture_h, UINT screen_w, UINT screen_h, UINT zoom,
                  const RECT& view, const RECT& client, Pan& pan);

// 100 -> 200 -> 400 -> 800 -> 1600, then it stays.
UINT zoom_in(UINT zoom);
// 100 -> 50 -> 25, then it stays.
UINT zoom_out(UINT zoom);

// The title of a manual page: "manual_01.jpg" "PAGE1", "manual_02.jpg" to "manual_20.jpg"
// "PAGE2 - PAGE3" to "PAGE38 - PAGE39", "manual_21.jpg" "PAGE40" (without regard to case),
// " " for any other name.
std::u16string manual_page_label(std::u16string_view file_name);

}  // namespace leafshow
