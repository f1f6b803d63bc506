/*
 * Tunes the radio by itself on worker threads. A Start call stops the operation in progress, or
 * records direction and mode in members, sets m_dwRunning and creates the worker. The worker loops
 * on GetSeekOK, has CheckStation judge the stations found and posts results to the frame window;
 * at its end it marks the radio idle. Stopping sets two events and waits for the thread.
 * CreateEvents must come first, because the worker loops do not run without the kill event.
 * CRdsProc takes FreqMemLock while holding its own lock, so m_RdsProc is called here only with
 * FreqMemLock released.
 */
#include "CRadioMan.h"

#include <cstring>
#include <functional>

#include "CRdsProc.h"
#include "FreqMem.h"
#include "Tunerlink.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/handles.h"
#include "ce/sync.h"
#include "ce/thread.h"
#include "ce/winuser.h"

namespace {

constexpr DWORD kLoopWaitMs = 50;
constexpr DWORD kScanDwellMs = 8000;

// Rows 0 to 2 are the seek texts for TP, PTY and normal mode, row 3 is scan, row 4 auto-store; the
// column is the language index. StatusText uses these positions as literal numbers, so rows cannot
// be moved alone.
constexpr const WCHAR* kStatus[5][4] = {
    {u"TP SEEKING", u"TP SEEKING", u"ПОИСК TP", u"BUSCANDO TP"},
    {u"PTY SEEKING", u"PTY SEEKING", u"ПОИСК PTY", u"BUSCANDO PTY"},
    {u"SEEKING", u"탐색중", u"Поиск", u"BUSCANDO"},
    {u"SCANNING", u"스캔중", u"СКАНИРОВАНИЕ", u"ESCANEO"},
    {u"BSM", u"방송검색중", u"BSM", u"BSM"},
};

}  // namespace

std::recursive_mutex& FreqMemLock() {
    static std::recursive_mutex lock;
    return lock;
}

CRadioMan::CRadioMan(CFreqMem& freqMem, CRdsProc& rdsProc)
    : m_FreqMem(freqMem), m_RdsProc(rdsProc) {}

CRadioMan::~CRadioMan() {
    // A worker still running uses the events and both memories: set the events and wait
    // for it however long it takes, and only then close anything.
    for (HANDLE* ph : {&m_hThrdSeek, &m_hThrdScan, &m_hThrdAutoSave}) {
        if (!*ph) continue;
        for (;;) {
            // A worker's wait may already have used up a signal, so each 5-second round sets both
            // events again until the thread has ended.
            if (m_hEventKillThrdSeek) SetEvent(m_hEventKillThrdSeek);
            if (m_hEventCancelSeekLoop) SetEvent(m_hEventCancelSeekLoop);
            if (WaitForSingleObject(*ph, RADIO_STOP_WAIT_MS) == WAIT_OBJECT_0) break;
            NKDbgPrintfW(u"Warning: CRadioMan: a worker is still running, waiting on\r\n");
        }
        CloseHandle(*ph);
        *ph = nullptr;
    }
    if (m_hEventKillThrdSeek) CloseHandle(m_hEventKillThrdSeek);
    if (m_hEventCancelSeekLoop) CloseHandle(m_hEventCancelSeekLoop);
}

// Can be called again after a failure, as only a missing event is created. Both are auto-reset:
// one SetEvent releases one wait and is then gone.
BOOL CRadioMan::CreateEvents() {
    if (!m_hEventKillThrdSeek) {
        m_hEventKillThrdSeek = CreateEventW(nullptr, FALSE, FALSE, RADIO_KILL_THRD);
        if (!m_hEventKillThrdSeek)
            NKDbgPrintfW(u"ERROR: Can't CreateEvent CRadioMan::m_hEventKillThrdSeek!\r\n");
    }
    if (!m_hEventCancelSeekLoop) {
        m_hEventCancelSeekLoop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_hEventCancelSeekLoop)
            NKDbgPrintfW(u"ERROR: Can't CreateEvent CRadioMan::m_hEventCancelSeekLoop!\r\n");
    }
    return m_hEventKillThrdSeek && m_hEventCancelSeekLoop;
}

