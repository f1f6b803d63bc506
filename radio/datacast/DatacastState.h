#pragma once
// The library-wide state behind the exports: one set per process.
#include <shared_mutex>

#include "Config.h"
#include "Datacast.h"

class CRdsManager;

struct T_DATACAST_STATE {
    bool bEnabled = false;
    bool bInitialised = false;
    PTY_LANG_OPTION ptyLang = PTY_LANG_RDS;
    HANDLE hDriver = nullptr;
    HANDLE hEventRdsBitBufferNotEmpty = nullptr;  // g_hEventRdsBitBufferNotEmpty
    CRdsManager* pRdsMan = nullptr;               // g_pRdsMan
    bool bCallerThread = false;                   // Datacast_UseCallerThread
    CConfig config;
};

// The exports read the state under the shared lock; Init and DeInit change it under the
// exclusive one, so no export meets a manager that is being deleted.
T_DATACAST_STATE& DcState();
std::shared_mutex& DcLock();

// The RDS driver, started by its registry key.
HANDLE DcActivateDriver(DWORD* pError);
void DcDeactivateDriver(HANDLE hDriver);

inline bool DcValidHandle(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}
