#pragma once
// What the frame's files share: the reports the frame sends to the main menu.
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace clipdeck_frame {

// Sent to the main menu's window; skipped when it does not exist.
inline void Report(UINT msg, WPARAM wp, LPARAM lp) {
    SendToWindow(ZAL_MAINMENU, msg, wp, lp);
}

}  // namespace clipdeck_frame