const WCHAR* CRadioMan::StatusText(DWORD dwRunning, DWORD dwMode, DWORD dwLang) {
    if (dwLang > 3) dwLang = 0;
    switch (dwRunning) {
        case RADIO_RUN_SEEK:
            // Only the seek text depends on the mode. Example: a PTY seek with dwLang 7 has its
            // language set to 0 above and gives kStatus[1][0], "PTY SEEKING".
            return kStatus[dwMode == SEEK_MODE_TP ? 0 : dwMode == SEEK_MODE_PTY ? 1 : 2][dwLang];
        case RADIO_RUN_SCAN:
            return kStatus[3][dwLang];
        case RADIO_RUN_AUTOSTORE:
            return kStatus[4][dwLang];
        default:
            return u" ";
    }
}

const WCHAR* CRadioMan::GetStatusText(DWORD dwLang) const {
    return StatusText(m_dwRunning.load(), m_dwMode, dwLang);
}

void CRadioMan::Post(WPARAM what, LPARAM value) {
    // The handle is loaded once, so the test and the call use the same window. Posting does not
    // wait for the frame, so a worker cannot hang on a user-interface thread that is itself
    // waiting in StopSeek.
    if (HWND h = m_hWndFrame.load()) PostMessageW(h, UM_RADIOMAN_SHOW, what, value);
}

// A worker that ended by itself leaves its handle; it is closed before the next start.
void CRadioMan::ReapFinished() {
    for (HANDLE* ph : {&m_hThrdSeek, &m_hThrdScan, &m_hThrdAutoSave}) {
        // A worker marks the radio idle shortly before its thread returns, so the handle may not
        // be signalled yet; the wait bridges that gap.
        if (*ph && WaitForSingleObject(*ph, RADIO_STOP_WAIT_MS) == WAIT_OBJECT_0) {
            CloseHandle(*ph);
            *ph = nullptr;
        }
    }
}

int CRadioMan::StartThread(DWORD dwRunning, DWORD (*pfn)(LPVOID), HANDLE& hThread,
                           const WCHAR* pszFailLine) {
    ReapFinished();
    if (hThread) return 0;  // an earlier worker never ended: nothing new on top of it
    // Set before the thread exists: a short-lived worker could already have stored idle, and
    // setting it afterwards would leave the radio marked busy.
    m_dwRunning = dwRunning;
    // The status goes out before the worker exists, so its own end notice comes after it.
    Post(RMS_STATUS, LPARAM(dwRunning | m_dwMode << 8));
    hThread = CreateThread(nullptr, 0, pfn, this, 0, nullptr);
    if (!hThread) {
        NKDbgPrintfW(pszFailLine);
        m_dwRunning = RADIO_RUN_NONE;  // or every later start would only stop
        Post(RMS_STATUS, RADIO_RUN_NONE);
        return 0;
    }
    return 1;
}

// Works as a toggle: while anything runs, the call stops it and returns 0 without starting the new
// seek. A PTY seek accepts codes 0 to 31; others are refused before any member changes.
int CRadioMan::StartSeek(DWORD dwUp, DWORD dwMode, DWORD dwPty) {
    if (m_dwRunning != RADIO_RUN_NONE) {
        StopRunning(FALSE);
        return 0;
    }
    if (dwMode == SEEK_MODE_PTY && dwPty >= 32) return 0;
    m_dwDirection = dwUp ? 1 : 0;
    m_dwMode = dwMode;
    if (dwMode == SEEK_MODE_PTY) m_dwPty = dwPty;
    return StartThread(RADIO_RUN_SEEK, ThrdSeek, m_hThrdSeek,
                       u"YulTunerlink::Eorr_Cant't CrateThread ThrdSeek!! \r\n");
}

int CRadioMan::StartScan(DWORD dwUp) {
    if (m_dwRunning != RADIO_RUN_NONE) {
        StopRunning(FALSE);
        return 0;
    }
    // CheckStation passes m_dwMode to the acceptance rules, so a mode left by an earlier PTY or TP
    // seek must not carry over into the scan.
    m_dwMode = SEEK_MODE_NORMAL;
    m_dwDirection = dwUp ? 1 : 0;
    return StartThread(RADIO_RUN_SCAN, ThrdScan, m_hThrdScan,
                       u"YulTunerlink::Eorr_Cant't CrateThread ThrdAutoSave!! \r\n");
}

