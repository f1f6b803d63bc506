#pragma once
// CRdsProc: the radio's RDS poller. Every 100 ms (the frame's timer 9) it asks the RDS
// library for a new station name and radio text and for the TP, TA, PTY and music/speech
// state, hands what changed to the main screen, and runs the traffic, news and alarm
// announcement rules, reported to the main menu with UM_RDS_EVENT. It polls on the
// user-interface thread; the seek threads only start and stop it, so its state has a lock.
#include <mutex>

#include "Tunerlink.h"
#include "ce/types.h"

class CFreqMem;
class CRadioMan;

// What the main screen shows of RDS; cleared as a whole by the screen's RDS clear.
struct T_RDS_DISPLAY {
    BOOL bPsValid;
    WCHAR szPs[9];
    BOOL bRtValid;
    WCHAR szRt[65];
    BYTE byPty;
    WCHAR szPtyName[9];
    BOOL bTpShown;
    BOOL bTaShown;
    DWORD dwMs;  // 0 not received, 1 music, 2 speech
    BOOL bEonTa;
};

// The screen side of the poller; every call comes on the user-interface thread.
class IRdsScreen {
public:
    virtual ~IRdsScreen() = default;
    virtual void ShowStationName(const WCHAR* pszPs) {}
    virtual void ShowRadioText(const WCHAR* pszRt) {}
    virtual void ShowRdsFlags(const T_RDS_DISPLAY& display) {}
    virtual void ShowTpLost(BOOL bOn) {}
    // The programme-type list, the RDS setup screen or the number pad is shown.
    virtual BOOL IsOverlayShown() { return FALSE; }
};

// The library calls of the poller, bound to Tunerlink's exports; tests script them.
struct T_RDS_POLL_LINK {
    int (*pfnRdsStart)(DWORD, int);
    int (*pfnRdsStop)();
    int (*pfnGetConfig)(T_RDS_FUNC_CONFIG*);
    int (*pfnGetConfigTaVolume)(BYTE*);
    int (*pfnCheckNewPsReady)();
    int (*pfnGetPs)(char*, BYTE);
    int (*pfnCheckNewRtReady)();
    int (*pfnGetRt)(char*, BYTE);
    int (*pfnGetTp)(BYTE*);
    int (*pfnGetTa)(BYTE*, BYTE*);
    int (*pfnGetPtyName)(char*, BYTE, BYTE*);
    int (*pfnGetMS)(BYTE*);
    int (*pfnCheckEonTaActive)();
    int (*pfnQuitEonTa)();
};
const T_RDS_POLL_LINK& TunerlinkRdsPollLink();

inline constexpr DWORD RDS_START_HOLDOFF_MS = 3000;
inline constexpr DWORD RDS_EVENT_HOLDOFF_MS = 60000;
inline constexpr BYTE RDS_MIN_QUALITY = 25;
inline constexpr BYTE RDS_MAX_TA_VOLUME = 30;
inline constexpr DWORD RDS_TP_LOSS_POLLS = 50;
inline constexpr BYTE PTY_NEWS = 1;
inline constexpr BYTE PTY_ALARM = 31;

class CRdsProc {
public:
    explicit CRdsProc(CFreqMem& freqMem, const T_RDS_POLL_LINK& link = TunerlinkRdsPollLink());

    void SetScreen(IRdsScreen* pScreen) { m_pScreen = pScreen; }
    void SetRadioMan(CRadioMan* pRadioMan) { m_pRadioMan = pRadioMan; }

    void Start(DWORD dwFreq, int nFlag);
    void Stop();
    void ClearDisplay();
    void RestartTpLossCounting();
    BOOL IsRdsServiceOn();
    void NotifyRdsEvent(BOOL bBegin);
    void OnTimer();
    // Ends a running announcement as its own end condition would; the frame calls it on
    // sleep, and the poll calls it when the band has left FM.
    void EndInterruption();

    T_RDS_DISPLAY GetDisplay() const;
    BOOL IsStopped() const;
    BOOL IsTaActive() const;
    BOOL IsAlarmActive() const;
    BOOL IsNewsActive() const;

private:
    BOOL RdsOn() const;
    BOOL IsFmBandNow() const;
    void ReadConfig(T_RDS_FUNC_CONFIG& cfg);
    BOOL AnyActive() const { return m_bTaActive || m_bAlarmActive || m_bNewsActive; }
    bool CheckPs();
    bool CheckRt();
    bool CheckTp(const T_RDS_FUNC_CONFIG& cfg, bool& bStartTpSeek);
    bool TpLossRule(const T_RDS_FUNC_CONFIG& cfg, bool& bStartTpSeek);
    bool CheckTa(const T_RDS_FUNC_CONFIG& cfg);
    bool CheckPty(const T_RDS_FUNC_CONFIG& cfg);
    bool CheckMs();
    void TaStart();
    void TaEnd();
    void AlarmStart();
    void AlarmEnd();
    void NewsStart();
    void NewsEnd();

    CFreqMem& m_FreqMem;
    const T_RDS_POLL_LINK& m_Link;
    IRdsScreen* m_pScreen = nullptr;
    CRadioMan* m_pRadioMan = nullptr;
    mutable std::recursive_mutex m_Lock;

    BOOL m_bStopped = TRUE;
    T_RDS_DISPLAY m_Display{};
    BYTE m_byTpState = 0, m_byTaState = 0;
    BOOL m_bTaRising = FALSE, m_bNewsRising = FALSE;
    BOOL m_bTpLossCounting = TRUE;
    DWORD m_dwTpLossCount = 0;
    BOOL m_bTaActive = FALSE, m_bAlarmActive = FALSE, m_bNewsActive = FALSE;
    BOOL m_bFlagsChanged = FALSE;  // an announcement ended outside a poll
    DWORD m_dwStartHoldOff = 0, m_dwTaHoldOff = 0, m_dwAlarmHoldOff = 0, m_dwNewsHoldOff = 0;
    DWORD m_dwTaBlinkCount = 0, m_dwPtyBlinkCount = 0;
};
