#pragma once
// How the radio writes a frequency: on the main screen, beside a station name, on a preset
// button and in the number pad. AM and LW are whole kHz; FM and OIRT show MHz with two
// decimals when the band's step is below 10 (50 kHz steps) and one decimal otherwise.
#include "RadioBands.h"
#include "ce/afxstr.h"

// Text 2 of the main screen: "%3d", "%3d.%01d" or "%3d.%02d" ("87.50", " 87.5", "531").
CString FreqMainText(DWORD band, DWORD step, DWORD freq);
// Text 3, beside the station name: "(%d.%01d)" or "(%d.%02d)".
CString FreqAfText(DWORD step, DWORD freq);
// A preset button without a station name: " " when empty.
CString FreqPresetText(DWORD band, DWORD step, DWORD freq);
// The number pad's full form: "1602 KHz", "87.50 MHz", "107.9 MHz".
CString NumberPadFullText(DWORD band, DWORD step, DWORD value);
// The number pad while typing: the entry with underscores for the digits still missing.
CString NumberPadEntryText(DWORD band, DWORD step, DWORD entry, DWORD digits);
