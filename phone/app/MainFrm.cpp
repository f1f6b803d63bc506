/*
 * Runs the phone's main window: it builds the screens and popups, opens the Bluetooth port, and
 * then works entirely from window messages and timers. WindowProc passes button messages to the
 * screen they belong to and sends link, call, sleep, language and steering-wheel messages to
 * handlers here. OnTimer runs the status animations, the delayed steps that follow one another and
 * the repeating jobs. The handlers share the link and call state in btlink, the m_bVisible flag,
 * and m_nStep, a counter that several timers use in turn.
 */
#include "MainFrm.h"

#include "BtLink.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/message.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

// Null until OnCreate has passed its checks and again after OnClose, so users must allow for null.
CMainFrame* g_pMainFrame = nullptr;

namespace {

// Step 0 adds one dot and step 3 adds four; any other step gives an empty string. wsprintfW does
// not know the size of out, so the caller must leave room for the text, four dots and the
// terminator.
void DotText(WCHAR* out, LPCWSTR text, int step) {
    static const WCHAR* const kFormats[4] = {u"%s.", u"%s..", u"%s...", u"%s...."};
    if (step < 0 || step > 3) {
        out[0] = 0;
        return;
    }
    wsprintfW(out, kFormats[step], text);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_CLOSE()
END_MESSAGE_MAP()

void CMainFrame::SetStatus(LPCWSTR text) {
    g_MainScreen.SetStatus(text);
}

// The resting status line, put back when the connecting or pairing animation ends.
void CMainFrame::ShowLinkStatus() {
    if (btlink::setup_info.hf)
        SetStatus(btlink::ConnectedDevice().name);
    else
        SetStatus(BtText(bttext::kNotConnected));
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] ");
    NKDbgPrintfW(u"=============== ZAL_BLUETOOTH 2013/10/29 Ver3.0 ================\n");
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    // Looks for a running copy by window title. This must come before SetWindowText gives this
    // window the same title, or it would find itself. Returning -1 makes the framework give up the
    // window.
    if (::FindWindowW(nullptr, ZAL_BLUETOOTH)) {
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] ");
        NKDbgPrintfW(u"Excute Error::ZAL_BLUETOOTH\n");
        return -1;
    }
    // The screens start timers and post messages through g_hFrameWnd, so it is set before they are
    // created.
    g_hFrameWnd = m_hWnd;
    g_pMainFrame = this;
    CBrowserWnd::SetMainWnd(m_hWnd);
    m_bA2dpBlock = m_bSetupMode = m_bPbDownload = 0;
    SetWindowText(ZAL_BLUETOOTH);
    g_SkinDraw.LoadImages();
    CreateMirrorLinkReg();

    // Creation order matters for the texts: the status needs the main window, and SetIdleTexts
    // needs the music window.
    g_MainScreen.Create(m_hWnd);
    SetStatus(BtText(bttext::kNotConnected));
    g_PBWnd.Create(m_hWnd);
    g_SetupWnd.Create(m_hWnd);
    g_DialWnd.Create(m_hWnd);
    g_MusicWnd.Create(m_hWnd);
    g_RedialPopup.Create();
    g_MusicWnd.SetIdleTexts();
    g_Popup.Create();

    // The port is opened after the screens and popups exist, because link and call messages act on
    // them as soon as they arrive.
    BT_OpenPort();
    BT_SetGUIHandle(m_hWnd);
    SetTimer(TIMER_LINK_WATCH, 1000);
    // The dial pad and the music screen share BT_SUB_RECT and the music window was created later,
    // so the dial pad has to be brought to the front.
    g_DialWnd.Show();
    return 0;
}

