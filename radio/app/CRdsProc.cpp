/*
 * Polls the RDS decoder through a table of library functions and turns its answers into screen
 * updates and announcement events. Start and Stop, also called by the tuning workers, open and
 * close the poll. OnTimer ages the hold-off times, blinks active flags, then reads name, text, TP,
 * TA, PTY and MS, and begins or ends traffic, alarm and news interruptions. m_Lock guards this
 * state. FreqMemLock may be taken while m_Lock is held, never the other way round, or the poll and
 * a worker could block each other.
 */
#include "CRdsProc.h"

#include <algorithm>
#include <cstring>

#include "CRadioMan.h"
#include "FreqMem.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/debug.h"
#include "system/UnitReports.h"

namespace {

// The PTY name blinks in one phase for the whole program.
DWORD g_dwPtyBlinkPhase = 0;

constexpr DWORD kBlinkTicks = 6;  // 600 ms at the 100 ms poll

// Library text (at most `len` bytes, not always terminated) into a terminated wide buffer
// of len + 1 characters.
void Widen(const char* src, size_t len, WCHAR* dst) {
    dst[0] = 0;
    // The source may lack a terminator, so at most len bytes are looked at. With len 8 and a full
    // 8-byte name, the terminator goes to dst[8], hence the extra character in the buffer.
    const int n = static_cast<int>(strnlen(src, len));
    if (n == 0) return;
    int got = MultiByteToWideChar(CP_ACP, 0, src, n, dst, static_cast<int>(len));
    if (got < 0) got = 0;
    dst[std::min<size_t>(static_cast<size_t>(got), len)] = 0;
}

}  // namespace

// The entries are matched to the fields of T_RDS_POLL_LINK by position, so both must keep the same
// order.
const T_RDS_POLL_LINK& TunerlinkRdsPollLink() {
    static const T_RDS_POLL_LINK link = {
        Tunerlink_RdsStart,
        Tunerlink_RdsStop,
        Tunerlink_Datacast_GetConfig,
        Tunerlink_Datacast_GetConfigTaVolume,
        Tunerlink_Datacast_CheckNewPsReady,
        Tunerlink_Datacast_GetPs,
        Tunerlink_Datacast_CheckNewRtReady,
        Tunerlink_Datacast_GetRt,
        Tunerlink_Datacast_GetTp,
        Tunerlink_Datacast_GetTa,
        Tunerlink_Datacast_GetPtyName,
        Tunerlink_Datacast_GetMS,
        Tunerlink_Datacast_CheckEonTaActive,
        Tunerlink_Datacast_QuitEonTa,
    };
    return link;
}

CRdsProc::CRdsProc(CFreqMem& freqMem, const T_RDS_POLL_LINK& link)
    : m_FreqMem(freqMem), m_Link(link) {}

BOOL CRdsProc::RdsOn() const {
    std::lock_guard g(FreqMemLock());
    return m_FreqMem.GetRdsOption() != 0;
}

BOOL CRdsProc::IsFmBandNow() const {
    std::lock_guard g(FreqMemLock());
    return m_FreqMem.IsFm();
}

void CRdsProc::ReadConfig(T_RDS_FUNC_CONFIG& cfg) {
    std::memset(&cfg, 0, sizeof cfg);
    // A failed read leaves all options at zero, so TA, news and EON count as off for that poll.
    if (!m_Link.pfnGetConfig(&cfg)) std::memset(&cfg, 0, sizeof cfg);
}

void CRdsProc::Start(DWORD dwFreq, int nFlag) {
    if (!RdsOn() || !IsFmBandNow()) return;
    // The library calls stay outside the lock: stopping decoding may take a while, and the
    // poll must not wait for it.
    m_Link.pfnRdsStop();
    m_Link.pfnRdsStart(dwFreq, nFlag);
    std::lock_guard g(m_Lock);
    // For this long no announcement may begin on the new station. TP and TA go back to 0, so a
    // flag the station already sends is seen as a change by the next poll.
    m_dwStartHoldOff = RDS_START_HOLDOFF_MS;
    m_byTpState = 0;
    m_byTaState = 0;
    m_bTpLossCounting = TRUE;
    m_dwTpLossCount = 0;
    m_bStopped = FALSE;
}

void CRdsProc::Stop() {
    {
        // Taking the lock waits for a poll in progress, and later ones see the flag and return.
        // Only then is the library stopped, outside the lock.
        std::lock_guard g(m_Lock);
        m_bStopped = TRUE;
    }
    if (RdsOn()) m_Link.pfnRdsStop();
}

void CRdsProc::ClearDisplay() {
    std::lock_guard g(m_Lock);
    m_Display = T_RDS_DISPLAY{};
}

