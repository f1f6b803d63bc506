// The AF manager's state 6: a visit to another network for its traffic announcement.
#include <algorithm>
#include <numeric>

#include "AfManager.h"

namespace {
// The lowest level at which a frequency of the other network is worth a visit.
constexpr BYTE kLevelOn = 200;
constexpr int kCyclePiWaitMs = 100;
// With 100 ms between looks, 30 tries give each frequency about 3 seconds to show the right PI; a
// message can shorten a wait.
constexpr BYTE kPiWaitTries = 30;
}  // namespace

// Common end of a visit. It turns EON back on and clears the request flags, without which
// HandleMessage would refuse the next request.
int CAfManager::EndVisit(Result* pResult) {
    if (m_pLink) m_pLink->EnableEon(true);
    m_bySub6 = 0;
    m_bRequestPending = false;
    m_bAnnouncementWanted = false;
    (void)pResult;
    return 1;
}

CAfManager::Result CAfManager::State6(bool bInterrupted) {
    // An interrupt drops the visit at whatever step it is. The aborted result makes Transition go
    // to state 0 and take up the pending start or stop.
    if (bInterrupted) {
        m_bySub6 = 0;
        m_bRequestPending = false;
        m_bAnnouncementWanted = false;
        m_bAnnouncementOn = false;
        if (m_pLink) m_pLink->EnableEon(true);
        m_bCapture = false;
        return {kAborted};
    }
    // A quit message only clears this flag. Here it turns any step into step 5, which tunes back.
    if (!m_bAnnouncementWanted) m_bySub6 = 5;
    if (m_bySub6 != 4) m_bAnnouncementOn = false;

    switch (m_bySub6) {
        case 0:
            if (m_pLink) m_pLink->EnableEon(false);
            m_bAfFollowing = false;
            m_bySub6 = 1;
            return {kStay};
        // Measures the requested frequencies and keeps the strong ones. Step 6 is reached only
        // from here, before any change of frequency, so it ends the visit without tuning back.
        case 1: {
            BYTE n = std::min<BYTE>(m_byOnCount, kMaxOnFreqs);
            BYTE levels[kMaxOnFreqs] = {};
            if (!AfSearch(m_adwOnFreqs.data(), n, levels)) {
                m_bySub6 = 6;
                return {kStay};
            }
            // Strongest first; keep the leading ones at 200 or more.
            std::array<BYTE, kMaxOnFreqs> order{};
            // Indices are sorted instead of levels, so each level stays tied to its frequency.
            // Levels 190, 230 and 210 give the order 1, 2, 0, and the first two are kept. Equal
            // levels keep the order of the request.
            std::iota(order.begin(), order.begin() + n, BYTE{0});
            std::stable_sort(order.begin(), order.begin() + n,
                             [&](BYTE a, BYTE b) { return levels[a] > levels[b]; });
            std::array<DWORD, kMaxOnFreqs> sorted{};
            BYTE kept = 0;
            for (BYTE i = 0; i < n && levels[order[i]] >= kLevelOn; ++i)
                sorted[kept++] = m_adwOnFreqs[order[i]];
            m_adwOnFreqs = sorted;
            m_byOnCount = kept;
            if (kept == 0) {
                m_bySub6 = 6;
                return {kStay};
            }
            m_byIndex6 = 0;
            m_bySub6 = 2;
            return {kStay};
        }
        case 2:
            if (m_byIndex6 < kMaxOnFreqs && m_byIndex6 < m_byOnCount) {
                if (m_pLink) m_pLink->PauseDecoder();
                if (AfChg(m_adwOnFreqs[m_byIndex6], 1)) {
                    // The old PI is wiped before capture starts and the decoder resumes, so step 3
                    // cannot match one from the previous frequency.
                    m_wCapturedPi = 0xFFFF;
                    m_bCapture = true;
                    m_byPiWait6 = 0;
                    m_nCycle = kCyclePiWaitMs;
                    if (m_pLink) m_pLink->ResumeDecoder();
                    m_piFilter.ClearCounts();
                    if (m_pLink) m_pLink->ResetTpTa();
                    m_bySub6 = 3;
                } else {
                    if (m_pLink) m_pLink->ResumeDecoder();
                    // A failed change gives up the rest of the list and goes home.
                    m_bySub6 = 5;
                }
            } else {
                m_bySub6 = 5;
            }
            return {kStay};
        case 3: {
            ++m_byPiWait6;
            const WORD wCaptured = m_wCapturedPi;
            const bool bTpTa = m_pLink && m_pLink->FastTp() && m_pLink->FastTa();
            // The right PI alone is not enough: without TP and TA the wait goes on until the tries
            // run out. A different PI moves on to the next frequency at once.
            if (wCaptured == m_wOnPi && bTpTa) {
                AfChgEnd(1);
                m_wCapturedPi = 0xFFFF;
                m_bCapture = false;
                m_bySub6 = 4;
            } else if ((wCaptured != 0xFFFF && wCaptured != m_wOnPi) ||
                       m_byPiWait6 >= kPiWaitTries) {
                ++m_byIndex6;
                m_bySub6 = 2;
            } else {
                m_nCycle = kCyclePiWaitMs;
            }
            return {kStay};
        }
        case 4:
            m_bAnnouncementOn = true;
            // Looks again every 100 ms and leaves as soon as either flag drops.
            if (m_pLink && m_pLink->FastTp() && m_pLink->FastTa())
                m_nCycle = kCyclePiWaitMs;
            else
                m_bySub6 = 5;
            return {kStay};
        case 5: {
            // If tuning back fails the result stays kOther, which sends the machine idle; success
            // leads to a 3 second pause and then state 2.
            Result r{kOther};
            if (m_pLink) m_pLink->PauseDecoder();
            if (AfChg(m_pRecord->Freq(0), 0)) {
                AfChgEnd(1);
                r = Result{kDone};
            }
            m_bCapture = false;
            if (m_pLink) m_pLink->ResumeDecoder();
            m_piFilter.ClearCounts();
            EndVisit(&r);
            return r;
        }
        case 6: {
            Result r{kDone};
            EndVisit(&r);
            return r;
        }
        default:
            m_bySub6 = 0;
            return {kOther};
    }
}
