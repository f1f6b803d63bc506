#pragma once
// mcuflash: reprograms the micro-controller's flash over a serial line through its boot
// loader. The flash update host calls StartUpdateMicom, listens to the broadcast registered
// message "MICOM_UPDATE" (wParam an MU_ value, lParam the progress) and calls
// StopUpdateMicom when the result has come.
#include "ce/types.h"
#include "system/UnitProtocol.h"  // "MICOM_UPDATE" and its MU_ values

#define MCUFLASH_API extern "C" __attribute__((visibility("default")))

// Chip types: they select the connect settings and the signature layout.
enum : unsigned char {
    MICOM_CHIP_0 = 0,
    MICOM_CHIP_1 = 1,
    MICOM_CHIP_2 = 2,
};

// Nonzero when the port is open and the update has been released; 0 otherwise. The caller
// keeps imageFile valid until the result broadcast and calls StopUpdateMicom before the
// next start.
MCUFLASH_API int StartUpdateMicom(const WCHAR* port, const WCHAR* imageFile, unsigned char chip);
// Closes the port when it is open and ends the three threads.
MCUFLASH_API void StopUpdateMicom();