// Cases break instead of returning, so each message also reaches CFrameWnd::WindowProc. The
// message map depends on that call for the create, timer and close handlers. For the screen
// messages, wp is the button or list index.
LRESULT CMainFrame::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        case WM_ACTIVATE:
            // The handle check is needed because activation can arrive before the screens are
            // created.
            for (CBrowserWnd* w : {&g_wndPB, &g_wndDial, &g_wndSetup})
                if (w->GetSafeHwnd()) ::PostMessageW(w->GetSafeHwnd(), message, wp, lp);
            break;
        case WM_SETFOCUS:
            ::SetForegroundWindow(m_hWnd);
            break;
        case BT_HOME_UP:
            g_MainScreen.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_HOME_DOWN:
            g_MainScreen.OnButtonDown(static_cast<int>(wp));
            break;
        case BT_POPUP_UP:
            g_Popup.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_POPUP_DOWN:
            g_Popup.OnButtonDown(static_cast<int>(wp));
            break;
        case BT_REDIAL_UP:
            g_RedialPopup.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_PB_UP:
            g_PBWnd.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_PB_DOWN:
            g_PBWnd.OnButtonDown(static_cast<int>(wp));
            break;
        case BT_PB_LIST:
            g_PBWnd.OnListSelect(static_cast<int>(wp));
            break;
        // Stops both list scrolling timers, which would otherwise go on moving the list.
        case BT_PB_BG_UP:
            KillTimer(TIMER_LIST_DOWN);
            KillTimer(TIMER_LIST_UP);
            break;
        case BT_SETUP_UP:
            g_SetupWnd.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_SETUP_DOWN:
            g_SetupWnd.OnButtonDown(static_cast<int>(wp));
            break;
        case BT_SETUP_LIST:
            g_SetupWnd.OnListSelect(static_cast<int>(wp));
            break;
        case BT_MUSIC_UP:
            g_MusicWnd.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_MUSIC_DOWN:
            g_MusicWnd.OnButtonDown(static_cast<int>(wp));
            break;
        case BT_DIAL_UP:
            g_DialWnd.OnButtonUp(static_cast<int>(wp));
            break;
        case BT_DIAL_DOWN:
            g_DialWnd.OnButtonDown(static_cast<int>(wp));
            break;
        case UM_SHOWWINDOW:
            OnShowWindowMsg(wp);
            break;
        case UM_APP_CLOSE_REQ:
            OnAppCloseReq();
            break;
        case UM_SLEEP:
            OnSleep(wp);
            break;
        case UM_BT_PAIRED_DEL_ALL:
            g_SetupWnd.DeleteAllPaired();
            break;
        case UM_GUI_LANG_CHANGED:
            OnGuiLangChanged();
            break;
        case UM_STATUSBAR_UPDATE:
            g_MainScreen.OnStatusBarUpdate();
            break;
        case WM_BT_CALL_STATE:
            OnCallState(wp, lp);
            break;
        case WM_BT_STATE:
            OnBTState(wp, lp);
            break;
        case WM_BT_FAC_SETUP:
            NKDbgPrintfW(u"WM_BT_FAC_SETUP?????????????\n");
            break;
        case UM_VUZIVAD_CMD:
            OnVuzIvadCmd(wp, lp);
            break;
        case UM_HW_KEY_SEEK:
            NKDbgPrintfW(u"[ZAL_BLUETOOTH] UM_HW_KEY_SEEK wp [%d] lp [%d]\n", static_cast<int>(wp),
                         static_cast<int>(lp));
            KeyTouchNotify();
            break;
        case UM_SWC_HW_KEY:
            OnSWCKey(wp, lp);
            break;
        case UM_SET_TEST_MODE:
            OnSetTestMode();
            break;
        case UM_BT_A2DP_BLOCK:
            OnA2dpBlock(wp);
            break;
        case UM_PIP:
            NKDbgPrintfW(u"[ZAL_BLUETOOTH] UM_PIP[%d %d]\n", static_cast<int>(wp),
                         static_cast<int>(lp));
            break;
        case UM_SETUP_MODE:
            OnSetupMode(wp, lp);
            break;
        default:
            break;
    }
    return CFrameWnd::WindowProc(message, wp, lp);
}

