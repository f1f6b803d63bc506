/*
 * Keeps a table of other networks, keyed by PI, and asks the AF manager to switch when one of them
 * announces traffic. A record is created only by a frequency, through AddFreqLocked; TP, PTY and
 * TA for an unknown PI are refused with 0. While the table is disabled the inputs do nothing and
 * return 1. Methods ending in Locked, and AfCode, expect the caller to hold m_lock.
 */
#include "TransactorEon.h"

#include <algorithm>

#include "AfManager.h"

namespace {
void ResetRecord(T_RDS_ON_RECORD* p) {
    *p = T_RDS_ON_RECORD{};
    // 0xFFFF marks a free record, which FindOrAddLocked looks for.
    p->wPi = 0xFFFF;
    p->byPty = 255;
    p->dwUpdate = kRdsNever;
    p->dwHoldOff = kRdsNever;
}
// Refusing 0xFFFF also keeps FindLocked from returning a free record as a match.
bool ValidPi(WORD wPi) {
    return wPi != 0 && wPi != 0xFFFF;
}
// The two-input confirmation of TP(ON) and PTY(ON).
void Confirm(DWORD* pValue, BYTE* pCount, DWORD* pFlag, DWORD v) {
    // A new value starts the count again: after a change to 1, the first 1 gives count 1, the
    // second sets the flag, and a 0 after that clears it. The cap at 100 keeps the byte from
    // wrapping round to 0.
    if (v != *pValue) {
        *pCount = 0;
        *pFlag = 0;
        *pValue = v;
    }
    if (*pCount < 100) ++*pCount;
    if (*pCount >= 2) *pFlag = 1;
}
}  // namespace

CTransactorEon::CTransactorEon(CAfManager* pAfMan, const IEonContext* pContext)
    : m_pAfMan(pAfMan), m_pContext(pContext) {
    Reset();
}

void CTransactorEon::Reset() {
    std::lock_guard guard(m_lock);
    for (auto& r : m_records) ResetRecord(&r);
}

T_RDS_ON_RECORD* CTransactorEon::FindLocked(WORD wPi) {
    for (auto& r : m_records)
        if (r.wPi == wPi) return &r;
    return nullptr;
}

// The record returned may be a blank one without its PI; the caller has to write wPi, as
// AddFreqLocked does.
T_RDS_ON_RECORD* CTransactorEon::FindOrAddLocked(WORD wPi) {
    if (auto* p = FindLocked(wPi)) return p;
    for (auto& r : m_records)
        if (r.wPi == 0xFFFF) return &r;
    // All used: the one updated longest ago (never counts as oldest) makes room.
    auto key = [](const T_RDS_ON_RECORD& r) {
        return r.dwUpdate == kRdsNever ? -1LL : static_cast<long long>(r.dwUpdate);
    };
    auto* oldest =
        &*std::min_element(m_records.begin(), m_records.end(),
                           [&](const auto& a, const auto& b) { return key(a) < key(b); });
    ResetRecord(oldest);
    return oldest;
}

int CTransactorEon::AddFreqLocked(WORD wPi, DWORD dwFreq) {
    T_RDS_ON_RECORD* p = FindOrAddLocked(wPi);
    p->wPi = wPi;
    p->dwUpdate = m_pContext ? m_pContext->Seconds() : 0;
    auto* end = p->adwFreq + p->byCount;
    // A known frequency has already refreshed dwUpdate above, which protects the record from being
    // replaced; its place in the list does not change.
    if (std::find(p->adwFreq, end, dwFreq) != end) return 1;
    if (p->byCount < 25) {
        p->adwFreq[p->byCount++] = dwFreq;
    } else {
        // The list is full at 25: the oldest entry, at the front, is rotated to the end and
        // overwritten by the new one.
        std::rotate(p->adwFreq, p->adwFreq + 1, p->adwFreq + 25);
        p->adwFreq[24] = dwFreq;
    }
    return 1;
}

int CTransactorEon::InputFreq(WORD wPi, DWORD dwFreq) {
    if (!m_bEnabled) return 1;
    if (!ValidPi(wPi)) return 0;
    std::lock_guard guard(m_lock);
    return AddFreqLocked(wPi, dwFreq);
}

int CTransactorEon::InputTp(WORD wPi, DWORD dwValue) {
    if (!m_bEnabled) return 1;
    if (!ValidPi(wPi)) return 0;
    std::lock_guard guard(m_lock);
    T_RDS_ON_RECORD* p = FindLocked(wPi);
    if (!p) return 0;
    Confirm(&p->dwTp, &p->byTpCount, &p->dwTpFlag, dwValue);
    return 1;
}

int CTransactorEon::InputPty(WORD wPi, DWORD dwValue) {
    if (!m_bEnabled) return 1;
    if (!ValidPi(wPi)) return 0;
    std::lock_guard guard(m_lock);
    T_RDS_ON_RECORD* p = FindLocked(wPi);
    if (!p) return 0;
    // Confirm works on DWORDs while the record holds a byte, so the value goes through a local and
    // is written back.
    DWORD dwPty = p->byPty;
    Confirm(&dwPty, &p->byPtyCount, &p->dwPtyFlag, dwValue);
    p->byPty = static_cast<BYTE>(dwPty);
    return 1;
}

