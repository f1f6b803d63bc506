// The frame: its creation, the helpers its files share, the close request and the window
// procedure's dispatch.
#include "MainFrm.h"

#include "ClipdeckSkin.h"
#include "FilterControl.h"
#include "ListWnd.h"
#include "MainFrmReport.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "ce/debug.h"
#include "skinkit/SharedSettings.h"

using clipdeck_frame::Report;

namespace {

// Builds the frame and its screens, then turns window messages into calls on the main screen, the
// list, the popup and the filter control. The constructor starts the preparation workers, and
// OnCreate fills the shared g_Player flags, registers the named messages and creates the screens
// as the workers get done. After that WindowProc is the entry point: it acts on a message and,
// unless a case returns early, hands it to CFrameWnd, whose message map reaches OnCreate and
// OnTimer. The small helpers serve the frame's other files as well.
constexpr LPCWSTR kRegisteredNames[4] = {u"TCC_VPU_DEC_GMC_USED", u"TCC_CDK_DEMUX_FILTER_READ_FAIL",
                                         u"TCC_CDK_DEMUX_UPDATE_SEEKABLE",
                                         u"TCC_CDK_DEMUX_FIRST_DATA_FAIL"};
// wParam: the speaker pair for the playing file's sound (unitctl or the main menu posts it).
constexpr LPCWSTR kOutputSelectionName = u"CLIPDECK_OUTPUT_SELECTION";

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
END_MESSAGE_MAP()

// The screens' pictures and fonts are got ready while the platform makes the window.
CMainFrame::CMainFrame() : m_SkinDraw(ClipdeckSkinTable()) {
    // The workers have to be running before the window is created, because OnCreate waits for
    // them.
    m_Prepare.Start(&m_SkinDraw);
}

CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    // The base class creates its part first; -1 makes the window's creation fail, so nothing below
    // may run in that case.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    m_b3DMap = Get3DMapSupport();
    g_Player.b3DMap = m_b3DMap;
    g_Player.bSdCard = GetSDCardSupport();
    g_Player.bMultiCard = GetMultiCardSupport();
    g_Player.dwCodePage = GetCodePage();
    g_Player.bPlayerShown = TRUE;
    m_nSetupState = m_bPhoneCall = 0;
    m_bAudioDecError = m_bVideoDecError = 0;
    // The index ties this loop to WindowProc: slot 0 is the decoder message, slot 1 the read
    // failure, and slots 2 and 3 are just logged. Reordering the names would swap those reactions.
    for (int i = 0; i < 4; ++i) m_uRegistered[i] = RegisterWindowMessageW(kRegisteredNames[i]);
    m_uOutputSelection = RegisterWindowMessageW(kOutputSelectionName);
    SetWindowText(ZAL_MULTIMEDIA);
    g_Player.hMainWnd = m_hWnd;
    CBrowserWnd::SetMainWnd(m_hWnd);
    // The skin table is loaded by the preparation's first worker.
    m_Prepare.WaitMain();
    // From here on each screen is created only after the wait for its own part of the preparation.
    // Moving a Create above its wait could let it use skin data that a worker is still loading.
    SetPlayerSkin(&m_SkinDraw);
    SetListSkin(&m_SkinDraw);
    g_MainScreen.Create(m_hWnd, &m_SkinDraw);
    m_Prepare.WaitList();
    g_ListWnd.Create(m_hWnd, &m_SkinDraw);
    m_Prepare.WaitPopup();
    g_MsgPopup.Create(m_hWnd, &m_SkinDraw);
    g_MainScreen.LoadInitVariable();
    m_nCurStorage = 1;
    g_MainScreen.Wnd().BringToTop();
    return 0;
}

// ---- Helpers --------------------------------------------------------------------------

void CMainFrame::AlphaBlend(BOOL on) {
    cNewFilterCtrl.SetAlphaBlend(on);
}

void CMainFrame::SetCaptionKey() {
    // The colour is worked out from the lock at the moment of the call, so it has to be set again
    // whenever the lock changes. OnSafeDriveMode does this: it calls here after unlocking and sets
    // 0 itself when locking.
    cNewFilterCtrl.SetCaptionKeyColor(g_MainScreen.IsVideoLocked() ? 0 : PlayerKeyColor());
}

void CMainFrame::VideoReport(WPARAM a, LPARAM b) {
    Report(UM_VIDEO_SHOW_REPORT, a, b);
}

void CMainFrame::LeaveFullScreen() {
    // PIP windows also use MODE_VIDEO_FULL (see OnFirstVideoFrame), so the mode alone is not
    // enough: only with PIP mode 3 is there a full screen to leave. In other states this does
    // nothing, and key handlers can call it without a check.
    if (g_MainScreen.GetScreenMode() == MODE_VIDEO_FULL && g_MainScreen.GetPipMode() == 3)
        g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
}

void CMainFrame::SendPopupText() {
    const std::u16string name = g_MainScreen.GetPlayFileName();
    if (name.empty()) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] popup text :: no file name\n");
        return;
    }
    // Source 1 is reported as video; every other source value goes out as music.
    const DWORD app = g_MainScreen.GetSource() == 1 ? APP_ID_VIDEO : APP_ID_MUSIC;
    SendPopupTextTo(ZAL_POPUPSCREEN, app, name.c_str());
}

// ---- Close ---------------------------------------------------------------------------

