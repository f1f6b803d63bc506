#pragma once
// mcuflash: reprograms the micro-controller's flash over a serial line through its boot
// loader. The flash update host calls StartUpdateMicom, listens to the broadcast registered
// message "MICOM_UPDATE" (wParam below, lParam the progress) and calls StopUpdateMicom when
// the result has come.
#include "ce/types.h"

#define MCUFLASH_API extern "C" __attribute__((visibility("default")))

inline constexpr const WCHAR* MICOM_UPDATE_MSG_NAME = u"MICOM_UPDATE";

// wParam of "MICOM_UPDATE".
enum : WPARAM {
    MU_PROGRESS = 0,             // posted: lParam the progress, whenever it changed
    MU_RESULT_SUCCESS = 0x4000,  // sent: the update succeeded (lParam 100)
    MU_RESULT_FAIL = 0x4001,     // sent: the update failed (lParam the progress then)
    MU_STATE_START = 0x8000,     // sent: the update begins (lParam 0)
    MU_STATE_ERASE = 0x8001,     // posted: connected, erase begins (1)
    MU_STATE_WRITE = 0x8002,     // posted: erased, write begins (2)
    MU_STATE_VERIFY = 0x8003,    // posted: written, verify begins (51)
    MU_STATE_DONE = 0x8004,      // posted: verified (100)
};

// Chip types: they select the connect settings and the signature layout.
enum : unsigned char {
    MICOM_CHIP_0 = 0,
    MICOM_CHIP_1 = 1,
    MICOM_CHIP_2 = 2,
};

// Nonzero when the port is open and the update has been released; 0 otherwise. imageFile
// is copied, so the caller may free it at once; it calls StopUpdateMicom before the next
// start.
MCUFLASH_API int StartUpdateMicom(const WCHAR* port, const WCHAR* imageFile, unsigned char chip);
// Closes the port when it is open and ends the three threads.
MCUFLASH_API void StopUpdateMicom();
