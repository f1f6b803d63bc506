#pragma once
// Topstrip: the unit's status bar, drawn by the applications into their own back buffer.
// The strip lies at the bottom of the 800 x 480 screen (y 449 to 480) and shows the unit's
// local time and, while the unit is muted (Sys_Mute 1), a mute mark.
#include "ce/types.h"

#define TOPSTRIP_API extern "C" __attribute__((visibility("default")))

// Draws the status bar into the bottom strip of `hdc` in the current layout. FALSE for a
// null DC.
TOPSTRIP_API BOOL StatusBar_UpdateALL(HDC hdc);

// Switches the layout, 0 full width (x 0 to 800) or 1 half width (x 0 to 400, the
// picture-in-picture half screen), and draws the strip in it. FALSE, and nothing changed,
// for another mode or a null DC.
TOPSTRIP_API BOOL StatusBar_Resize(HDC hdc, int nMode);