void CRdsProc::RestartTpLossCounting() {
    std::lock_guard g(m_Lock);
    m_bTpLossCounting = TRUE;
    m_dwTpLossCount = 0;
}

BOOL CRdsProc::IsRdsServiceOn() {
    if (!RdsOn()) return FALSE;
    T_RDS_FUNC_CONFIG cfg{};
    if (!m_Link.pfnGetConfig(&cfg)) return FALSE;
    return cfg.bAfOn || cfg.bTaOn || cfg.bNewsOn;
}

void CRdsProc::NotifyRdsEvent(BOOL bBegin) {
    if (!RdsOn()) return;
    if (!bBegin) {
        PostToWindow(ZAL_MAINMENU, UM_RDS_EVENT, 0, 0);
        NKDbgPrintfW(u"CRdsProc::NotifyRdsEvent %d!\n", 0);
        return;
    }
    BYTE byVol = 0;
    if (!m_Link.pfnGetConfigTaVolume(&byVol)) byVol = 0;
    byVol = std::min(byVol, RDS_MAX_TA_VOLUME);
    PostToWindow(ZAL_MAINMENU, UM_RDS_EVENT, 1, byVol);
    NKDbgPrintfW(u"CRdsProc::NotifyRdsEvent %d! ta vol=%d\n", 1, int(byVol));
}

T_RDS_DISPLAY CRdsProc::GetDisplay() const {
    std::lock_guard g(m_Lock);
    return m_Display;
}
BOOL CRdsProc::IsStopped() const {
    std::lock_guard g(m_Lock);
    return m_bStopped;
}
BOOL CRdsProc::IsTaActive() const {
    std::lock_guard g(m_Lock);
    return m_bTaActive;
}
BOOL CRdsProc::IsAlarmActive() const {
    std::lock_guard g(m_Lock);
    return m_bAlarmActive;
}
BOOL CRdsProc::IsNewsActive() const {
    std::lock_guard g(m_Lock);
    return m_bNewsActive;
}

void CRdsProc::EndInterruption() {
    // OnTimer calls this with m_Lock already held, so the lock has to be a recursive one.
    std::lock_guard g(m_Lock);
    if (m_bTaActive) TaEnd();
    if (m_bAlarmActive) AlarmEnd();
    if (m_bNewsActive) NewsEnd();
}

void CRdsProc::OnTimer() {
    bool bStartTpSeek = false;
    {
        std::lock_guard g(m_Lock);
        // Hold-offs run down on every tick, even when stopped or off FM. Example: 250 goes to 150,
        // 50 and then 0, never below.
        for (DWORD* p : {&m_dwStartHoldOff, &m_dwTaHoldOff, &m_dwAlarmHoldOff, &m_dwNewsHoldOff})
            *p = *p > 100 ? *p - 100 : 0;

        if (!RdsOn()) return;
        if (!IsFmBandNow()) {
            // No more polls off FM: an announcement left open would keep the main menu in
            // its announcement state, so it ends here.
            if (AnyActive()) EndInterruption();
            return;
        }
        if (m_bStopped) return;

        bool bChanged = false;
        // Every sixth poll TA is switched on or off, with TP hidden meanwhile. TaEnd puts both
        // flags back from the last polled states.
        if (m_bTaActive && ++m_dwTaBlinkCount >= kBlinkTicks) {
            m_dwTaBlinkCount = 0;
            if (m_byTaState == 1) {
                m_Display.bTpShown = FALSE;
                m_Display.bTaShown = !m_Display.bTaShown;
            } else {
                m_Display.bTaShown = FALSE;
            }
            bChanged = true;
        }
        if ((m_bAlarmActive || m_bNewsActive) && ++m_dwPtyBlinkCount >= kBlinkTicks) {
            m_dwPtyBlinkCount = 0;
            g_dwPtyBlinkPhase ^= 1;
            char name[9] = {};
            const int code = m_Link.pfnGetPtyName(name, 8, nullptr);
            if (code == PTY_ALARM || code == PTY_NEWS) {
                if (g_dwPtyBlinkPhase)
                    Widen(name, 8, m_Display.szPtyName);
                else
                    m_Display.szPtyName[0] = 0;
            }
            bChanged = true;
        }

        // Seek and auto-store move the tuner, so nothing is read while they run. A scan is let
        // through, so that its stations can show their data while they play.
        const DWORD dwRunning = m_pRadioMan ? m_pRadioMan->GetRunning() : RADIO_RUN_NONE;
        if (dwRunning != RADIO_RUN_NONE && dwRunning != RADIO_RUN_SCAN) return;

        T_RDS_FUNC_CONFIG cfg;
        ReadConfig(cfg);
        CheckPs();
        CheckRt();
        // The |= operator does not short-circuit, so each check below runs even when bChanged is
        // already true.
        bChanged |= CheckTp(cfg, bStartTpSeek);
        if (!bStartTpSeek) {
            bChanged |= CheckTa(cfg);
            bChanged |= CheckPty(cfg);
            bChanged |= CheckMs();
            bChanged |= m_bFlagsChanged != FALSE;
            m_bFlagsChanged = FALSE;
            if (bChanged && m_pScreen) m_pScreen->ShowRdsFlags(m_Display);
        }
    }
    // Outside the lock: a starting seek stops this poller from its own thread.
    if (bStartTpSeek && m_pRadioMan && !m_pRadioMan->StartSeek(1, SEEK_MODE_TP, 0)) {
        // StartSeek gave 0, for instance because it stopped another operation instead. Counting
        // was switched off when the rule acted, so it has to be restarted here.
        RestartTpLossCounting();
    }
}