int CRadioMan::StartAutoStore() {
    if (m_dwRunning != RADIO_RUN_NONE) {
        StopRunning(FALSE);
        return 0;
    }
    m_dwDirection = 1;
    m_dwMode = SEEK_MODE_NORMAL;
    return StartThread(RADIO_RUN_AUTOSTORE, ThrdAutoSave, m_hThrdAutoSave,
                       u"YulTunerlink::Eorr_Cant't CrateThread ThrdAutoSave!! \r\n");
}

int CRadioMan::StopRunning(BOOL bKeepTpSeek) {
    switch (m_dwRunning.load()) {
        case RADIO_RUN_SEEK:
            if (bKeepTpSeek && m_dwMode == SEEK_MODE_TP) return 0;
            StopSeek(m_hThrdSeek);
            return 1;
        case RADIO_RUN_SCAN:
            StopSeek(m_hThrdScan);
            return 1;
        case RADIO_RUN_AUTOSTORE:
            StopSeek(m_hThrdAutoSave);
            return 1;
        default:
            m_dwRunning = RADIO_RUN_NONE;
            return 0;
    }
}

int CRadioMan::StopSeek(HANDLE& hThread) {
    int result = 1;
    // The kill event goes first: a worker in the station check wakes on the cancel event, returns
    // to the top of its loop and must find the kill event set there. Never call this from a
    // worker, which would wait for itself.
    if (m_hEventKillThrdSeek) SetEvent(m_hEventKillThrdSeek);
    if (m_hEventCancelSeekLoop) SetEvent(m_hEventCancelSeekLoop);
    if (hThread) {
        if (WaitForSingleObject(hThread, RADIO_STOP_WAIT_MS) != WAIT_OBJECT_0) {
            NKDbgPrintfW(u"ERROR: CMainFrm::StopSeek: Can't kill the ThrdSeek!\r\n");
            result = 0;
        } else {
            CloseHandle(hThread);
            hThread = nullptr;
        }
        // A worker that did not end keeps its handle (and the events stay set for it), so
        // the next stop, start or the destructor waits for it again instead of freeing
        // what it still uses.
    }
    // A worker may end on the kill event alone, leaving the cancel event set. Both are cleared
    // once the thread is gone, or the next worker would be cut off by an old signal.
    if (result) {
        if (m_hEventKillThrdSeek) ResetEvent(m_hEventKillThrdSeek);
        if (m_hEventCancelSeekLoop) ResetEvent(m_hEventCancelSeekLoop);
    }
    return result;
}

BOOL CRadioMan::WaitCancel(DWORD dwMs) {
    // Without the event the full time is slept, so the station check keeps its timing but cannot
    // be cut short.
    if (!m_hEventCancelSeekLoop) {
        Sleep(dwMs);
        return FALSE;
    }
    return WaitForSingleObject(m_hEventCancelSeekLoop, dwMs) == WAIT_OBJECT_0;
}

// One 50 ms turn of a worker's loop: TRUE when it must end (kill event set or missing).
BOOL CRadioMan::KillSet() {
    if (!m_hEventKillThrdSeek) return TRUE;
    // A successful wait also resets the event, so TRUE comes once per stop and the caller has to
    // leave its loop on it.
    return WaitForSingleObject(m_hEventKillThrdSeek, kLoopWaitMs) == WAIT_OBJECT_0;
}

namespace {

// The station check's questions go to the RDS library; its waits end on the cancel event.
class LibraryProbe : public IStationProbe {
public:
    explicit LibraryProbe(std::function<bool(DWORD)> waitCancel) : m_wait(std::move(waitCancel)) {}
    BOOL GetConfig(T_RDS_FUNC_CONFIG* pCfg) override { return Tunerlink_Datacast_GetConfig(pCfg); }
    BOOL GetFastTp(BYTE* pTp) override { return Tunerlink_Datacast_GetFastTp(pTp); }
    BOOL GetFastPty(BYTE* pPty) override { return Tunerlink_Datacast_GetFastPty(pPty); }
    BOOL GetFastPi(WORD* pPi) override { return Tunerlink_Datacast_GetFastPi(pPi); }
    bool WaitCancel(DWORD dwMs) override { return m_wait(dwMs); }

private:
    std::function<bool(DWORD)> m_wait;
};

}  // namespace

