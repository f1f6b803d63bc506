#pragma once
// CRadioMan: the radio's automatic tuning. Seek (find the next acceptable station and stay
// there), scan (play each acceptable station for 8 seconds, until stopped) and auto-store
// (sweep the band once and fill its six presets with the strongest stations), each on a
// worker thread of its own; at most one runs at a time.
//
// The workers never touch the screen: everything the screen must show is posted to the
// frame window as UM_RADIOMAN_SHOW (below), and the frame draws it on its own thread.
// The frequency memory is shared with the user-interface thread under FreqMemLock().
#include <atomic>
#include <mutex>

#include "SeekRules.h"
#include "ce/types.h"
#include "system/UnitProtocol.h"

class CFreqMem;
class CRdsProc;

// Display requests of the workers to the frame window: wParam is one of RMS_..., lParam its
// value.
inline constexpr UINT UM_RADIOMAN_SHOW = WM_USER + 200;
enum : WPARAM {
    RMS_FREQ = 1,              // lParam frequency: show it large, with its popup text
    RMS_CLEAR_RDS = 2,         // clear the shown RDS texts and flags
    RMS_PRESET_HIGHLIGHT = 3,  // lParam 0-6: the highlighted preset (0 none)
    RMS_PRESET_CAPTIONS = 4,   // draw all six preset captions again
    RMS_BLANK_CAPTIONS = 5,    // all six preset captions blank
    RMS_NOT_FOUND = 6,         // "Not Found!" in the programme-type list
    RMS_STATUS = 7,            // the status text changed: lParam running | mode << 8
};

// Running operations, seek modes and station-check results: SeekRules.h.
inline constexpr const WCHAR* RADIO_KILL_THRD = u"RADIO_KILL_THRD";
inline constexpr DWORD RADIO_STOP_WAIT_MS = 5000;

// The lock of the frequency memory: the workers change the current frequency and the
// presets while the user-interface thread reads them for display.
std::recursive_mutex& FreqMemLock();

class CRadioMan {
public:
    CRadioMan(CFreqMem& freqMem, CRdsProc& rdsProc);
    // Stops whatever runs and waits for it: nothing a worker uses is freed under it.
    ~CRadioMan();
    CRadioMan(const CRadioMan&) = delete;
    CRadioMan& operator=(const CRadioMan&) = delete;

    // Both events; called when the main screen is built. FALSE when one is missing.
    BOOL CreateEvents();
    // Where the workers' display requests go (the frame window).
    void SetFrameWnd(HWND hWnd) { m_hWndFrame.store(hWnd); }

    int StartSeek(DWORD dwUp, DWORD dwMode, DWORD dwPty);
    int StartScan(DWORD dwUp);
    int StartAutoStore();
    int StopRunning(BOOL bKeepTpSeek);
    int StopSeek(HANDLE& hThread);

    DWORD GetRunning() const { return m_dwRunning.load(); }
    DWORD GetMode() const { return m_dwMode; }
    // Status text of the running operation in language index 0-3 (" " when idle).
    static const WCHAR* StatusText(DWORD dwRunning, DWORD dwMode, DWORD dwLang);
    const WCHAR* GetStatusText(DWORD dwLang) const;

    // 1 accept, 0 reject, 8 cancelled; the station's PI in *pPi when it gave one.
    int CheckStation(WORD* pPi);

    HANDLE m_hThrdSeek = nullptr;
    HANDLE m_hThrdScan = nullptr;
    HANDLE m_hThrdAutoSave = nullptr;
    HANDLE m_hEventKillThrdSeek = nullptr;
    HANDLE m_hEventCancelSeekLoop = nullptr;

private:
    static DWORD ThrdSeek(LPVOID pParam);
    static DWORD ThrdScan(LPVOID pParam);
    static DWORD ThrdAutoSave(LPVOID pParam);
    void RunSeek();
    void RunScan();
    void RunAutoSave();

    int StartThread(DWORD dwRunning, DWORD (*pfn)(LPVOID), HANDLE& hThread,
                    const WCHAR* pszFailLine);
    void ReapFinished();
    BOOL WaitCancel(DWORD dwMs);
    BOOL KillSet();
    void Post(WPARAM what, LPARAM value);
    void ShowFreq(DWORD dwFreq);
    DWORD BeginSeek();
    void EndSeek(DWORD dwFreq, BOOL bShowFreq);

    CFreqMem& m_FreqMem;
    CRdsProc& m_RdsProc;
    std::atomic<HWND> m_hWndFrame{nullptr};

    DWORD m_dwDirection = 1;
    DWORD m_dwMode = SEEK_MODE_NORMAL;
    DWORD m_dwPty = 0;
    std::atomic<DWORD> m_dwRunning{RADIO_RUN_NONE};
};