bool CRdsProc::CheckPs() {
    if (!m_Link.pfnCheckNewPsReady()) return false;
    // The stored text is replaced even when the read fails, and then becomes empty, but the screen
    // is told only about a valid one.
    m_Display.bPsValid = FALSE;
    char buf[9] = {};
    if (m_Link.pfnGetPs(buf, 8)) m_Display.bPsValid = TRUE;
    Widen(buf, 8, m_Display.szPs);
    if (m_Display.bPsValid && m_pScreen) m_pScreen->ShowStationName(m_Display.szPs);
    return true;
}

bool CRdsProc::CheckRt() {
    if (!m_Link.pfnCheckNewRtReady()) return false;
    m_Display.bRtValid = FALSE;
    char buf[65] = {};
    if (m_Link.pfnGetRt(buf, 64)) m_Display.bRtValid = TRUE;
    Widen(buf, 64, m_Display.szRt);
    if (m_Display.bRtValid && m_pScreen) m_pScreen->ShowRadioText(m_Display.szRt);
    return true;
}

bool CRdsProc::CheckTp(const T_RDS_FUNC_CONFIG& cfg, bool& bStartTpSeek) {
    bool bChanged = false;
    BYTE tp = 0;
    if (!m_Link.pfnGetTp(&tp)) tp = 0;
    tp = tp ? 1 : 0;
    if (cfg.bEonOn) {
        BYTE ta = 0;
        // With EON on, an active TA counts as TP even if the TP flag itself is 0.
        if (m_Link.pfnGetTa(&ta, nullptr) && ta) tp = 1;
    }
    if (tp != m_byTpState) {
        m_byTpState = tp;
        m_Display.bTpShown = tp;
        bChanged = true;
        if (tp && m_pScreen) m_pScreen->ShowTpLost(FALSE);
    }
    if (tp == 1) {
        m_bTpLossCounting = TRUE;
        m_dwTpLossCount = 0;
    } else if (m_bTpLossCounting && ++m_dwTpLossCount > RDS_TP_LOSS_POLLS) {
        // Reached on poll RDS_TP_LOSS_POLLS + 1 without TP. If the rule acts, counting stays off
        // until TP returns or the station is started again, so the warning is not repeated. If it
        // does not act, a full new count begins.
        m_bTpLossCounting = FALSE;
        m_dwTpLossCount = 0;
        if (!TpLossRule(cfg, bStartTpSeek)) {
            m_bTpLossCounting = TRUE;
            m_dwTpLossCount = 0;
        }
    }
    return bChanged;
}

// TRUE when the rule acted (a warning, or a TP seek asked for).
bool CRdsProc::TpLossRule(const T_RDS_FUNC_CONFIG& cfg, bool& bStartTpSeek) {
    const DWORD dwRunning = m_pRadioMan ? m_pRadioMan->GetRunning() : RADIO_RUN_NONE;
    const bool bOverlay = m_pScreen && m_pScreen->IsOverlayShown();
    if (!cfg.bTaOn || dwRunning == RADIO_RUN_SCAN || bOverlay || m_bAlarmActive || m_bNewsActive)
        return false;
    if (!cfg.bTaModeTpSeek) {
        if (m_pScreen) m_pScreen->ShowTpLost(TRUE);
        PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
        Sleep(100);
        PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
        return true;
    }
    if (!m_pRadioMan) return false;
    // Only a request: OnTimer starts the seek after releasing m_Lock, which the stopping or
    // starting worker may need.
    bStartTpSeek = true;
    return true;
}