// A wp of 0 hides the window and any other value shows it. m_bVisible and the main screen's
// m_bAppShown change together; the steering-wheel keys and the phone-book popup behave differently
// while the window is hidden.
void CMainFrame::OnShowWindowMsg(WPARAM wp) {
    if (wp == 0) {
        NKDbgPrintfW(u":::::::        UM_SHOWWINDOW-HIDE!\n");
        g_Popup.Close();
        ShowWindow(SW_HIDE);
        m_bVisible = 0;
        g_MainScreen.m_bAppShown = 0;
        return;
    }
    NKDbgPrintfW(u"[BT_STD]  :::::::        SHOW WINDOW!!!\n");
    // With a call in any state, the call screen's id is reported to the main menu first and the
    // phone's own id after it, so the phone's id is the last one received.
    if (btlink::call_info.state != btlink::bt_call_none) {
        g_Popup.Close();
        SendToMainMenu(UM_APP_ACTIVE_REPORT, APP_ID_BT_CALL, 0);
    }
    SendToMainMenu(UM_APP_ACTIVE_REPORT, APP_ID_BLUETOOTH, 0);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
    struct {
        CBrowserWnd* wnd;
        int bg;
    } const screens[] = {{&g_wndMain, IMG_BG_APP},
                         {&g_wndDial, IMG_BG_SUB},
                         {&g_wndPB, IMG_BG_SUB},
                         {&g_wndSetup, IMG_BG_SUB},
                         {&g_wndMusic, IMG_BG_SUB}};
    // Paints the bare backgrounds straight to the windows first, so old contents are covered
    // before the slower full repaint below. Windows that do not exist yet are skipped.
    for (const auto& s : screens) {
        HWND h = s.wnd->GetSafeHwnd();
        if (!h) continue;
        HDC dc = ::GetDC(h);
        g_SkinDraw.DrawImageAt(dc, s.bg, 0, 0);
        ::ReleaseDC(h, dc);
    }
    // The phone book picks its page before the repaint, so that the repaint already shows it.
    g_PBWnd.SelectCurrentPage();
    for (CBrowserWnd* w : {&g_wndMain, &g_wndPB, &g_wndDial, &g_wndMusic, &g_wndSetup}) {
        if (!w->GetSafeHwnd()) continue;
        ::InvalidateRect(w->GetSafeHwnd(), nullptr, FALSE);
        ::UpdateWindow(w->GetSafeHwnd());
    }
    m_bVisible = 1;
    g_MainScreen.m_bAppShown = 1;
    NKDbgPrintfW(u"[BT_STD] ::           SHOW WINDOW END!!!\n");
}

// Closing on request only hides the phone: music is stopped, the window is hidden and the main
// menu is told, but the window and the port stay. WM_CLOSE does the real shutdown. The hide
// message is sent, not posted, so it is finished before the reports go out.
void CMainFrame::OnAppCloseReq() {
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] ");
    NKDbgPrintfW(u"UM_APP_CLOSE_REQ\n");
    if (btlink::setup_info.a2dp) {
        BT_SendAvrcpKey(2, 0);
        Sleep(100);
        BT_SendAvrcpKey(2, 1);
    }
    ::SendMessageW(m_hWnd, UM_SHOWWINDOW, 0, 0);
    SendToMainMenu(UM_APP_INACTIVE_REPORT, APP_ID_BLUETOOTH, 0);
    SendToMainMenu(UM_APP_CLOSE_REPORT, APP_ID_BLUETOOTH, 0);
}

// The port is closed before the settings are saved and the global pointers are cleared. The base
// class comes last, because its default is to destroy the window.
void CMainFrame::OnClose() {
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] ");
    NKDbgPrintfW(u"WM_CLOSE = BYE BYE!!!\n");
    BT_ClosePort();
    g_SetupWnd.SaveConfig();
    SendToMainMenu(UM_APP_INACTIVE_REPORT, APP_ID_BLUETOOTH, 0);
    g_hFrameWnd = nullptr;
    g_pMainFrame = nullptr;
    CFrameWnd::OnClose();
}

// Non-zero wp means sleep: disconnecting starts, the settings are saved, and TIMER_OFF_DISCON
// calls OnOffDiscon every 500 ms with m_nStep counting from 0. Waking stops that timer first, so a
// disconnect still in progress does not work against the new connection, and connects only if auto
// connect is on.
void CMainFrame::OnSleep(WPARAM wp) {
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] ");
    if (wp) {
        NKDbgPrintfW(
            u"[BT_STD] -----------------------------------------------------------SLEEP\n");
        m_nStep = 0;
        g_SetupWnd.DisconnectAll();
        g_SetupWnd.SaveConfig();
        SetTimer(TIMER_OFF_DISCON, 500);
    } else {
        NKDbgPrintfW(
            u"[BT_STD] ----------------------------------------------------------WAKE_UP\n");
        KillTimer(TIMER_OFF_DISCON);
        if (g_SetupWnd.m_bAutoConnect) {
            g_SetupWnd.Connect();
            g_SetupWnd.SetAutoConnect(TRUE);
        }
    }
}

