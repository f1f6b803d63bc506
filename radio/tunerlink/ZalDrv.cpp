/*
 * Sends GPIO requests to the board driver through one handle shared by the whole library. Open
 * must run before either request, since both pass the stored handle to DeviceIoControl unchecked.
 * A failed request is logged with the last error and returned as 0.
 */
#include "ZalDrv.h"

#include "TunerLog.h"
#include "ce/devices.h"
#include "ce/storage.h"
#include "system/BoardGpio.h"

namespace {
bool IsValid(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}
}  // namespace

CZalDrv& TheZalDrv() {
    // Created at the first call.
    static CZalDrv zalDrv;
    return zalDrv;
}

void CZalDrv::Open() {
    if (IsValid(m_hZal)) CloseHandle(m_hZal);
    m_hZal = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsValid(m_hZal)) {
        TunerLog("zalDrv _Cretae......* m_hZal[%x]!\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_hZal)));
        // Both failure values end up as null, so a later Open has nothing to close.
        m_hZal = nullptr;
    }
}

int CZalDrv::GpioModeSet(BYTE byPort, DWORD dwPinMask, BYTE byMode) {
    T_ZAL_GPIO gpio{byMode, byPort, {0, 0}, dwPinMask};
    if (!DeviceIoControl(m_hZal, IOCTL_ZAL_GPIO_MODE_SET, &gpio, sizeof gpio, nullptr, 0, nullptr,
                         nullptr)) {
        TunerLog("[Tunerlink] ZAL GPIO Mode Set Error!![%d]\n", int(GetLastError()));
        return 0;
    }
    return 1;
}

int CZalDrv::GpioSet(BYTE byPort, DWORD dwPinMask, BYTE byLevel) {
    // Same layout as in GpioModeSet, but the first byte carries the level instead of the mode; the
    // two zeros fill the gap before the pin mask.
    T_ZAL_GPIO gpio{byLevel, byPort, {0, 0}, dwPinMask};
    DWORD dwOut = 0;
    if (!DeviceIoControl(m_hZal, IOCTL_ZAL_GPIO_SET, &gpio, sizeof gpio, &dwOut, sizeof dwOut,
                         nullptr, nullptr)) {
        TunerLog("[Tunerlink] ZAL GPIO Set Error!![%d]\n", int(GetLastError()));
        return 0;
    }
    return 1;
}
