#pragma once
// Holds a critical section for one scope.
#include "ce/sync.h"

class CsLock {
public:
    explicit CsLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CsLock() { LeaveCriticalSection(&m_cs); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};
