#pragma once
// The factory settings the radio reads once at start-up, from FactoryInfo and SystemInfo.
#include "ce/types.h"

inline constexpr COLORREF RADIO_CAPTION = 0xCCCCCC;

struct T_RADIO_SETTINGS {
    DWORD dwRegion = 0;
    DWORD dwRdsOption = 0;
    DWORD dwCustomer = 0;
    DWORD dwBuyerRaw = 0;  // BuyerInfo as read, for the log
    DWORD dwModuleKinds = 0;
    DWORD dwChipId = 2;
    COLORREF crCaption = RADIO_CAPTION;
};

// FactoryInfo and SystemInfo as the frame takes them (missing key or values: defaults).
T_RADIO_SETTINGS ReadRadioSettings();
