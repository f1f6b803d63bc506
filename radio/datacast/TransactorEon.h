#pragma once
// CTransactorEon: up to 20 other networks announced in group 14 (their PI, frequencies,
// PTY, TP and TA). When traffic announcements and EON are on and a traffic programme of
// another network starts an announcement, it asks the AF manager to visit that network,
// at most once per 120 s per network.
#include <array>
#include <atomic>
#include <mutex>

#include "ce/types.h"

class CAfManager;
class IRdsManagerLink;

struct T_RDS_ON_RECORD {
    WORD wPi;  // 0xFFFF = empty
    DWORD adwFreq[25];
    BYTE byCount;
    BYTE byPty;  // 255 = none
    DWORD dwTp, dwTa;
    BYTE byPtyCount, byTpCount, byTaCount;
    DWORD dwPtyFlag, dwTpFlag, dwTaFlag;
    DWORD dwUpdate;   // seconds counter, -1 never
    DWORD dwHoldOff;  // no new request before this time, -1 none
};

// What the table reads of the manager: the seconds counter and the TaOn and EonOn switches.
class IEonContext {
public:
    virtual ~IEonContext() = default;
    virtual DWORD Seconds() const = 0;
    virtual bool TaOn() const = 0;
    virtual bool EonOn() const = 0;
};

class CTransactorEon {
public:
    static constexpr DWORD kRecords = 20;
    static constexpr DWORD kHoldOffSeconds = 120;

    CTransactorEon(CAfManager* pAfMan, const IEonContext* pContext);

    void Reset();
    void Enable(bool bEnable) { m_bEnabled = bEnable; }
    bool Enabled() const { return m_bEnabled.load(); }

    int InputFreq(WORD wPi, DWORD dwFreq);
    int InputTp(WORD wPi, DWORD dwValue);
    int InputTa(WORD wPi, DWORD dwValue);
    int InputPty(WORD wPi, DWORD dwValue);
    // Group 14A: variant 0-15 with block C.
    int InputVariant(WORD wPi, DWORD dwVariant, WORD wC);

    // A copy of the record of pi, for tests and tools.
    bool Find(WORD wPi, T_RDS_ON_RECORD* pOut);

private:
    T_RDS_ON_RECORD* FindLocked(WORD wPi);
    T_RDS_ON_RECORD* FindOrAddLocked(WORD wPi);
    int AddFreqLocked(WORD wPi, DWORD dwFreq);
    void AfCode(WORD wPi, BYTE byCode);

    CAfManager* m_pAfMan;
    const IEonContext* m_pContext;
    std::array<T_RDS_ON_RECORD, kRecords> m_records{};
    std::recursive_mutex m_lock;
    std::atomic<bool> m_bEnabled{true};
};
