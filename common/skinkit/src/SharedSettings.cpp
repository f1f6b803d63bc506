/*
 * Turns two shared system values into a language index and a mute flag; only 1 means muted.
 */
#include "skinkit/SharedSettings.h"

#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

int GetGuiLanguage() {
    return LanguageIndexFromLangId(
        ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 0));
}

BOOL GetSysMute() {
    return ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_MUTE, 0) == 1 ? TRUE : FALSE;
}