// Only wp 1 enters setup mode; any other value leaves it. On entry the popup stays open if a call
// is active, the redial popup is closed in either case, and the module is reset when GetFWValue
// gives 0.
void CMainFrame::OnSetupMode(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[BT_STD]  UM_SETUP_VIDEO & UM_SETUP_CLOSE[%d][%d]\n", static_cast<int>(wp),
                 static_cast<int>(lp));
    if (wp != 1) {
        m_bSetupMode = 0;
        return;
    }
    m_bSetupMode = 1;
    if (btlink::call_info.state != btlink::bt_call_active) g_Popup.Close();
    g_RedialPopup.Close();
    if (!GetFWValue()) BT_ResetModule();
}

// The windows hold texts already looked up, so each one has to be told to fetch them again. The
// status line is changed only without a hands-free link, because with one it may show the phone's
// name, which has no translation.
void CMainFrame::OnGuiLangChanged() {
    if (!btlink::setup_info.hf) SetStatus(BtText(bttext::kNotConnected));
    g_MainScreen.OnLanguageChanged();
    g_SetupWnd.OnLanguageChanged();
    g_PBWnd.UpdateTabCaptions();
    g_MusicWnd.SetIdleTexts();
    g_DialWnd.GetDeleteCaption();
    ::InvalidateRect(g_wndDial.GetSafeHwnd(), nullptr, FALSE);
    g_Popup.OnLanguageChanged();
    g_RedialPopup.OnLanguageChanged();
}

// Keys 23 to 26 are play or pause, previous, stop and next. Key 56 is the call key, where kind 1
// answers or opens the phone and kind 2 hangs up or redials. Key 62 only hangs up.
void CMainFrame::OnSWCKey(WPARAM key, LPARAM kind) {
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] UM_SWC_KEY_SEEK wp [%d] lp [%d]\n", static_cast<int>(key),
                 static_cast<int>(kind));
    const BYTE call = btlink::call_info.state;
    switch (key) {
        case 23:
        case 24:
        case 25:
        case 26:
            // Returns instead of breaking, so without the audio profile the music screen is not
            // repainted.
            if (!btlink::setup_info.a2dp) return;
            if (key == 23)
                g_MusicWnd.PlayPause();
            else if (key == 24)
                g_MusicWnd.Previous();
            else if (key == 25)
                g_MusicWnd.Stop();
            else
                g_MusicWnd.Next();
            break;
        case 56:
            if (kind == 1) {
                // While hidden, an incoming call is answered without showing the phone; otherwise
                // the press opens the phone. While visible, the press does nothing except answer
                // an incoming call.
                if (!m_bVisible) {
                    if (call == btlink::bt_call_incoming_call) {
                        g_DialWnd.OnCallButton();
                    } else {
                        ::SendMessageW(m_hWnd, UM_SHOWWINDOW, 1, 1);
                        g_RedialPopup.Close();
                    }
                    KeyTouchNotify();
                } else if (call == btlink::bt_call_incoming_call) {
                    g_DialWnd.OnCallButton();
                    KeyTouchNotify();
                }
            } else if (kind == 2 && btlink::setup_info.hf) {
                if (call != btlink::bt_call_none) {
                    g_DialWnd.HangUp();
                    KeyTouchNotify();
                } else if (!m_bPbDownload) {
                    // Redialling takes two presses: the first opens the popup and the second,
                    // while it is shown, sends the request. During a phone-book download neither
                    // happens.
                    if (g_RedialPopup.m_bShown)
                        g_DialWnd.Redial();
                    else
                        g_RedialPopup.Open();
                    KeyTouchNotify();
                }
            }
            break;
        case 62:
            if (call != btlink::bt_call_none) {
                g_DialWnd.HangUp();
                KeyTouchNotify();
            }
            break;
        default:
            break;
    }
    ::InvalidateRect(g_wndMusic.GetSafeHwnd(), nullptr, FALSE);
}

