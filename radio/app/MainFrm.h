#pragma once
// CMainFrame: the radio's one top-level window, titled "ZAL_RADIO". It reads the factory
// settings, opens the tuner library, loads the frequency memory, builds the main screen and
// from then on receives the unit's messages, the workers' display requests and the timers.
#include <memory>

#include "CRadioMan.h"
#include "CRdsProc.h"
#include "FreqMem.h"
#include "Gui_Radio_Screen.h"
#include "ce/afxwin.h"
#include "skinkit/SkinDraw.h"

// The settings the frame reads once at creation.
struct T_RADIO_SETTINGS {
    DWORD dwRegion = 0;
    DWORD dwRdsOption = 0;
    DWORD dwCustomer = 0;
    DWORD dwModuleKinds = 0;
    DWORD dwChipId = 2;
    COLORREF crCaption = RADIO_CAPTION;
};

// FactoryInfo and SystemInfo as the frame takes them (missing key or values: defaults).
T_RADIO_SETTINGS ReadRadioSettings();

// The registered "ZAL_SYSTEM_PROC" message of this process.
UINT RadioSystemProcMessage();

inline constexpr UINT RADIO_FRAME_RESOURCE = 128;
inline constexpr UINT_PTR RADIO_TIMER_START = 1;
inline constexpr UINT_PTR RADIO_TIMER_STEREO = 2;
inline constexpr UINT_PTR RADIO_TIMER_RDS = 9;

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    const T_RADIO_SETTINGS& Settings() const { return m_Settings; }
    DWORD GetPipMode() const { return m_dwPipMode; }
    BOOL IsActive() const { return m_bActive; }
    CRadioMan& RadioMan() { return *m_pRadioMan; }
    CFreqMem& FreqMem() { return m_FreqMem; }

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

    DECLARE_MESSAGE_MAP()

private:
    class RdsScreen;
    void PostSystemProc(LPARAM lp);
    void ReleaseHeldButton();

    T_RADIO_SETTINGS m_Settings;
    CFreqMem m_FreqMem;
    CRdsProc m_RdsProc;
    std::unique_ptr<CRadioMan> m_pRadioMan;
    CSkinDraw m_SkinDraw;
    Gui_Radio_Screen m_Screen;
    std::unique_ptr<RdsScreen> m_pRdsScreen;

    DWORD m_dwPipMode = PIP_MODE_FULL;
    BOOL m_bActive = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bTunerOpen = FALSE;
    HWND m_hPopup = nullptr;
};