int CRadioMan::CheckStation(WORD* pPi) {
    T_STATION_CHECK in{};
    {
        // The lock covers only these two reads, because the check itself can wait and would
        // otherwise keep the display thread out.
        std::lock_guard g(FreqMemLock());
        in.bFmBand = m_FreqMem.IsFm();
        in.bRdsOn = m_FreqMem.GetRdsOption() != 0;
    }
    in.dwMode = m_dwMode;
    in.dwWantedPty = m_dwPty;
    LibraryProbe probe([this](DWORD ms) { return WaitCancel(ms) != FALSE; });
    return ::CheckStation(in, probe, pPi);
}

DWORD CRadioMan::ThrdSeek(LPVOID pParam) {
    static_cast<CRadioMan*>(pParam)->RunSeek();
    return 0;
}
DWORD CRadioMan::ThrdScan(LPVOID pParam) {
    static_cast<CRadioMan*>(pParam)->RunScan();
    return 0;
}
DWORD CRadioMan::ThrdAutoSave(LPVOID pParam) {
    static_cast<CRadioMan*>(pParam)->RunAutoSave();
    return 0;
}

// Shows a stop of the seek and makes it the current frequency (its network released).
void CRadioMan::ShowFreq(DWORD dwFreq) {
    {
        std::lock_guard g(FreqMemLock());
        m_FreqMem.SetFreq(dwFreq);
    }
    Post(RMS_FREQ, LPARAM(dwFreq));
}

// Step 1 of seek and scan; returns the frequency the seek starts from.
DWORD CRadioMan::BeginSeek() {
    DWORD dwFreq = 0, dwStep = 0;
    {
        // All of this is taken before the seek changes the current frequency; EndSeek makes the
        // matching LoadPresetNetwork call.
        std::lock_guard g(FreqMemLock());
        dwFreq = m_FreqMem.GetFreq();
        dwStep = m_FreqMem.GetCurStep();
        m_FreqMem.SavePresetNetwork();
    }
    // Stopping comes before clearing, so that no later poll can fill the display again with the
    // old station's data.
    m_RdsProc.Stop();
    m_RdsProc.ClearDisplay();
    Post(RMS_CLEAR_RDS, 0);
    Tunerlink_SeekStart(m_dwDirection, dwStep);
    Post(RMS_PRESET_HIGHLIGHT, 0);
    return dwFreq;
}

// Step 3 of seek and scan.
void CRadioMan::EndSeek(DWORD dwFreq, BOOL bShowFreq) {
    DWORD dwPreset = 0;
    {
        std::lock_guard g(FreqMemLock());
        m_FreqMem.SetFreq(dwFreq);
        dwPreset = m_FreqMem.MatchPreset();
    }
    if (bShowFreq) Post(RMS_FREQ, LPARAM(dwFreq));
    Post(RMS_PRESET_HIGHLIGHT, LPARAM(dwPreset));
    m_RdsProc.Stop();
    {
        std::lock_guard g(FreqMemLock());
        m_FreqMem.LoadPresetNetwork();
    }
    m_RdsProc.Start(dwFreq, 0);
    // Idle is stored before the notice is posted, so a frame that calls GetRunning on that message
    // no longer sees the finished operation.
    m_dwRunning = RADIO_RUN_NONE;
    Post(RMS_STATUS, RADIO_RUN_NONE);
}

