#pragma once
// CMainFrame: the phone's one frame window, titled "ZAL_BLUETOOTH". It owns every screen
// and the module link, takes the main menu's commands, the screens' notifications, the
// link's indications and the mirroring client's commands, and runs every timer.
#include "ce/afxwin.h"

inline constexpr UINT BT_FRAME_RESOURCE = 128;

enum : UINT_PTR {
    TIMER_CALL = 2,
    TIMER_CONNECTING = 3,
    TIMER_PAIRING = 4,
    TIMER_PB_CONNECT = 5,
    TIMER_CVC_WIDE = 6,
    TIMER_CVC_NORMAL = 7,
    TIMER_AUTO_CONNECT = 8,
    TIMER_PB_POPUP_CLOSE = 9,
    TIMER_DEL_DISCONNECT = 10,
    TIMER_ZERO_PLUS = 11,
    TIMER_PBAP_DOWNLOAD = 12,
    TIMER_OFF_DISCON = 13,
    TIMER_LIST_DOWN = 14,
    TIMER_LIST_UP = 15,
    TIMER_MIRROR_CONNECT = 18,
    TIMER_A2DP_DISCONNECT = 19,
    TIMER_LINK_WATCH = 20,  // once a second: the link's watch over a bad line (BT_Watch)
};

// The mirroring client's window class and its shown window's title.
inline constexpr const WCHAR* BT_MIRROR_CLASS = u"RovEvezavadi";
inline constexpr const WCHAR* BT_MIRROR_TITLE = u"VuzIvad";

BOOL CreateMirrorLinkReg();
void PostVUzIvadBTStatus(WPARAM code, LPARAM value);
int FindeConnectDevIndex();

class CMainFrame : public CFrameWnd {
public:
    CMainFrame() = default;

    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

    // The call and connection handling.
    void OnCallState(WPARAM id, LPARAM value);
    void OnBTState(WPARAM id, LPARAM value);
    void ShowDisconnected();

    // The mirroring peer.
    BOOL WriteRemoteDevNum(DWORD count);
    BOOL WriteRemoteDevAddr(int index, LPCWSTR text);
    BOOL WriteConnectedDevAddr(LPCWSTR text);
    void OnVuzIvadCmd(WPARAM wp, LPARAM lp);
    BOOL GetMirrorLinkAddr();
    BOOL MirrorLinkConnect();
    BOOL SetPair(LPCWSTR text);
    BOOL SetConnect(LPCWSTR text, BYTE profile);
    BOOL SetConnect(LPCWSTR text);

    int m_bVisible = 0;
    int m_nCallTime = 0;
    int m_bPbDownload = 0;
    int m_nPbCount = 0;
    int m_bSetupMode = 0;
    int m_nReportedAppId = 0;
    int m_nSavedMode = 0;
    int m_nConnectTry = 0;
    int m_bA2dpBlock = 0;
    WCHAR m_szMirrorAddr[30] = {};
    int m_bPairReq = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    void OnShowWindowMsg(WPARAM wp);
    void OnAppCloseReq();
    void OnSleep(WPARAM wp);
    void OnGuiLangChanged();
    void OnSetupMode(WPARAM wp, LPARAM lp);
    void OnSWCKey(WPARAM key, LPARAM kind);
    void OnSetTestMode();
    void OnA2dpBlock(WPARAM wp);
    void AnimateConnecting();
    void AnimatePairing();
    void AnimatePbConnect();
    void OnZeroHeld();
    void OnCallTimer();
    void OnOffDiscon();
    void OnPairedList();
    void ReportCall();
    void MoveToDialPad();
    void EndCallDisplay();
    void SetStatus(LPCWSTR text);
    // The status line after a connection or pairing attempt: the connected phone's name, or
    // the not-connected text when no phone is connected.
    void ShowLinkStatus();

    int m_nConnectStep = 0;  // the connecting animation's own step
    int m_nStep = 0;         // the pairing and phone-book animations', and the sleep ticks
};

extern CMainFrame* g_pMainFrame;
