#pragma once
// CMainFrame: the player's one top-level window, titled "ZAL_MULTIMEDIA". It owns no screen
// of its own; its window procedure is where the unit's messages, the screens'
// notifications, the graph's events and every timer of the player arrive. Its methods live
// by concern: MainFrm.cpp (creation, helpers, close, dispatch), MainFrmStorage.cpp,
// MainFrmModes.cpp (show, PIP, sleep, setup, phone, safe drive), MainFrmKeys.cpp,
// MainFrmGraph.cpp and MainFrmTimers.cpp.
#include "ScreenPrepare.h"
#include "ce/afxwin.h"
#include "skinkit/SkinDraw.h"

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

    // Storage states (0 absent, 1 present, 3 in use), for tests and the log.
    BYTE StorageState(int id) const { return m_byStorage[id]; }
    int DisplayMode() const { return m_nDisplayMode; }
    int SetupState() const { return m_nSetupState; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void OnShowWindowMsg(WPARAM wp);
    void OnPipModeSet(WPARAM wp);
    void OnSleep(WPARAM wp);
    void OnSetupMode(WPARAM wp);
    void OnSetupVideoShow(WPARAM wp);
    void OnPhoneStart(WPARAM wp);
    void OnSafeDriveMode(WPARAM wp);
    void OnStorageChanged(WPARAM wp, LPARAM lp);
    void DeviceInsert(int id);
    void DeviceRemove(int id);
    void FirstDeviceCheck();
    void OnHWSeek(WPARAM wp);
    void OnSWCKey(WPARAM code, LPARAM kind);
    void OnGraphNotify();
    void OnFirstVideoFrame();
    void OnCloseRequest();
    void SendPopupText();
    void LeaveFullScreen();
    void AlphaBlend(BOOL on);
    void SetCaptionKey();
    void VideoReport(WPARAM a, LPARAM b);

    // Storage presence.
    void Scan();
    void MarkInUse(int id);
    void MarkRemoved(int id);
    int LastUsed() const;
    int FirstPresent() const;
    int Check(int id);
    void SaveStorageStates();
    void RestoreStorageStates();

    CSkinDraw m_SkinDraw;
    CScreenPrepare m_Prepare;  // after m_SkinDraw: its workers end before the skin goes
    BYTE m_byStorage[6] = {};
    int m_nCurStorage = 1;
    UINT m_uRegistered[4] = {};
    UINT m_uOutputSelection = 0;
    BYTE m_bAudioDecError = 0;
    BYTE m_bVideoDecError = 0;
    int m_nDisplayMode = 3;
    int m_bNoMedia = 0;
    int m_nSetupState = 0;
    int m_bSetupOverPlayer = 0;
    int m_bPhoneCall = 0;
    int m_b3DMap = 0;
};
