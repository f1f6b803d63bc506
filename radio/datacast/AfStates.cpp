// The AF manager's states 0-5: idle, start, wait, AF following, AF change and pause.
#include <algorithm>

#include "AfManager.h"

namespace {
constexpr BYTE kLevelWeak = 175;
constexpr BYTE kLevelGood = 195;
constexpr BYTE kLevelBetter = 200;  // an alternative must exceed it
constexpr BYTE kLevelSingle = 216;  // a single checked alternative must reach it
constexpr int kCycleFollowMs = 1200;
constexpr int kCyclePiWaitMs = 100;
constexpr int kCycleWaitMs = 3000;
constexpr DWORD kTimerLimitMs = 600000;
constexpr BYTE kPiWaitTries = 30;
}  // namespace

BYTE CAfManager::AddLevel(BYTE byLevel) {
    if (m_byLevelFill < m_abyLevels.size()) {
        m_abyLevels[m_byLevelFill++] = byLevel;
        if (m_byLevelFill < m_abyLevels.size()) return byLevel;
    } else {
        std::rotate(m_abyLevels.begin(), m_abyLevels.begin() + 1, m_abyLevels.end());
        m_abyLevels.back() = byLevel;
    }
    unsigned sum = 0;
    BYTE lo = 255, hi = 0;
    for (BYTE v : m_abyLevels) {
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return static_cast<BYTE>((sum - lo - hi) / 3);
}

CAfManager::Result CAfManager::State0(bool bInterrupted) {
    if (bInterrupted) return {kAborted};
    if (m_dwRunMode == 0) m_nCycle = kWaitForever;
    return {kStay};
}

CAfManager::Result CAfManager::State1(bool bInterrupted) {
    if (bInterrupted) return {kAborted};
    m_bAfFollowing = false;
    ResetStation();
    m_pRecord->Reset();
    m_pRecord->SetCurrent(m_dwStartFreq);
    {
        std::lock_guard guard(m_poolLock);
        int nLoaded = 0;
        if (m_pPool && m_bBandSelected)
            nLoaded = m_pPool->LoadBand(m_byBandIndex, m_pRecord.get(), nullptr, nullptr);
        else if (m_pPool && m_bPresetSelected)
            nLoaded = m_pPool->LoadPreset(m_byPresetIndex, m_pRecord.get(), nullptr, nullptr);
        // The stored frequency stays as an alternative.
        if (nLoaded && m_pRecord->Freq(0) != m_dwStartFreq) m_pRecord->SetCurrent(m_dwStartFreq);
    }
    m_bAfFollowing = true;
    m_dwGoodMs = 0;
    m_dwNoRdsMs = 0;
    return {kDone};
}

CAfManager::Result CAfManager::State2(bool bInterrupted) {
    if (bInterrupted) return {kAborted};
    m_bAfFollowing = true;
    if (m_bAfOn && !m_bSeekCheck) return {kDone};
    m_nCycle = kCycleWaitMs;
    return {kStay};
}

CAfManager::Result CAfManager::State3(bool bInterrupted) {
    if (bInterrupted) return {kAborted};
    if (!m_bAfOn || m_bSeekCheck) return {kOther, 1};
    m_nCycle = kCycleFollowMs;
    CNetworkRecord& rec = *m_pRecord;
    BYTE byRaw = 0;
    if (!LevelChk(&byRaw)) return {kStay};
    const BYTE byLevel = AddLevel(byRaw);
    rec.SetLevel(0, byLevel);

    const DWORD dwDivisor = m_dwDivisor;
    if (++m_byDivisorCounter < dwDivisor) return {kStay};
    m_byDivisorCounter = 0;

    const WORD wPi = rec.Pi(0);
    const DWORD dwCount = rec.Count();
    if (wPi == 0 || wPi == 0xFFFF || dwCount == 0) return {kStay};

    const BYTE q = m_pLink ? m_pLink->Quality() : 0;
    const DWORD dwStepMs = dwDivisor * kCycleFollowMs;
    if (q == 0) {
        m_dwNoRdsMs += dwStepMs;
        if (m_dwNoRdsMs > kTimerLimitMs) {
            m_dwNoRdsMs = 0;
            PiSearchStart(wPi);
            return {kOther, 3};
        }
    } else {
        m_dwNoRdsMs = 0;
    }

    const bool bRegOn = m_bRegOn;
    if (byLevel < kLevelWeak) {
        m_dwGoodMs = 0;
        m_byCheckIndex = 0;
        DWORD freqs[kRdsAfEntries];
        BYTE levels[kRdsAfEntries];
        DWORD n = rec.Frequencies(freqs, kRdsAfEntries);
        if (!AfSearch(freqs, static_cast<BYTE>(n), levels)) return {kStay};
        for (DWORD i = 0; i < n; ++i) rec.SetLevel(i, levels[i]);
        DWORD best = 0;
        if (rec.BestAf(&best, bRegOn) && rec.Level(best) > kLevelBetter) {
            m_nCycle = 0;
            return {kDone, 2, best};
        }
        return {kStay};
    }
    if (byLevel >= kLevelGood && q >= 10) {
        m_dwGoodMs += dwStepMs;
        if (m_dwGoodMs > kTimerLimitMs) {
            m_dwGoodMs = 0;
            DWORD stalest = 0;
            if (rec.Count() > 20 && rec.FindStalest(&stalest)) rec.Remove(stalest);
        }
        return {kStay};
    }
    m_dwGoodMs = 0;
    ++m_byCheckIndex;
    if (m_byCheckIndex >= rec.Count()) {
        m_byCheckIndex = 0;
        DWORD best = 0;
        if (rec.BestAf(&best, bRegOn) && rec.Level(best) > kLevelBetter) {
            m_nCycle = 0;
            return {kDone, 2, best};
        }
    }
    if (m_byCheckIndex == 0) m_byCheckIndex = 1;
    const DWORD dwFreq = rec.Freq(m_byCheckIndex);
    if (dwFreq == 0) return {kStay};
    BYTE byAfLevel = 0;
    AfChk(dwFreq, &byAfLevel);
    rec.SetLevel(m_byCheckIndex, byAfLevel);
    if (byAfLevel < kLevelSingle) return {kStay};
    const WORD wAfPi = rec.Pi(m_byCheckIndex);
    if (wAfPi == 0xFFFF || rec.CheckPi(wAfPi, nullptr, bRegOn) || rec.IsPiStale(m_byCheckIndex)) {
        m_nCycle = 0;
        return {kDone, 2, m_byCheckIndex};
    }
    return {kStay};
}

CAfManager::Result CAfManager::State4(bool bInterrupted) {
    if (bInterrupted) {
        m_wCapturedPi = 0xFFFF;
        m_bySub4 = 0;
        m_bCapture = false;
        return {kAborted};
    }
    CNetworkRecord& rec = *m_pRecord;
    if (m_bySub4 == 0) {
        m_byIndex4 = static_cast<BYTE>(m_dwAfIndex);
        m_bySub4 = 1;
    }
    switch (m_bySub4) {
        case 1: {
            const DWORD dwFreq = rec.Freq(m_byIndex4);
            if (dwFreq == 0) {
                m_bySub4 = 0;
                return {kOther};
            }
            m_wCapturedPi = 0xFFFF;
            m_bCapture = true;
            if (m_pLink) m_pLink->PauseDecoder();
            if (AfChg(dwFreq, m_bAfModePiMute)) {
                m_byPiWait4 = 0;
                m_bySub4 = 2;
                m_nCycle = kCyclePiWaitMs;
            } else {
                m_bySub4 = 3;
            }
            if (m_pLink) m_pLink->ResumeDecoder();
            m_piFilter.ClearCounts();
            return {kStay};
        }
        case 2: {
            ++m_byPiWait4;
            const WORD wCaptured = m_wCapturedPi;
            if (wCaptured == 0xFFFF) {
                if (m_byPiWait4 < kPiWaitTries) {
                    m_nCycle = kCyclePiWaitMs;
                } else {
                    rec.SetAfPi(0, m_byIndex4);  // a frequency without RDS
                    m_bySub4 = 3;
                }
                return {kStay};
            }
            rec.SetAfPi(wCaptured, m_byIndex4);
            if (!rec.CheckPi(wCaptured, nullptr, m_bRegOn)) {
                m_bySub4 = 3;
                return {kStay};
            }
            rec.SetCurrent(rec.Freq(m_byIndex4));
            AfChgEnd(0);
            m_bCapture = false;
            m_wCapturedPi = 0xFFFF;
            m_bySub4 = 0;
            m_byCheckIndex = 0;
            return {kDone};
        }
        case 3:
            if (m_pLink) m_pLink->PauseDecoder();
            AfChg(rec.Freq(0), 0);
            m_bCapture = false;
            if (m_pLink) m_pLink->ResumeDecoder();
            m_bySub4 = 0;
            m_piFilter.ClearCounts();
            return {kOther};
        default:
            m_bySub4 = 0;
            return {kOther};
    }
}

CAfManager::Result CAfManager::State5(bool bInterrupted) {
    if (bInterrupted) {
        m_byPausePhase = 0;
        return {kAborted};
    }
    if (m_byPausePhase == 0) {
        m_nCycle = static_cast<int>(m_dwPauseMs);
        m_byPausePhase = 1;
        return {kStay};
    }
    m_byPausePhase = 0;
    return {kDone};
}
