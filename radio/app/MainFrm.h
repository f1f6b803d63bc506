#pragma once
// CMainFrame: the radio's one top-level window, titled "ZAL_RADIO". It reads the factory
// settings, opens the tuner library, loads the frequency memory, builds the main screen and
// from then on receives the unit's messages, the workers' display requests and the timers.
#include <memory>

#include "CRadioMan.h"
#include "CRdsProc.h"
#include "FreqMem.h"
#include "Gui_NumberPad.h"
#include "Gui_Radio_Screen.h"
#include "Gui_Rds_Setup.h"
#include "RadioSettings.h"
#include "ce/afxwin.h"
#include "skinkit/SkinDraw.h"

// The registered "ZAL_SYSTEM_PROC" message of this process.
UINT RadioSystemProcMessage();

inline constexpr UINT RADIO_FRAME_RESOURCE = 128;
inline constexpr UINT_PTR RADIO_TIMER_START = 1;
inline constexpr UINT_PTR RADIO_TIMER_STEREO = 2;
inline constexpr UINT_PTR RADIO_TIMER_STEP_UP = 3;
inline constexpr UINT_PTR RADIO_TIMER_STEP_DOWN = 4;
inline constexpr UINT_PTR RADIO_TIMER_LONG_PRESS = 7;
inline constexpr UINT_PTR RADIO_TIMER_DRAG = 8;
inline constexpr UINT_PTR RADIO_TIMER_RDS = 9;

inline constexpr UINT RADIO_STEP_REPEAT_MS = 100;
inline constexpr UINT RADIO_LONG_PRESS_MS = 2000;
inline constexpr UINT RADIO_DRAG_TUNE_MS = 300;

// The tuning scale of the main screen (left and top inclusive) and the width it spans.
inline constexpr RECT RADIO_SCALE_RECT = {140, 298, 693, 382};

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    const T_RADIO_SETTINGS& Settings() const { return m_Settings; }
    DWORD GetPipMode() const { return m_dwPipMode; }
    BOOL IsActive() const { return m_bActive; }
    CRadioMan& RadioMan() { return *m_pRadioMan; }
    CFreqMem& FreqMem() { return m_FreqMem; }
    Gui_Radio_Screen& Screen() { return m_Screen; }
    Gui_Rds_Setup& RdsSetup() { return m_RdsSetup; }
    BOOL IsTestMode() const { return m_bTestMode; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnShowWindowMsg(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnAppActiveReport(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnAppCloseReq(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnSleep(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnRadioManShow(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnPhoneStartReport(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnLangChanged(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnStatusBarUpdate(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnRdsAfChanged(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnTunerDebug(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnHwKeySeek(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnSwcHwKey(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnSetupMode(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnPipAvailableChanged(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnPipModeSet(WPARAM wp, LPARAM lp);
    // The screens' notifications.
    afx_msg LRESULT OnScreenButtonUp(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnScreenButtonDown(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnScreenBackgroundUp(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnScreenListSelect(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnPadButtonUp(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnPadButtonDown(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnRdsSetupButtonUp(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnRdsSetupButtonDown(WPARAM wp, LPARAM lp);

    DECLARE_MESSAGE_MAP()

private:
    class RdsScreen;
    void PostSystemProc(LPARAM lp);
    void ReleaseHeldButton();
    void CreateSubScreens();
    void ShowTunerReadout();

    // What the main screen's buttons and the steering-wheel keys do (MainFrmButtons.cpp).
    enum : DWORD {
        RETUNE_QUIET = 0,         // no tuning reports to the main menu
        RETUNE_REPORTS = 1,       // UM_TUNING_STATE (1, 1) before, (0, 1) after
        RETUNE_REPORT_EARLY = 2,  // with RETUNE_REPORTS: (0, 1) before the RDS display clears
    };
    void Retune(DWORD dwFreq, DWORD dwFlags);
    BOOL StopIfRunning();
    void StepTune(bool bUp, DWORD dwFlags);
    void RecallPreset(DWORD i);
    void StorePresetLongPress(DWORD i);
    void NextPreset(bool bForward);
    void ChangeBand();
    void OpenNumberPad();
    void LeaveRadio();
    void EndHeldPress();
    void OnSwcMainScreen(WPARAM code, LPARAM kind);
    void OnScaleTouch(UINT msg, LPARAM lp);
    void OnDragTick();

    T_RADIO_SETTINGS m_Settings;
    CFreqMem m_FreqMem;
    CRdsProc m_RdsProc;
    std::unique_ptr<CRadioMan> m_pRadioMan;
    CSkinDraw m_SkinDraw;
    Gui_Radio_Screen m_Screen;
    Gui_Rds_Setup m_RdsSetup;
    std::unique_ptr<RdsScreen> m_pRdsScreen;

    DWORD m_dwPipMode = PIP_MODE_FULL;
    BOOL m_bActive = FALSE;
    BOOL m_bPressed = FALSE;
    int m_nPressedButton = -1;
    BOOL m_bTestMode = FALSE;
    DWORD m_dwLongPressPreset = 0;
    BOOL m_bStoredByLongPress = FALSE;
    BOOL m_bDragging = FALSE;
    DWORD m_dwDragTarget = 0;
    BOOL m_bTunerOpen = FALSE;
    HWND m_hPopup = nullptr;
    DWORD m_dwUiThread = 0;
};