bool CRdsProc::CheckTa(const T_RDS_FUNC_CONFIG& cfg) {
    bool bChanged = false;
    BYTE tp = 0, ta = 0, quality = 0;
    if (!m_Link.pfnGetTp(&tp)) tp = 0;
    if (!m_Link.pfnGetTa(&ta, &quality)) ta = quality = 0;
    tp = tp ? 1 : 0;
    ta = (tp && ta) ? 1 : 0;
    if (ta != m_byTaState) {
        m_bTaRising = ta;
        m_byTaState = ta;
        m_Display.bTaShown = ta;
        bChanged = true;
    }
    if (tp && ta && cfg.bTaOn) {
        // An interruption begins only on the poll that sees TA switch on. If quality or a hold-off
        // forbids it then, m_bTaRising is cleared below and this TA is not tried again until it
        // has gone off and come back.
        if (!AnyActive() && m_bTaRising && quality >= RDS_MIN_QUALITY && m_dwStartHoldOff == 0 &&
            m_dwTaHoldOff == 0)
            TaStart();
    } else if (m_bTaActive) {
        TaEnd();
    }
    m_bTaRising = FALSE;
    return bChanged;
}

bool CRdsProc::CheckPty(const T_RDS_FUNC_CONFIG& cfg) {
    char name[9] = {};
    BYTE quality = 0;
    const int code = m_Link.pfnGetPtyName(name, 8, &quality);
    // An unusable code changes nothing, so an open alarm or news interruption simply continues.
    if (code < 0 || code > PTY_ALARM) return false;
    bool bChanged = false;
    if (code != m_Display.byPty) {
        m_Display.byPty = static_cast<BYTE>(code);
        Widen(name, 8, m_Display.szPtyName);
        m_bNewsRising = code == PTY_NEWS;
        bChanged = true;
    }
    if (code == PTY_ALARM) {
        // Unlike TA and news, an alarm needs no fresh change: it is tried on each poll while the
        // code lasts, so one held back by quality or a hold-off can still begin later.
        if (!AnyActive() && quality >= RDS_MIN_QUALITY && m_dwStartHoldOff == 0 &&
            m_dwAlarmHoldOff == 0)
            AlarmStart();
    } else if (m_bAlarmActive) {
        AlarmEnd();
    }
    if (code == PTY_NEWS && cfg.bNewsOn) {
        if (!AnyActive() && m_bNewsRising && quality >= RDS_MIN_QUALITY && m_dwStartHoldOff == 0 &&
            m_dwNewsHoldOff == 0)
            NewsStart();
    } else if (m_bNewsActive) {
        NewsEnd();
    }
    m_bNewsRising = FALSE;
    return bChanged;
}

bool CRdsProc::CheckMs() {
    BYTE ms = 0;
    // 1 for a non-zero flag, 2 for zero, 0 when the library has no answer.
    const DWORD state = m_Link.pfnGetMS(&ms) ? (ms ? 1 : 2) : 0;
    if (state == m_Display.dwMs) return false;
    m_Display.dwMs = state;
    return true;
}

void CRdsProc::TaStart() {
    if (m_Link.pfnCheckEonTaActive()) m_Display.bEonTa = TRUE;
    m_bTaActive = TRUE;
    m_dwTaBlinkCount = 0;
    NotifyRdsEvent(TRUE);
}

void CRdsProc::TaEnd() {
    m_bFlagsChanged = TRUE;  // the flags it restores are shown at the next poll
    // Remembered from TaStart, so the EON switch is undone only when one was active.
    if (m_Display.bEonTa) {
        m_Display.bEonTa = FALSE;
        m_Link.pfnQuitEonTa();
    }
    m_Display.bTaShown = m_byTaState;
    m_Display.bTpShown = m_byTpState;
    m_dwTaHoldOff = RDS_EVENT_HOLDOFF_MS;
    m_bTaActive = FALSE;
    NotifyRdsEvent(FALSE);
}

void CRdsProc::AlarmStart() {
    m_bAlarmActive = TRUE;
    m_dwPtyBlinkCount = 0;
    NotifyRdsEvent(TRUE);
}

void CRdsProc::AlarmEnd() {
    m_bFlagsChanged = TRUE;  // the flags it restores are shown at the next poll
    m_dwAlarmHoldOff = RDS_EVENT_HOLDOFF_MS;
    m_bAlarmActive = FALSE;
    // Blinking may have left the name blank. With the code at 0, the next poll sees any non-zero
    // code as a change and writes the name again.
    m_Display.byPty = 0;
    NotifyRdsEvent(FALSE);
}

void CRdsProc::NewsStart() {
    m_bNewsActive = TRUE;
    m_dwPtyBlinkCount = 0;
    NotifyRdsEvent(TRUE);
}

void CRdsProc::NewsEnd() {
    m_bFlagsChanged = TRUE;  // the flags it restores are shown at the next poll
    // Clearing byPty below makes a news code still being sent look new at the next poll; this
    // hold-off keeps it from reopening the interruption just ended.
    m_dwNewsHoldOff = RDS_EVENT_HOLDOFF_MS;
    m_bNewsActive = FALSE;
    m_Display.byPty = 0;
    NotifyRdsEvent(FALSE);
}
