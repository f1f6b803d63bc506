/*
 * Decides how a tuner seek goes on, without driving the tuner. The result of each stop goes to
 * SeekStepOnResult; if that asks for a check, CheckStation judges the station and its verdict goes
 * to SeekStepOnCheck with the same result code. Nothing is remembered between calls, and all
 * waiting is done through the probe, which can also cancel the check.
 */
#include "SeekRules.h"

#include "ce/debug.h"

namespace {

// Ten tries, each followed by a 100 ms wait, give a station about one second to deliver its RDS
// data before it is rejected.
constexpr int kTries = 10;
constexpr DWORD kTryWaitMs = 100;

bool IsStation(DWORD r) {
    return r == SEEK_RESULT_FOUND || r == SEEK_RESULT_FOUND_CYCLE;
}

bool IsValidPi(WORD pi) {
    return pi != 0 && pi != 0xFFFF;
}

// A failed read means no data yet, so it waits and retries; the first flag that arrives decides.
int CheckTp(IStationProbe& probe) {
    for (int i = 0; i < kTries; ++i) {
        BYTE tp = 0;
        if (probe.GetFastTp(&tp)) {
            if (!tp) return STATION_REJECT;
            NKDbgPrintfW(u"TP SEEK OK! i=%d", i);
            return STATION_ACCEPT;
        }
        if (probe.WaitCancel(kTryWaitMs)) return STATION_CANCELLED;
    }
    return STATION_REJECT;
}

int CheckPty(IStationProbe& probe, DWORD dwWanted) {
    // PTY is a five-bit code, so a value above 31 can match no station and is rejected without
    // waiting.
    if (dwWanted > 31) return STATION_REJECT;
    for (int i = 0; i < kTries; ++i) {
        BYTE pty = 0;
        if (probe.GetFastPty(&pty)) {
            if (pty != dwWanted) return STATION_REJECT;
            NKDbgPrintfW(u"PTY SEEK OK! i=%d\r\n", i);
            return STATION_ACCEPT;
        }
        if (probe.WaitCancel(kTryWaitMs)) return STATION_CANCELLED;
    }
    return STATION_REJECT;
}

// Traffic announcements on: a valid PI together with the TP flag.
int CheckTaStation(IStationProbe& probe, WORD* pPi) {
    for (int i = 0; i < kTries; ++i) {
        WORD pi = 0;
        BYTE tp = 0;
        const BOOL bPi = probe.GetFastPi(&pi);
        const BOOL bTp = probe.GetFastTp(&tp);
        // Both reads must succeed in the same try; one alone leads to another wait.
        if (bPi && bTp) {
            if (!IsValidPi(pi)) return STATION_REJECT;
            if (pPi) *pPi = pi;
            if (!tp) return STATION_REJECT;
            NKDbgPrintfW(u"TP SEEK OK! i=%d\r\n", i);
            return STATION_ACCEPT;
        }
        if (probe.WaitCancel(kTryWaitMs)) return STATION_CANCELLED;
    }
    return STATION_REJECT;
}

// Alternative frequencies on: any valid PI.
int CheckAfStation(IStationProbe& probe, WORD* pPi) {
    for (int i = 0; i < kTries; ++i) {
        WORD pi = 0;
        if (probe.GetFastPi(&pi)) {
            if (!IsValidPi(pi)) return STATION_REJECT;
            if (pPi) *pPi = pi;
            NKDbgPrintfW(u"RDS SEEK OK! i=%d\r\n", i);
            return STATION_ACCEPT;
        }
        if (probe.WaitCancel(kTryWaitMs)) return STATION_CANCELLED;
    }
    return STATION_REJECT;
}

}  // namespace

SEEK_STEP SeekStepOnResult(DWORD dwRunning, DWORD dwMode, DWORD r) {
    if (IsStation(r)) return SEEK_STEP_CHECK;
    if (r != SEEK_RESULT_BAND_EDGE) return SEEK_STEP_CONTINUE;
    if (dwRunning == RADIO_RUN_AUTOSTORE) return SEEK_STEP_STOP_END;
    if (dwRunning == RADIO_RUN_SEEK && dwMode == SEEK_MODE_PTY) return SEEK_STEP_NOT_FOUND;
    return SEEK_STEP_CONTINUE;
}

// A cycle result ends auto-store and a PTY seek whatever the verdict: auto-store gives
// SEEK_STEP_RANK_END for an accepted station and SEEK_STEP_STOP_END for a rejected one.
SEEK_STEP SeekStepOnCheck(DWORD dwRunning, DWORD dwMode, DWORD r, int nCheck) {
    if (nCheck == STATION_CANCELLED) return SEEK_STEP_NEXT_TURN;
    const bool accepted = nCheck == STATION_ACCEPT;
    const bool cycle = r == SEEK_RESULT_FOUND_CYCLE;
    switch (dwRunning) {
        case RADIO_RUN_SCAN:
            return accepted ? SEEK_STEP_DWELL : SEEK_STEP_CONTINUE;
        case RADIO_RUN_AUTOSTORE:
            if (accepted) return cycle ? SEEK_STEP_RANK_END : SEEK_STEP_RANK_CONTINUE;
            return cycle ? SEEK_STEP_STOP_END : SEEK_STEP_CONTINUE;
        default:
            if (accepted) return SEEK_STEP_STOP_END;
            return dwMode == SEEK_MODE_PTY && cycle ? SEEK_STEP_NOT_FOUND : SEEK_STEP_CONTINUE;
    }
}

// Outside FM, with RDS off or with an unreadable configuration, a station is accepted unchecked.
// The TP and PTY modes take precedence over the configuration, and TA over AF.
int CheckStation(const T_STATION_CHECK& in, IStationProbe& probe, WORD* pPi) {
    if (pPi) *pPi = 0;
    if (!in.bFmBand || !in.bRdsOn) return STATION_ACCEPT;
    if (in.dwMode == SEEK_MODE_TP) return CheckTp(probe);
    if (in.dwMode == SEEK_MODE_PTY) return CheckPty(probe, in.dwWantedPty);
    T_RDS_FUNC_CONFIG cfg{};
    if (!probe.GetConfig(&cfg)) return STATION_ACCEPT;
    if (cfg.bTaOn) return CheckTaStation(probe, pPi);
    if (cfg.bAfOn) return CheckAfStation(probe, pPi);
    return STATION_ACCEPT;
}