void CMainFrame::OnCloseRequest() {
    // A file that is playing or paused first goes through the normal hide path, which turns the
    // blend off and blackens the video window before the screens are closed.
    if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) OnShowWindowMsg(0);
    g_MainScreen.Close();
    // Both reports go out while the window still exists; WM_CLOSE comes last.
    Report(UM_APP_INACTIVE_REPORT, 0, APP_ID_MUSIC);
    Report(UM_APP_CLOSE_REPORT, 0, APP_ID_MUSIC);
    ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// ---- Dispatch ------------------------------------------------------------------------

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
        // The timer is armed before the base call at the end runs OnCreate, so its 200 ms count
        // from the start of the creation, not from its end.
        case WM_CREATE:
            ::SetTimer(m_hWnd, TIMER_START, 200, nullptr);
            break;
        case UM_MAIN_BUTTON_UP:
            g_MainScreen.OnButtonUp(static_cast<int>(wp));
            if (wp == MSB_ICON || wp == MSB_EXIT) return 0;
            break;
        case UM_MAIN_BUTTON_DOWN:
            g_MainScreen.OnButtonDown(static_cast<int>(wp));
            break;
        case UM_MAIN_BG_DOWN:
            g_MainScreen.CancelAutoFull();
            break;
        case UM_LIST_BUTTON_UP:
            g_ListWnd.OnButtonUp(static_cast<int>(wp));
            break;
        case UM_LIST_BUTTON_DOWN:
            g_ListWnd.OnButtonDown(static_cast<int>(wp));
            break;
        case UM_LIST_TOUCH_OUT:
            KillTimer(TIMER_LIST_UP);
            KillTimer(TIMER_LIST_DOWN);
            break;
        case UM_LIST_SELECT:
            g_ListWnd.OnListSelect(static_cast<int>(wp));
            g_Player.nTitleScroll = 0;
            break;
        case UM_SHOWWINDOW:
            OnShowWindowMsg(wp);
            break;
        case UM_VIDEO_ALPHABLEND_OFF:
            AlphaBlend(FALSE);
            break;
        case UM_APP_CLOSE_REQ:
            OnCloseRequest();
            // WM_CLOSE has already been handled inside OnCloseRequest, so the message must not go
            // on to the base class for a window that may be gone.
            return 0;
        case UM_SETUP_VIDEO_SHOW:
            OnSetupVideoShow(wp);
            break;
        case UM_SLEEP:
            OnSleep(wp);
            break;
        case UM_GUI_LANG_CHANGED:
            g_ListWnd.UpdateLanguage();
            g_MsgPopup.Hide();
            break;
        case UM_PHONE_START_REPORT:
            OnPhoneStart(wp);
            break;
        case UM_STATUSBAR_UPDATE:
            g_MainScreen.RedrawStatusStrip();
            break;
        case UM_STORAGE_DEVICE_CHANGED:
            OnStorageChanged(wp, lp);
            break;
        case UM_HW_KEY_SEEK:
            OnHWSeek(wp);
            break;
        case UM_SWC_HW_KEY:
            OnSWCKey(wp, lp);
            break;
        case UM_SAFE_DRIVE_MODE:
            OnSafeDriveMode(wp);
            break;
        case UM_SETUP_MODE:
            OnSetupMode(wp);
            break;
        case UM_PIP_AVAILABLE_CHANGED:
            g_MainScreen.ShowPipButton(GetPIPAvailable());
            break;
        case UM_M2A_PIP_MODE_SET:
            OnPipModeSet(wp);
            break;
        case UM_REPEAT_MODE_CHANGE:
            g_MainScreen.ToggleRepeat();
            break;
        case UM_LIST_TOGGLE:
            if (g_ListWnd.IsShown())
                g_ListWnd.ListHide();
            else
                g_ListWnd.ListShow();
            break;
        // One notification can stand for several queued events, which is why the handler empties
        // the queue.
        case WM_APP + 1:
            OnGraphNotify();
            break;
        case UM_PLAY_DONE:
            g_MainScreen.OnOpenDone();
            break;
        case UM_REWIND_FAILED:
            g_MainScreen.OnRewindFailed(static_cast<unsigned>(wp));
            break;
        default:
            // Registered numbers are known only at run time and cannot be case labels.
            // RegisterWindowMessageW returns 0 when it fails, and the test against 0 keeps a
            // failed slot from matching message 0.
            if (message != 0 && message == m_uRegistered[0]) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] TCC_VPU_DEC_GMC_USED\n");
                g_MsgPopup.ShowMessage(POPUP_VIDEO_CODEC, u"GMC ERROR");
                g_MainScreen.Next();
                // Next only chooses the file; it starts through the same timer the keys use, here
                // after 300 ms instead of 1000.
                SetTimer(TIMER_START_FILE, 300);
            } else if (message != 0 && message == m_uRegistered[1]) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] TCC_CDK_DEMUX_FILTER_READ_FAIL\n");
                g_MainScreen.Request(cMainScreen::REQ_PAUSE);
            } else if (message != 0 &&
                       (message == m_uRegistered[2] || message == m_uRegistered[3])) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] registered message 0x%x\n", message);
            } else if (message != 0 && message == m_uOutputSelection) {
                cNewFilterCtrl.SetOutputSelection(static_cast<int>(wp));
            }
            break;
    }
    // Handled messages come here too. WM_CREATE and WM_TIMER depend on it, since the message map
    // is what calls OnCreate and OnTimer.
    return CFrameWnd::WindowProc(message, wp, lp);
}
