#pragma once
// The radio's user-interface texts by display language (0 English, 1 Korean, 2 Russian,
// 3 Spanish where the unit has one), the band names, the programme-type names of the
// list, and the radio's own reading of the display language.
#include "ce/types.h"

enum RADIO_TEXT : int {
    RTX_BSM,
    RTX_SCAN,
    RTX_NOT_FOUND,
    RTX_PTY_SEARCH,
    RTX_STEREO,
    RTX_PTY,
    RTX_ENTER,
    RTX_DELETE,
    RTX_RDS_SETUP,
    RTX_AF,
    RTX_REG,
    RTX_TA,
    RTX_EON,
    RTX_TEXT,
    RTX_NEWS,
    RTX_MODE,
    RTX_WARN,
    RTX_AUTO_SEEK,
    RTX_TA_VOLUME,
    RTX_ON,
    RTX_OFF,
    RTX_NO_TP,
    RTX_COUNT,
};

inline constexpr int RADIO_LANG_COUNT = 4;

// The text in language `lang`; a language outside 0-3 gives English, an id outside the
// table the empty text.
const WCHAR* RadioText(RADIO_TEXT id, int lang);

// The language index of a locale id: 1042 Korean, 1049 Russian, 3082 Spanish, else 0.
int RadioLanguageOf(DWORD langId);
// The display language as the radio reads it: "Sys_Display_GUI_Lang" under SYSTEMINFO;
// 1033, 1042, 1049 and 3082 are taken as they are, any other value or none falls back
// to the platform's default language id by the same rule. Read afresh on every call.
int RadioGuiLanguage();

// Caption of the band button for band 0-5 ("AM", "FM1" ...); "   " for any other band.
// Customer 30 calls AM "MW".
const WCHAR* RadioBandName(DWORD band, DWORD customer);

// The programme-type list: the English names of codes 1-29 in code order.
inline constexpr int PTY_NAME_COUNT = 29;
// Name of programme type `code` (1-29); null outside.
const WCHAR* RadioPtyName(int code);