// The show message is sent, so the window is up before it is made topmost. The zero position and
// size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
void CMainFrame::OnSetTestMode() {
    NKDbgPrintfW(u"Set Test Mode");
    ::SendMessageW(m_hWnd, UM_SHOWWINDOW, 1, 1);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BT_SendMsg(btlink::BT_TEST_MODE_REQ, 0, nullptr);
}

// One tick of the "Connecting" text. The connectable state ends the animation and puts the resting
// status back; otherwise the dots run from one to four and start over.
void CMainFrame::AnimateConnecting() {
    if (btlink::setup_info.hf) {
        KillTimer(TIMER_CONNECTING);
        m_nConnectStep = 0;
    }
    if (btlink::setup_info.state == btlink::bt_state_connectable) {
        KillTimer(TIMER_CONNECTING);
        m_nConnectStep = 0;
        ShowLinkStatus();
        return;
    }
    WCHAR text[64];
    DotText(text, BtText(bttext::kConnecting), m_nConnectStep);
    SetStatus(text);
    m_nConnectStep = (m_nConnectStep + 1) % 4;
}

// Draws only in the pairable state and ends in the connectable state or state 5. In other states
// the timer runs on and the text stays.
void CMainFrame::AnimatePairing() {
    const BYTE state = btlink::setup_info.state;
    if (state == btlink::bt_state_pairable) {
        WCHAR text[64];
        DotText(text, BtText(bttext::kPairing), m_nStep);
        SetStatus(text);
        // Testing for 3 or more also brings back a larger value left by another user of m_nStep,
        // such as the phone-book wait, which counts past 20.
        m_nStep = m_nStep >= 3 ? 0 : m_nStep + 1;
    } else if (state == btlink::bt_state_connectable || state == 5) {
        KillTimer(TIMER_PAIRING);
        ShowLinkStatus();
    }
}

// Waits for the phone-book profile. Here m_nStep counts all ticks and so also serves as the time
// limit: the dots use the remainder, so step 6 shows three dots, and the wait ends when the count
// passes 20 or the link falls back to connectable.
void CMainFrame::AnimatePbConnect() {
    if (btlink::setup_info.pbap) {
        g_Popup.SetPBAP();
        KillTimer(TIMER_PB_CONNECT);
        m_nStep = 0;
        return;
    }
    WCHAR text[64];
    DotText(text, BtText(bttext::kConnecting), m_nStep % 4);
    if (btlink::setup_info.state == btlink::bt_state_connectable || m_nStep > 20) {
        KillTimer(TIMER_PB_CONNECT);
        m_nStep = 0;
        // The final text is shown only if the user can see it; with the phone hidden, the popup is
        // closed instead.
        if (m_bVisible)
            g_Popup.ShowPbWait(text, FALSE);
        else
            g_Popup.Close();
    } else if (m_bVisible) {
        g_Popup.ShowPbWait(text, TRUE);
    }
    ++m_nStep;
}

void CMainFrame::OnZeroHeld() {
    KillTimer(TIMER_ZERO_PLUS);
    std::u16string& number = g_MainScreen.m_strNumber;
    // The empty case is handled apart, because size() - 1 would wrap round to a huge position and
    // substr would throw.
    NKDbgPrintfW(u"g_MainScreen.m_strNumber.Right(1) = %s\n",
                 number.empty() ? u"" : number.substr(number.size() - 1).c_str());
    // The whole number must be "0", so holding zero gives "+" only as the first character: "10"
    // stays as it is, and so does any other digit held for a second.
    if (number == u"0") {
        NKDbgPrintfW(u"Zero Change Plus!!!!!!!!!!!!\n");
        number = u'+';
        g_MainScreen.ShowNumber();
        KeyTouchNotify();
    }
}

