/*
 * Translates steering-wheel key codes and press kinds into actions, without carrying them out.
 * There are two tables because one code can mean different things: SWC_KEY_NUMPAD opens the pad
 * from the main screen, but enters what was typed while the pad is open. A code that a table does
 * not list gives SWC_IGNORE.
 */
#include "SwcKeys.h"

#include "system/UnitProtocol.h"

T_SWC_MAPPING MapMainScreenKey(WPARAM code, LPARAM kind) {
    // The preset codes are consecutive, so the offset from the first is the preset index:
    // SWC_KEY_PRESET1 + 2 gives 2. A press that is neither short nor long still produces the key
    // notice.
    if (code >= SWC_KEY_PRESET1 && code <= SWC_KEY_PRESET6) {
        const DWORD preset = static_cast<DWORD>(code - SWC_KEY_PRESET1);
        if (kind == SWC_KIND_SHORT) return {SWC_RECALL_PRESET, preset};
        if (kind == SWC_KIND_LONG) return {SWC_STORE_PRESET, preset};
        return {SWC_TOUCH_ONLY, 0};
    }
    switch (code) {
        case SWC_KEY_BAND:
            return {SWC_BAND, 0};
        // The plain code acts only on a step press, its _ANY partner on every kind.
        case SWC_KEY_PRESET_NEXT:
            return {kind == SWC_KIND_STEP ? SWC_NEXT_PRESET : SWC_IGNORE, 0};
        case SWC_KEY_PRESET_NEXT_ANY:
            return {SWC_NEXT_PRESET, 0};
        case SWC_KEY_PRESET_PREV:
            return {kind == SWC_KIND_STEP ? SWC_PREV_PRESET : SWC_IGNORE, 0};
        case SWC_KEY_PRESET_PREV_ANY:
            return {SWC_PREV_PRESET, 0};
        case SWC_KEY_NUMPAD:
            return {SWC_OPEN_NUMBER_PAD, 0};
        case SWC_KEY_PLAY:
            return {SWC_START_SCAN, 0};
        case SWC_KEY_STOP:
            return {SWC_STOP_RUNNING, 0};
        case SWC_KEY_TUNE_UP:
            return {kind == SWC_KIND_STEP ? SWC_STEP_UP : SWC_IGNORE, 0};
        case SWC_KEY_TUNE_DOWN:
            return {kind == SWC_KIND_STEP ? SWC_STEP_DOWN : SWC_IGNORE, 0};
        case SWC_KEY_AUTO_STORE:
            return {SWC_AUTO_STORE, 0};
        default:
            return {SWC_IGNORE, 0};
    }
}

T_SWC_MAPPING MapNumberPadKey(WPARAM code, LPARAM kind) {
    // The code is the digit itself, and WPARAM is unsigned, so no lower bound is needed.
    if (code <= SWC_KEY_9) return {SWC_PAD_DIGIT, static_cast<DWORD>(code)};
    switch (code) {
        case SWC_KEY_DELETE:
        case SWC_KEY_CLEAR:
            if (kind == SWC_KIND_SHORT) return {SWC_PAD_BACKSPACE, 0};
            if (kind == SWC_KIND_LONG) return {SWC_PAD_CLEAR, 0};
            return {SWC_IGNORE, 0};
        case SWC_KEY_STEP_DOWN:
        case SWC_KEY_TUNE_DOWN:
            return {kind == SWC_KIND_STEP ? SWC_STEP_DOWN : SWC_IGNORE, 0};
        case SWC_KEY_STEP_UP:
        case SWC_KEY_TUNE_UP:
            return {kind == SWC_KIND_STEP ? SWC_STEP_UP : SWC_IGNORE, 0};
        case SWC_KEY_NUMPAD:
            return {SWC_PAD_ENTER, 0};
        case SWC_KEY_NUMPAD_CLOSE:
            return {SWC_PAD_CLOSE, 0};
        default:
            return {SWC_IGNORE, 0};
    }
}
