// Datacast_Init, Datacast_DeInit, Datacast_RdsStart and Datacast_RdsStop.
#include "ExportsCommon.h"
#include "system/RdsBlockRing.h"
#include "ce/error.h"
#include "ce/kernel.h"

#include <optional>
#include <vector>

namespace {

// RDS on or off and the config type for a spec option and a customer; nothing = RDS off.
std::optional<DWORD> ChooseConfigType(DWORD dwSpec, DWORD dwCustomer) {
    if (dwSpec == 0) return std::nullopt;
    if (dwCustomer == 8) return 1;
    switch (dwSpec) {
        case 16:
            return 32;
        case 17:
            return 0;
        case 18:
            return 48;
        case 32:
            return 16;
        default:
            return std::nullopt;
    }
}

void CloseDataEvent(T_DATACAST_STATE& s) {
    if (s.hEventRdsBitBufferNotEmpty) CloseHandle(s.hEventRdsBitBufferNotEmpty);
    s.hEventRdsBitBufferNotEmpty = nullptr;
}

// Managers whose threads did not end; held here, never freed (not even at exit, while
// those threads may still run).
std::vector<CRdsManager*>& KeptManagers() {
    static auto* kept = new std::vector<CRdsManager*>;
    return *kept;
}

// Ends and frees the manager; one whose threads did not end stays allocated (they may
// still use it) and gives 0.
int DeleteManager(T_DATACAST_STATE& s) {
    if (!s.pRdsMan) return 1;
    int r = s.pRdsMan->DeInit();
    if (r)
        delete s.pRdsMan;
    else {
        DcLog("ERROR: Datacast: RDS threads still running, manager kept\r\n");
        KeptManagers().push_back(s.pRdsMan);
    }
    s.pRdsMan = nullptr;
    return r;
}

}  // namespace

int DcPushAfSwitches(T_DATACAST_STATE& s) {
    CRdsManager* m = s.pRdsMan;
    if (!m || !m->Initialised() || !m->AfMan()) return 0;
    const T_RDS_CFG_FILE& f = s.config.File();
    m->AfMan()->SetSwitches(f.dwAfOn, f.dwRegOn, f.dwAfModeRateHigh, f.dwAfModePiMute);
    return 1;
}

int Datacast_Init(RDS_SPEC_OPTION spec, PTY_LANG_OPTION ptyLang, DWORD dwCustomer) {
    std::unique_lock guard(DcLock());
    T_DATACAST_STATE& s = DcState();
    if (s.bInitialised) {
        DcLog("Warning: Datacast_Init already completed\r\n");
        return 1;
    }
    s.bInitialised = true;
    auto type = ChooseConfigType(spec, dwCustomer);
    if (!type) {
        s.bEnabled = false;
        s.config.SetType(0);
        s.config.SetDefault();
        return 1;
    }
    s.config.SetType(*type);
    s.config.SetDefault();
    s.bEnabled = true;
    s.config.Load();

    s.hEventRdsBitBufferNotEmpty = CreateEventW(nullptr, FALSE, FALSE, kRdsRingEventName);
    if (!s.hEventRdsBitBufferNotEmpty)
        DcLog("ERROR: Can't CreateEvent g_hEventRdsBitBufferNotEmpty!\r\n");

    DWORD dwError = 0;
    s.hDriver = DcActivateDriver(&dwError);
    if (!DcValidHandle(s.hDriver)) {
        s.hDriver = nullptr;
        if (dwError == ERROR_DEVICE_IN_USE) {
            DcLog("Warning: Datacast_Init > ActivateDevice RdsDrv already in use!\r\n");
            DcLog("Datacast_DeInit must have not been called!\r\n");
        } else {
            s.bEnabled = false;
            DcLog("ERROR: Datacast_Init > ActivateDevice RdsDrv ec=%d\r\n",
                  static_cast<int>(dwError));
            CloseDataEvent(s);
            return 0;
        }
    }
    s.ptyLang = ptyLang;

    s.pRdsMan = new CRdsManager(s.hEventRdsBitBufferNotEmpty, s.bCallerThread);
    if (!s.pRdsMan->Init(spec == 32 ? 1 : 0)) {
        // Nothing made here outlives the failure: threads, manager, driver and event.
        DeleteManager(s);
        if (s.hDriver) DcDeactivateDriver(s.hDriver);
        s.hDriver = nullptr;
        CloseDataEvent(s);
        return 0;
    }
    const T_RDS_CFG_FILE& f = s.config.File();
    int r1 = DcPushAfSwitches(s);
    s.pRdsMan->SetTaOn(f.dwTaOn);
    s.pRdsMan->SetEonOn(f.dwEonOn);
    return r1;
}

int Datacast_DeInit() {
    std::unique_lock guard(DcLock());
    T_DATACAST_STATE& s = DcState();
    if (!s.bEnabled || !s.bInitialised) return 1;
    int r = DeleteManager(s);
    if (DcValidHandle(s.hDriver)) DcDeactivateDriver(s.hDriver);
    s.hDriver = nullptr;
    // The event stays open while a decoder thread that did not end may still wait on it.
    if (r) CloseDataEvent(s);
    s.config.Save();
    s.bInitialised = false;
    return r;
}

int Datacast_RdsStart(DWORD dwFreq, int nFlag) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager("Datacast_RdsStart");
    return m ? m->Start(dwFreq, nFlag) : 0;
}

int Datacast_RdsStop() {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager("Datacast_RdsStop");
    return m ? m->Stop() : 0;
}

int Datacast_UseCallerThread(BOOL bOn) {
    std::unique_lock guard(DcLock());
    T_DATACAST_STATE& s = DcState();
    if (s.bInitialised) return 0;
    s.bCallerThread = bOn != 0;
    return 1;
}

int Datacast_RunDue() {
    CExportScope x;
    CRdsManager* m = x.Manager();
    if (!m || !m->CallerThread()) return 0;
    m->RunDue();
    return 1;
}
