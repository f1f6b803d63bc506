#include "DatacastState.h"
#include "system/RdsBlockRing.h"
#include "ce/devices.h"
#include "ce/error.h"

T_DATACAST_STATE& DcState() {
    static T_DATACAST_STATE state;
    return state;
}

std::shared_mutex& DcLock() {
    static std::shared_mutex lock;
    return lock;
}

HANDLE DcActivateDriver(DWORD* pError) {
    HANDLE h = ActivateDevice(kRdsDriverKey, 0);
    *pError = DcValidHandle(h) ? ERROR_SUCCESS : GetLastError();
    return h;
}

void DcDeactivateDriver(HANDLE hDriver) {
    DeactivateDevice(hDriver);
}
