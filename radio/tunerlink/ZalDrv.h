#pragma once
// The board driver "ZAL1:" as the tuner uses it: GPIO mode and level requests.
#include "ce/types.h"

class CZalDrv {
public:
    // Opens "ZAL1:" (again: an earlier handle is closed first).
    void Open();
    // Pins of pinMask on port: mode 1 output, 0 input. 1 on success, 0 logged failure.
    int GpioModeSet(BYTE byPort, DWORD dwPinMask, BYTE byMode);
    // Drives the masked pins of port to level (0 low, 1 high).
    int GpioSet(BYTE byPort, DWORD dwPinMask, BYTE byLevel);

private:
    HANDLE m_hZal = nullptr;
};

// The one board-driver object of the library.
CZalDrv& TheZalDrv();