// A timer repeats until it is killed, so the one-time steps kill theirs and the others keep
// ticking. Three of them form a chain: TIMER_CVC_WIDE, 500 ms later TIMER_CVC_NORMAL, and 200 ms
// after that TIMER_AUTO_CONNECT.
void CMainFrame::OnTimer(UINT_PTR id) {
    switch (id) {
        case TIMER_CALL:
            OnCallTimer();
            break;
        case TIMER_CONNECTING:
            AnimateConnecting();
            break;
        case TIMER_PAIRING:
            // Both animations write the status line, so the connecting one is stopped or the two
            // texts would alternate.
            KillTimer(TIMER_CONNECTING);
            AnimatePairing();
            break;
        case TIMER_PB_CONNECT:
            AnimatePbConnect();
            break;
        case TIMER_CVC_WIDE:
            KillTimer(TIMER_CVC_WIDE);
            NKDbgPrintfW(u"[!!!!!!!!!!!!!!!!!!!] Get CVC value [%d] \n", GetCVCValue());
            BT_ChooseCvcBand(0, static_cast<BYTE>(GetCVCValue() & 0xFF));
            SetTimer(TIMER_CVC_NORMAL, 500);
            break;
        case TIMER_CVC_NORMAL:
            // Without a firmware value the chain ends here: the module is reset, and neither the
            // normal band request nor TIMER_AUTO_CONNECT follows.
            if (!GetFWValue()) {
                NKDbgPrintfW(
                    u"Error To Reset!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! FW Version \n");
                NKDbgPrintfW(
                    u"Error To Reset!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! FW Version \n");
                KillTimer(TIMER_CVC_NORMAL);
                BT_ResetModule();
                break;
            }
            BT_ChooseCvcBand(1, static_cast<BYTE>(GetCVCValue() & 0xFF));
            KillTimer(TIMER_CVC_NORMAL);
            Sleep(50);
            BT_SendMsg(btlink::BT_CVC_NORMAL_BAND_REQ, 0, nullptr);
            SetTimer(TIMER_AUTO_CONNECT, 200);
            break;
        case TIMER_AUTO_CONNECT:
            KillTimer(TIMER_AUTO_CONNECT);
            g_SetupWnd.SetAutoConnect(g_SetupWnd.m_bAutoConnect);
            break;
        case TIMER_PB_POPUP_CLOSE:
            KillTimer(TIMER_PB_POPUP_CLOSE);
            // The download flag is cleared together with the popup, so the phone book does not go
            // on counting as busy.
            g_PBWnd.m_bDownloading = 0;
            g_Popup.Close();
            break;
        case TIMER_DEL_DISCONNECT:
            KillTimer(TIMER_DEL_DISCONNECT);
            g_SetupWnd.DisconnectAll();
            break;
        case TIMER_ZERO_PLUS:
            OnZeroHeld();
            break;
        case TIMER_PBAP_DOWNLOAD:
            NKDbgPrintfW(u"[BT_STD] Timer PBAP Download\n");
            // Keeps ticking until the phone-book profile is up, then stops and starts the download
            // for the tab shown at that moment.
            if (btlink::setup_info.pbap) {
                KillTimer(TIMER_PBAP_DOWNLOAD);
                g_Popup.StartPbDownload(0, g_PBWnd.m_nTab);
            }
            break;
        case TIMER_OFF_DISCON:
            OnOffDiscon();
            break;
        case TIMER_LIST_DOWN:
            // Each tick of the two list timers moves the list once and gives the key feedback
            // again; BT_PB_BG_UP stops them.
            KeyTouchNotify();
            g_PBWnd.ListDown();
            break;
        case TIMER_LIST_UP:
            KeyTouchNotify();
            g_PBWnd.ListUp();
            break;
        case TIMER_MIRROR_CONNECT:
            KillTimer(TIMER_MIRROR_CONNECT);
            // Tries again every 15 seconds while there is no hands-free link and SetConnect
            // reports success. Once either condition fails, no new timer is set and the attempts
            // end.
            if (!btlink::setup_info.hf && SetConnect(m_szMirrorAddr))
                SetTimer(TIMER_MIRROR_CONNECT, 15000);
            break;
        case TIMER_A2DP_DISCONNECT:
            KillTimer(TIMER_A2DP_DISCONNECT);
            g_SetupWnd.Disconnect(btlink::bt_profile_a2dp);
            NKDbgPrintfW(u"TIMER_A2DP_DISCONNECT  ---- auto disconnect\n");
            break;
        case TIMER_LINK_WATCH:
            // Runs once a second from OnCreate on and is not killed here, so the link watch goes
            // on while the window is hidden.
            BT_Watch(GetTickCount());
            break;
        default:
            break;
    }
}
