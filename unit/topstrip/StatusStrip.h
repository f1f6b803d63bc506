#pragma once
// The drawing behind the Topstrip exports, for a given time and mute state.
#include "ce/types.h"

namespace topstrip {

inline constexpr int kStripTop = 449;
inline constexpr int kStripBottom = 480;
inline constexpr int kFullWidth = 800;
inline constexpr int kHalfWidth = 400;

enum class Layout { Full = 0, Half = 1 };

struct StripState {
    SYSTEMTIME time{};
    bool muted = false;
    Layout layout = Layout::Full;
};

RECT strip_rect(Layout layout);
void draw_strip(HDC hdc, const StripState& state);

// The process's current layout (StatusBar_Resize sets it).
Layout current_layout();
void set_layout(Layout layout);

}  // namespace topstrip
