#pragma once
// How the steering-wheel-key values read: key names per channel, A/D values and port bytes.
#include "ce/afxstr.h"

struct SwcKeyEntry {
    WORD keyId = 0xFFFF;
    WORD adValue = 0xFFFF;  // 0xFFFF in either: no data
};

// "0 - Power" ... on the channel that has the key, "%d - Unknown" below 256, else "None".
CString SwcKeyName(WORD key_id, int channel);
// "%02x" below 256, else "None".
CString SwcAdText(WORD value);
// "%02x" below 256, else "Unknown".
CString SwcPortText(WORD value);