int CTransactorEon::InputTa(WORD wPi, DWORD dwValue) {
    if (!m_bEnabled) return 1;
    if (!ValidPi(wPi)) return 0;
    std::unique_lock guard(m_lock);
    T_RDS_ON_RECORD* p = FindLocked(wPi);
    if (!p) return 0;
    auto clear = [p] {
        p->dwTa = 0;
        p->byTaCount = 0;
        p->dwTaFlag = 0;
    };
    const DWORD now = m_pContext ? m_pContext->Seconds() : 0;
    // After a switch request, TA from this network is ignored until the hold-off second is
    // reached, so a continuing announcement does not ask again at once.
    if (p->dwHoldOff != kRdsNever && now < p->dwHoldOff) {
        clear();
        return 1;
    }
    if (dwValue != p->dwTa) {
        p->byTaCount = 0;
        p->dwTaFlag = 0;
        p->dwTa = dwValue;
    }
    // 100 marks a value as dealt with: further repeats of a confirmed 0 stop here until the value
    // changes.
    if (++p->byTaCount >= 100) {
        p->byTaCount = 100;
        return 1;
    }
    if (p->byTaCount < 2) return 1;
    p->dwTaFlag = 1;
    p->byTaCount = 100;
    if (p->dwTa == 0) return 1;
    const bool bWanted = m_pContext && m_pContext->TaOn() && m_pContext->EonOn();
    // A switch needs TA and EON turned on by the user side, a confirmed TP of 1 and at least one
    // known frequency.
    if (bWanted && p->dwTpFlag && p->dwTp == 1 && ValidPi(p->wPi) && p->adwFreq[0] != 0) {
        p->dwHoldOff = now + kHoldOffSeconds;
        clear();
        const WORD wOnPi = p->wPi;
        const BYTE byCount = p->byCount;
        DWORD freqs[25];
        // The list is copied under the lock, because the record may change or be replaced once the
        // lock is given up for the call to the AF manager.
        std::copy(p->adwFreq, p->adwFreq + 25, freqs);
        guard.unlock();
        if (m_pAfMan) m_pAfMan->RequestOtherNetwork(wOnPi, freqs, byCount);
        return 1;
    }
    // An announcement that was not acted on is forgotten, so two more inputs of 1 confirm it anew
    // and the conditions are tested again.
    clear();
    return 1;
}

void CTransactorEon::AfCode(WORD wPi, BYTE byCode) {
    if (byCode < 1 || byCode > 204) return;
    // In units of 10 kHz: code 1 gives 8760 (87.60 MHz) and code 204 gives 10790 (107.90 MHz).
    const DWORD dwFreq = (DWORD{byCode} + 875) * 10;
    AddFreqLocked(wPi, dwFreq);
    // This call is made with m_lock held, unlike RequestOtherNetwork in InputTa.
    if (m_pAfMan && m_pContext && m_pContext->EonOn()) m_pAfMan->PoolOtherNetworkAf(wPi, dwFreq);
}

// Group 14A: other networks' information by variant.
int CTransactorEon::InputVariant(WORD wPi, DWORD dwVariant, WORD wC) {
    if (!m_bEnabled) return 1;
    if (!ValidPi(wPi)) return 0;
    if (dwVariant > 15) return 0;
    std::lock_guard guard(m_lock);
    const BYTE c1 = static_cast<BYTE>(wC >> 8), c2 = static_cast<BYTE>(wC);
    if (dwVariant == 4) {  // AF list of the other network
        // AfCode would drop these first bytes by itself but still store the second as a frequency,
        // so the whole pair is skipped here.
        if (c1 == 224 || c1 == 250) return 1;
        AfCode(wPi, c1);
        AfCode(wPi, c2);
    } else if (dwVariant >= 5 && dwVariant <= 8) {  // mapped frequencies
        AfCode(wPi, c2);
    } else if (dwVariant == 13) {
        T_RDS_ON_RECORD* p = FindLocked(wPi);
        if (p) {
            DWORD dwPty = p->byPty;
            // PTY is in the top five bits: 0x5000 gives 10.
            Confirm(&dwPty, &p->byPtyCount, &p->dwPtyFlag, wC >> 11);
            p->byPty = static_cast<BYTE>(dwPty);
        }
    }
    return 1;
}

// Hands out a copy, so the caller can read it after the lock is gone; pOut is left as it was when
// the PI is unknown.
bool CTransactorEon::Find(WORD wPi, T_RDS_ON_RECORD* pOut) {
    std::lock_guard guard(m_lock);
    const T_RDS_ON_RECORD* p = FindLocked(wPi);
    if (!p) return false;
    *pOut = *p;
    return true;
}