void CRadioMan::RunSeek() {
    const DWORD dwStart = BeginSeek();
    DWORD dwFreq = dwStart;
    while (m_hEventKillThrdSeek) {
        if (KillSet()) {
            // Cut off: the radio stays where the tuner stands (the last stop when the
            // chip cannot say).
            Tunerlink_SeekCancel(&dwFreq);
            Tunerlink_SetFreq(dwFreq);
            break;
        }
        const _SEEK_RESULT r = GetSeekOK(&dwFreq, nullptr);
        ShowFreq(dwFreq);
        if (r == SEEK_RESULT_NONE) {
            Tunerlink_SeekContinue();
            continue;
        }
        if (r == SEEK_RESULT_BAND_EDGE) {
            // Only a PTY seek gives up at the band edge, or below on a rejected FOUND_CYCLE
            // station. Normal and TP seeks go on until a station is accepted or they are stopped.
            if (m_dwMode == SEEK_MODE_PTY) {
                Tunerlink_SeekStop();
                Post(RMS_NOT_FOUND, 0);
                break;
            }
            Tunerlink_SeekContinue();
            continue;
        }
        if (r != SEEK_RESULT_FOUND && r != SEEK_RESULT_FOUND_CYCLE) {
            Tunerlink_SeekContinue();
            continue;
        }
        // Decoding runs just for the check, which asks for the station's RDS data, and stops
        // before the tuner moves on.
        m_RdsProc.Start(dwFreq, 1);
        const int check = CheckStation(nullptr);
        m_RdsProc.Stop();
        // The cancelled wait used up only the cancel event. KillSet at the top then takes the kill
        // event and ends the seek through its normal branch.
        if (check == STATION_CANCELLED) continue;
        if (check == STATION_ACCEPT) {
            Tunerlink_SeekStop();
            break;
        }
        if (m_dwMode == SEEK_MODE_PTY && r == SEEK_RESULT_FOUND_CYCLE) {
            Tunerlink_SeekStop();
            Post(RMS_NOT_FOUND, 0);
            break;
        }
        Tunerlink_SeekContinue();
    }
    if (!m_hEventKillThrdSeek) {
        // No kill event: the loop never ran; leave the tuner where the seek began.
        DWORD dwAt = 0;
        Tunerlink_SeekCancel(&dwAt);
        dwFreq = dwStart;
        Tunerlink_SetFreq(dwFreq);
    }
    EndSeek(dwFreq, TRUE);
}

void CRadioMan::RunScan() {
    DWORD dwStart = BeginSeek();
    DWORD dwFreq = dwStart;
    DWORD dwStep = 0;
    {
        std::lock_guard g(FreqMemLock());
        dwStep = m_FreqMem.GetCurStep();
    }
    BOOL bReturned = FALSE;  // cut off while seeking: the stop is shown once more
    while (m_hEventKillThrdSeek) {
        if (KillSet()) {
            Tunerlink_SeekCancel(&dwFreq);
            Tunerlink_SetFreq(dwFreq);
            bReturned = TRUE;
            break;
        }
        const _SEEK_RESULT r = GetSeekOK(&dwFreq, nullptr);
        ShowFreq(dwFreq);
        // The band edge counts as a turn without a station, so a scan keeps going round until it
        // is stopped.
        if (r != SEEK_RESULT_FOUND && r != SEEK_RESULT_FOUND_CYCLE) {
            Tunerlink_SeekContinue();
            continue;
        }
        m_RdsProc.Start(dwFreq, 1);
        const int check = CheckStation(nullptr);
        m_RdsProc.Stop();
        if (check == STATION_CANCELLED) continue;
        if (check == STATION_REJECT) {
            Tunerlink_SeekContinue();
            continue;
        }
        Tunerlink_SeekStop();
        DWORD dwPreset = 0;
        {
            std::lock_guard g(FreqMemLock());
            m_FreqMem.SetFreq(dwFreq);
            dwPreset = m_FreqMem.MatchPreset();
        }
        Post(RMS_PRESET_HIGHLIGHT, LPARAM(dwPreset));
        m_RdsProc.Start(dwFreq, 1);
        // The dwell waits on the kill event, so a stop takes effect at once and not after 8
        // seconds. bReturned stays FALSE, as ShowFreq has already posted this frequency.
        if (!m_hEventKillThrdSeek ||
            WaitForSingleObject(m_hEventKillThrdSeek, kScanDwellMs) == WAIT_OBJECT_0) {
            // Stopped while playing a station: the radio stays on it.
            break;
        }
        m_RdsProc.Stop();
        m_RdsProc.ClearDisplay();
        Post(RMS_CLEAR_RDS, 0);
        dwStart = dwFreq;
        Tunerlink_SeekStart(m_dwDirection, dwStep);
        Post(RMS_PRESET_HIGHLIGHT, 0);
    }
    // Without the kill event the loop never ran and dwFreq still equals dwStart, so the tuner is
    // put back where the scan began.
    if (!m_hEventKillThrdSeek && dwFreq == dwStart) {
        DWORD dwAt = 0;
        Tunerlink_SeekCancel(&dwAt);
        Tunerlink_SetFreq(dwFreq);
        bReturned = TRUE;
    }
    // The scan's stops were shown as they came; only a return is shown again.
    EndSeek(dwFreq, bReturned);
}

