#pragma once
// The tuner lock: one command exchange or one whole operation at a time. Re-entrant, so an
// operation holds it across the exchanges it is made of.
#include "Rad_TDA7705.h"

class CRad_TDA7705::CLock {
public:
    explicit CLock(CRad_TDA7705* pTuner) : m_pcs(&pTuner->m_csTuner) {
        EnterCriticalSection(m_pcs);
    }
    ~CLock() { LeaveCriticalSection(m_pcs); }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

private:
    CRITICAL_SECTION* m_pcs;
};
