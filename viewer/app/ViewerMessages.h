#pragma once
// Messages that only the viewer's windows exchange.
#include "ce/types.h"

enum : UINT {
    UM_VIEWER_SHOW_BAR = 1130,     // show the bars
    UM_VIEWER_OPEN_FILE = 1134,    // wParam 1 list, 2 thumbnails: open the chosen picture
    UM_VIEWER_SWITCH_VIEW = 1135,  // wParam 0 show the list, 1 the thumbnails
    UM_VIEWER_LIST_TOUCH = 1126,   // a touch up in the list with no touch down there
    UM_SLIDETIME_CLOSED = 1214,    // the slide-time window closed
};
