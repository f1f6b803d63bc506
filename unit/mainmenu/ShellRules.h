#pragma once
// The main menu's decisions, apart from the window: the picture-in-picture mode it grants,
// what a unit key becomes for the shown application, and the "SystemInfo" values it owns.
#include <array>
#include <optional>

#include "AppTable.h"
#include "UnitKeys.h"
#include "ce/types.h"

namespace mainmenu {

// The mode answered to UM_A2M_PIP_CHANGE_REQ. A request for 1, 2 or 3 gets that mode, but
// quarter screen (2) becomes half screen (1) when MAIN_PIP_1_4_Supported is 0. The radio
// asks with 0, meaning "the other layout": from full screen (3) it goes to half screen (1),
// from any other mode back to full screen.
DWORD choose_pip_mode(LPARAM requested, DWORD current, bool quarter_supported);

// The width from the screen's left edge that a picture-in-picture mode leaves beside the
// application in it: 400 in half screen (1, the application on the right half); in quarter
// screen (2) 192 beside the media player (on the right 608 pixels) and 200 beside the
// radio (on the right 600); the whole 800 otherwise.
int pip_left_width(DWORD pip_mode, App app);

struct KeyMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// UM_HW_KEY_SEEK for the seek keys, UM_SWC_HW_KEY (code, 1 short / 2 long) for the
// steering-wheel keys and (code, 4) for the step keys; nothing for the menu key, which the
// main menu keeps.
std::optional<KeyMessage> key_message(const standin::UnitKey& key, bool long_press);

// A "SystemInfo" value the main menu writes at start: from its option when given, else
// the value already there (the seed), else `fallback`.
struct OwnedValue {
    const char16_t* name;
    const char* option;  // command-line option without "--"
    DWORD fallback;
};
const std::array<OwnedValue, 7>& owned_values();

}  // namespace mainmenu
