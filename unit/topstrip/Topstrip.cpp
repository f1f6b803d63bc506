// The exports of Topstrip.
#include "Topstrip.h"

#include "StatusStrip.h"
#include "ce/systime.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

topstrip::StripState current_state() {
    topstrip::StripState s;
    GetLocalTime(&s.time);
    s.muted = ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_MUTE, 0) == 1;
    s.layout = topstrip::current_layout();
    return s;
}

}  // namespace

TOPSTRIP_API BOOL StatusBar_UpdateALL(HDC hdc) {
    if (!hdc) return FALSE;
    topstrip::draw_strip(hdc, current_state());
    return TRUE;
}

TOPSTRIP_API BOOL StatusBar_Resize(HDC hdc, int nMode) {
    if (!hdc || (nMode != 0 && nMode != 1)) return FALSE;
    topstrip::set_layout(static_cast<topstrip::Layout>(nMode));
    return StatusBar_UpdateALL(hdc);
}
