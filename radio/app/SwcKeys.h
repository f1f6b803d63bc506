#pragma once
// What a steering-wheel key does: on the main screen, and while the number pad is open.
// Every action but SWC_IGNORE posts the key notice first, except SWC_STOP_RUNNING, which
// posts it only when something was stopped.
#include "ce/types.h"

enum SWC_ACTION : DWORD {
    SWC_IGNORE,
    SWC_TOUCH_ONLY,     // the key notice and nothing else
    SWC_RECALL_PRESET,  // arg: preset 0-5
    SWC_STORE_PRESET,   // arg: preset 0-5
    SWC_BAND,
    SWC_NEXT_PRESET,
    SWC_PREV_PRESET,
    SWC_OPEN_NUMBER_PAD,
    SWC_START_SCAN,
    SWC_STOP_RUNNING,  // all but a traffic-programme seek
    SWC_STEP_UP,       // with tuning reports
    SWC_STEP_DOWN,
    SWC_AUTO_STORE,
    // Number pad only.
    SWC_PAD_DIGIT,  // arg: digit 0-9
    SWC_PAD_BACKSPACE,
    SWC_PAD_CLEAR,
    SWC_PAD_ENTER,  // without the test-code check
    SWC_PAD_CLOSE,
};

struct T_SWC_MAPPING {
    SWC_ACTION action;
    DWORD arg;
};

T_SWC_MAPPING MapMainScreenKey(WPARAM code, LPARAM kind);
T_SWC_MAPPING MapNumberPadKey(WPARAM code, LPARAM kind);