void CRadioMan::RunAutoSave() {
    T_RDS_FUNC_CONFIG cfg;
    std::memset(&cfg, 0, sizeof cfg);
    // After a failed read anything half filled is cleared, so the AF option given to
    // AutoStoreInsert counts as off.
    if (!Tunerlink_Datacast_GetConfig(&cfg)) std::memset(&cfg, 0, sizeof cfg);
    m_RdsProc.Stop();
    m_RdsProc.ClearDisplay();
    Post(RMS_CLEAR_RDS, 0);
    // Sound stays off until SetMute(0) at the end. There is no early return in between, and one
    // added later would have to unmute first.
    Tunerlink_SetMute(1);
    DWORD dwMax = 0, dwStep = 0;
    {
        std::lock_guard g(FreqMemLock());
        dwMax = m_FreqMem.GetCurMax();
        dwStep = m_FreqMem.GetCurStep();
    }
    Tunerlink_SetFreq(dwMax);
    {
        std::lock_guard g(FreqMemLock());
        // From here the old presets are gone: after an early stop the band keeps whatever the
        // sweep has stored so far.
        m_FreqMem.ClearBandPresets();
    }
    Post(RMS_PRESET_HIGHLIGHT, 0);
    const DWORD dwUp = 1;
    Tunerlink_SeekStart(dwUp, dwStep);  // passes the band edge to the band minimum
    Post(RMS_BLANK_CAPTIONS, 0);
    Tunerlink_Datacast_ReleaseNetwork();
    Sleep(50);

    DWORD dwFreq = dwMax;
    while (m_hEventKillThrdSeek) {
        if (KillSet()) {
            // SeekStop is enough, with no question where the tuner stands, because the final
            // frequency is chosen from the presets below.
            Tunerlink_SeekStop();
            break;
        }
        BYTE byLevel = 0;
        const _SEEK_RESULT r = GetSeekOK(&dwFreq, &byLevel);
        ShowFreq(dwFreq);
        if (r == SEEK_RESULT_BAND_EDGE) {
            Tunerlink_SeekStop();
            break;
        }
        if (r != SEEK_RESULT_FOUND && r != SEEK_RESULT_FOUND_CYCLE) {
            Tunerlink_SeekContinue();
            continue;
        }
        m_RdsProc.Start(dwFreq, 1);
        WORD wPi = 0;
        const int check = CheckStation(&wPi);
        m_RdsProc.Stop();
        if (check == STATION_CANCELLED) continue;
        const bool bCycle = r == SEEK_RESULT_FOUND_CYCLE;
        // A FOUND_CYCLE station is still stored but closes the sweep. Otherwise the seek goes on
        // before the insert, so the tuner is already moving while the presets are updated.
        if (check == STATION_ACCEPT) {
            if (bCycle)
                Tunerlink_SeekStop();
            else
                Tunerlink_SeekContinue();
            {
                std::lock_guard g(FreqMemLock());
                m_FreqMem.AutoStoreInsert(dwFreq, byLevel, wPi, cfg.bAfOn);
            }
            if (bCycle) break;
            Post(RMS_PRESET_CAPTIONS, 0);
            continue;
        }
        if (bCycle) {
            Tunerlink_SeekStop();
            break;
        }
        Tunerlink_SeekContinue();
    }

    DWORD dwPreset = 0;
    {
        std::lock_guard g(FreqMemLock());
        // A frequency of 0 marks an empty preset. If the sweep stored nothing, the first preset
        // gives 0 and the radio goes to the bottom of the band.
        dwFreq = m_FreqMem.GetPreset(0);
        if (dwFreq == 0) dwFreq = m_FreqMem.GetCurMin();
    }
    Sleep(10);
    Tunerlink_SetFreq(dwFreq);
    {
        std::lock_guard g(FreqMemLock());
        m_FreqMem.SetFreq(dwFreq);
        dwPreset = m_FreqMem.MatchPreset();
    }
    Post(RMS_FREQ, LPARAM(dwFreq));
    Post(RMS_PRESET_CAPTIONS, 0);
    Post(RMS_PRESET_HIGHLIGHT, LPARAM(dwPreset));
    m_RdsProc.Start(dwFreq, 0);
    Tunerlink_SetMute(0);
    m_dwRunning = RADIO_RUN_NONE;
    Post(RMS_STATUS, RADIO_RUN_NONE);
}
