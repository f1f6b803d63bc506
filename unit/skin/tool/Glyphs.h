#pragma once
// The small pictures drawn into icons and buttons, each inside a square box.
#include <string>

#include "Canvas.h"

namespace skin {

// Draws glyph `name` in the box (x, y, size); false for an unknown name. `level` is the
// lit count of the "bars" glyph.
bool draw_glyph(Canvas& c, const std::string& name, float x, float y, float size, uint32_t colour,
                int level = 0);

}  // namespace skin
