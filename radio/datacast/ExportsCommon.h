#pragma once
// What every export does first: take the shared lock and find out whether RDS is off,
// on without a manager, or on with one.
#include <mutex>
#include <shared_mutex>

#include "DatacastLog.h"
#include "DatacastState.h"
#include "RdsManager.h"

class CExportScope {
public:
    CExportScope() : m_lock(DcLock()), m_state(DcState()) {}
    bool RdsOff() const { return !m_state.bEnabled; }
    T_DATACAST_STATE& State() { return m_state; }
    // The manager, or null after logging "ERROR: <export>: g_pRdsMan == NULL" when asked to.
    CRdsManager* Manager(const char* pszExport = nullptr) {
        if (!m_state.pRdsMan && pszExport) DcLog("ERROR: %s: g_pRdsMan == NULL\r\n", pszExport);
        return m_state.pRdsMan;
    }
    CRdsManager* Running(const char* pszExport = nullptr) {
        CRdsManager* m = Manager(pszExport);
        return m && m->Initialised() && m->Started() ? m : nullptr;
    }

private:
    std::shared_lock<std::shared_mutex> m_lock;
    T_DATACAST_STATE& m_state;
};

// Hands AfOn, RegOn, AfModeRateHigh and AfModePiMute to the AF manager.
int DcPushAfSwitches(T_DATACAST_STATE& s);
