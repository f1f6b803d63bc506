#pragma once
// Gui_Rds_Setup: the radio's RDS setup screen. Six on/off switches (AF, REG, TA, EON,
// radio text, news), the traffic-announcement mode (warn or seek) and the traffic
// volume 0-30. Every change goes straight to the RDS library's configuration, which the
// library stores when the radio saves its configuration. A hidden 800 x 441 child of the
// main screen's window.
#include <functional>

#include "ce/types.h"
#include "skinkit/BrowserWnd.h"

class Gui_Radio_Screen;

inline constexpr UINT UM_RDS_SETUP_BUTTON_UP = 1064;
inline constexpr UINT UM_RDS_SETUP_BUTTON_DOWN = 1065;

enum : int {
    RSS_BACK = 0,
    RSS_AF = 1,  // the six switches are buttons 1-6
    RSS_REG = 2,
    RSS_TA = 3,
    RSS_EON = 4,
    RSS_RT = 5,
    RSS_NEWS = 6,
    RSS_MODE_WARN = 7,
    RSS_MODE_SEEK = 8,
    RSS_VOL_DOWN = 9,
    RSS_VOL_VALUE = 10,
    RSS_VOL_UP = 11,
};

inline constexpr int RDS_SETUP_CX = 800;
inline constexpr int RDS_SETUP_CY = 441;
inline constexpr BYTE RDS_SETUP_MAX_VOLUME = 30;

// Fills a zeroed descriptor of the setup screen (texts are set by Show).
void FillRdsSetupInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw);

class Gui_Rds_Setup : public CBrowserWnd {
public:
    Gui_Rds_Setup() = default;

    // Builds the screen hidden over hParent (the main screen's window).
    BOOL CreateScreen(HWND hParent, CSkinDrawBase* pSkinDraw);
    // The main screen goes back to its normal mode when this screen hides.
    void SetMainScreen(Gui_Radio_Screen* pScreen) { m_pMainScreen = pScreen; }
    // A new TA mode restarts the RDS poller's TP-loss counting.
    void SetTpLossRestartHook(std::function<void()> hook) { m_tpLossRestart = std::move(hook); }

    void Show();
    void Hide();
    void OnButtonDown(int nButton);
    void OnButtonUp(int nButton);
    void SetLanguageTexts();

    // Button 1-6 shown on or off (image and state text).
    BOOL IsSwitchShownOn(int nSwitch) const;
    int GetShownVolume() const { return m_nVolume; }
    int GetSelectedMode() const { return m_nMode; }

    BYTE m_bShown = 0;

private:
    void ShowSwitch(int nSwitch, BOOL bOn);
    void ShowMode(int nMode);
    void ShowVolume(int nVolume);
    void Toggle(int nSwitch);
    void SelectMode(int nMode);
    void ChangeVolume(bool bUp);

    Gui_Radio_Screen* m_pMainScreen = nullptr;
    std::function<void()> m_tpLossRestart;
    BOOL m_bSwitchOn[7] = {};
    int m_nMode = RSS_MODE_WARN;
    int m_nVolume = 0;
};
