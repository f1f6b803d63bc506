#pragma once
// The flag filters CTransactorTp, CTransactorTa and CTransactorMS and the programme-type
// filter CTransactorPty: a value is fast after 2 equal inputs in a row and stable after 5,
// and is fresh while its last confirming group is at most 5000 ms old. Inputs come from the
// parser thread, readings from the callers' threads; one lock keeps each reading whole.
#include <mutex>

#include "ce/types.h"

class CTransactorCounted {
public:
    static constexpr DWORD kFreshMs = 5000;

    CTransactorCounted(const char* pszName, BYTE byResetValue, BYTE byFast, BYTE byStable);

    void Reset();
    void Input(BYTE byValue);
    // The value with 1 while the fast (stable) flag is set and fresh; a stale filter is
    // reset by the reading and gives 0.
    int GetFast(BYTE* pValue);
    int GetStable(BYTE* pValue);

private:
    int Get(bool bStable, BYTE* pValue);
    void ResetLocked();

    std::mutex m_lock;
    const char* m_pszName;
    BYTE m_byResetValue;
    BYTE m_byFastCount;
    BYTE m_byStableCount;
    BYTE m_byValue;
    DWORD m_dwCount = 0;
    DWORD m_dwFast = 0;
    DWORD m_dwStable = 0;
    DWORD m_dwTime = 0;
};

// TP, TA, MS: one class with a kind byte (0 TP, 1 TA, 2 MS).
class CTransactorFlag : public CTransactorCounted {
public:
    CTransactorFlag(BYTE byKind, BYTE byFast, BYTE byStable);
    BYTE Kind() const { return m_byKind; }

private:
    BYTE m_byKind;
};

class CTransactorTp : public CTransactorFlag {
public:
    CTransactorTp(BYTE byFast = 2, BYTE byStable = 5) : CTransactorFlag(0, byFast, byStable) {}
};
class CTransactorTa : public CTransactorFlag {
public:
    CTransactorTa(BYTE byFast = 2, BYTE byStable = 5) : CTransactorFlag(1, byFast, byStable) {}
};
class CTransactorMS : public CTransactorFlag {
public:
    CTransactorMS(BYTE byFast = 2, BYTE byStable = 5) : CTransactorFlag(2, byFast, byStable) {}
};

class CTransactorPty : public CTransactorCounted {
public:
    CTransactorPty() : CTransactorCounted("PTY", 255, 2, 5) {}
};
