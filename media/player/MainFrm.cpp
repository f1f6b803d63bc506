#include "MainFrm.h"

#include "ClipdeckSkin.h"
#include "FilterControl.h"
#include "ListWnd.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "PlayerTexts.h"
#include "StorageMap.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

void Report(UINT msg, WPARAM wp, LPARAM lp) { SendToWindow(ZAL_MAINMENU, msg, wp, lp); }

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

CMainFrame::CMainFrame() : m_SkinDraw(ClipdeckSkinTable()) {}

CMainFrame::~CMainFrame() = default;

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    m_b3DMap = Get3DMapSupport();
    g_Player.b3DMap = m_b3DMap;
    g_Player.bSdCard = GetSDCardSupport();
    g_Player.bMultiCard = GetMultiCardSupport();
    g_Player.dwCodePage = GetCodePage();
    g_Player.bPlayerShown = TRUE;
    m_nSetupState = m_bPhoneCall = 0;
    m_bAudioDecError = m_bVideoDecError = 0;
    for (int i = 0; i < 4; ++i) m_uRegistered[i] = RegisterWindowMessageW(kRegisteredNames[i]);
    m_uOutputSelection = RegisterWindowMessageW(kOutputSelectionName);
    SetWindowText(ZAL_MULTIMEDIA);
    g_Player.hMainWnd = m_hWnd;
    CBrowserWnd::SetMainWnd(m_hWnd);
    m_SkinDraw.LoadImages();
    SetPlayerSkin(&m_SkinDraw);
    SetListSkin(&m_SkinDraw);
    g_MainScreen.Create(m_hWnd, &m_SkinDraw);
    g_ListWnd.Create(m_hWnd, &m_SkinDraw);
    g_MsgPopup.Create(m_hWnd, &m_SkinDraw);
    g_MainScreen.LoadInitVariable();
    m_nCurStorage = 1;
    g_MainScreen.Wnd().BringToTop();
    return 0;
}

// ---- Helpers --------------------------------------------------------------------------

void CMainFrame::AlphaBlend(BOOL on) { cNewFilterCtrl.SetAlphaBlend(on); }

void CMainFrame::SetCaptionKey() {
    cNewFilterCtrl.SetCaptionKeyColor(g_MainScreen.IsVideoLocked() ? 0 : PlayerKeyColor());
}

void CMainFrame::VideoReport(WPARAM a, LPARAM b) { Report(UM_VIDEO_SHOW_REPORT, a, b); }

void CMainFrame::LeaveFullScreen() {
    if (g_MainScreen.GetScreenMode() == MODE_VIDEO_FULL && g_MainScreen.GetPipMode() == 3)
        g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
}

void CMainFrame::SendPopupText() {
    const std::u16string name = g_MainScreen.GetPlayFileName();
    if (name.empty()) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] popup text :: no file name\n");
        return;
    }
    const DWORD app = g_MainScreen.GetSource() == 1 ? APP_ID_VIDEO : APP_ID_MUSIC;
    SendPopupTextTo(ZAL_POPUPSCREEN, app, name.c_str());
}

// ---- Storage presence -----------------------------------------------------------------

void CMainFrame::SaveStorageStates() {
    std::copy(std::begin(m_byStorage), std::end(m_byStorage), g_MainScreen.Config().byStorage);
}

void CMainFrame::RestoreStorageStates() {
    const BYTE* saved = g_MainScreen.Config().byStorage;
    std::copy(saved, saved + STORAGE_COUNT, m_byStorage);
}

void CMainFrame::Scan() {
    for (int id = 0; id < STORAGE_COUNT; ++id) m_byStorage[id] = StoragePresent(id) ? STORAGE_PRESENT : STORAGE_ABSENT;
    SaveStorageStates();
}

void CMainFrame::MarkInUse(int id) {
    Scan();
    if (id >= 0 && id < STORAGE_COUNT) m_byStorage[id] = STORAGE_IN_USE;
}

void CMainFrame::MarkRemoved(int id) {
    Scan();
    if (id >= 0 && id < STORAGE_COUNT) m_byStorage[id] = STORAGE_ABSENT;
}

// USB 4 counts like USB 1-3: its files write the USB resume records as theirs do.
int CMainFrame::LastUsed() const {
    for (int id = 0; id < STORAGE_COUNT; ++id)
        if (m_byStorage[id] == STORAGE_IN_USE) return id;
    return -1;
}

int CMainFrame::FirstPresent() const {
    for (int id = 0; id < STORAGE_COUNT; ++id) {
        if (id == STORAGE_SDCARD && !g_Player.bSdCard) continue;
        if (id == STORAGE_MULTICARD && !g_Player.bMultiCard) continue;
        if (m_byStorage[id] == STORAGE_PRESENT) return id;
    }
    return -1;
}

int CMainFrame::Check(int id) {
    if (id < 0 || id >= STORAGE_COUNT) return -1;
    bool ok = StoragePresent(id);
    if (id == STORAGE_SDCARD && !g_Player.bSdCard) ok = false;
    if (id == STORAGE_MULTICARD && !g_Player.bMultiCard) ok = false;
    m_byStorage[id] = ok ? STORAGE_PRESENT : STORAGE_ABSENT;
    return ok ? id : -1;
}

void CMainFrame::FirstDeviceCheck() {
    const int found = Check(LastUsed());
    if (g_ListWnd.HasRows()) return;
    if (found == -1) {
        Scan();
        const int first = FirstPresent();
        if (first == -1) {
            m_bNoMedia = 1;
            if (g_MainScreen.GetPipMode() == 3) {
                g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
                g_MainScreen.ModeChange(MODE_VIDEO_NULL);
                g_MainScreen.ClearList();
            } else {
                Report(UM_NO_MEDIA_REPORT, 0, 0);
            }
        } else {
            m_bNoMedia = 0;
            g_ListWnd.AutoPlay(StorageRoot(first));
        }
    } else {
        g_ListWnd.Resume(found);
    }
}

void CMainFrame::OnStorageChanged(WPARAM wp, LPARAM lp) {
    const int id = LOWORD(wp);
    if (id >= STORAGE_COUNT) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] UM_STORAGE_DEVICE_CHANGED :: unknown storage %d\n", id);
        return;
    }
    if (lp)
        DeviceInsert(id);
    else
        DeviceRemove(id);
    SaveStorageStates();
    g_ListWnd.UpdateStorageButtons();
}

void CMainFrame::DeviceInsert(int id) {
    m_bNoMedia = 0;
    g_MsgPopup.ShowMessage(POPUP_INSERTED, StorageDisplayName(id));
    MarkInUse(id);
    m_nCurStorage = id;
    // A card keeps a file of the SD card playing, a stick a file of any stick.
    const int playing = StorageOfPath(g_MainScreen.GetPlayPath().c_str());
    const bool stays = IsCardStorage(id) ? playing == STORAGE_SDCARD
                                         : (playing >= STORAGE_USB1 && playing <= STORAGE_USB4);
    if (!stays) {
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        g_MainScreen.ClearList();
        g_ListWnd.Resume(id);
    }
    if (!g_Player.bPlayerShown && GetPIPState() == 0) OnShowWindowMsg(1);
}

void CMainFrame::DeviceRemove(int id) {
    MarkRemoved(id);
    g_MsgPopup.ShowMessage(POPUP_REMOVED, StorageDisplayName(id));
    const int playing = StorageOfPath(g_MainScreen.GetPlayPath().c_str());
    if (playing == id || (g_MainScreen.GetPlayPath().empty() && m_nCurStorage == id)) {
        if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) g_MainScreen.Stop();
        g_ListWnd.ClearList();
        g_MainScreen.ClearList();
        g_MainScreen.InitTexts();
        g_MainScreen.Wnd().SetText(0, u" ");
        g_ListWnd.Wnd().SetText(0, u" ");
        Scan();
        const int next = FirstPresent();
        if (next == -1) {
            g_MainScreen.ModeChange(MODE_VIDEO_NULL);
            g_MainScreen.PipMode(3);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        m_nCurStorage = next;
        g_ListWnd.Resume(next);
    } else {
        Scan();
        if (FirstPresent() == -1) {
            g_MainScreen.ModeChange(MODE_AUDIO);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
    }
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_STOP && !g_MainScreen.IsBusy()) {
        Scan();
        const int next = FirstPresent();
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        if (next == -1) {
            g_MainScreen.ModeChange(MODE_AUDIO);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
        if (StorageOfPath(g_MainScreen.GetPlayPath().c_str()) != next) g_ListWnd.Resume(next);
    }
}

// ---- Show, hide, PIP, sleep, setup, phone, safe drive ----------------------------------

void CMainFrame::OnShowWindowMsg(WPARAM wp) {
    if (wp == 0) {
        g_MainScreen.ResetPlayBarDrag();
        if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY) SetTimer(TIMER_TIME, 500);
        ::ReleaseCapture();
        g_MainScreen.SetAllButtonsCheck(FALSE);
        g_ListWnd.ReleaseButtons(FALSE);
        g_Player.bPlayerShown = FALSE;
        m_nDisplayMode = 0;
        KillTimer(TIMER_AUTO_FULL);
        if (m_nSetupState == 2) VideoReport(0, 0);
        SetAPPShow(0);
        AlphaBlend(FALSE);
        if (HWND v = g_MainScreen.VideoWnd()) ::SendMessageW(v, UM_VIDEO_BLACK, 0, 0);
        g_MainScreen.PipMode(0);
        ::SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
        return;
    }
    SetAPPShow(1);
    m_nSetupState = m_bSetupOverPlayer = m_bPhoneCall = 0;
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
    ::SetForegroundWindow(m_hWnd);
    m_nDisplayMode = 3;
    const BOOL wasHidden = !g_Player.bPlayerShown;
    g_MainScreen.PipMode(3);
    if (wasHidden && g_MainScreen.GetScreenMode() != MODE_AUDIO)
        g_MainScreen.ModeChange(g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP ? MODE_VIDEO_WINDOW
                                                                                 : MODE_VIDEO_NULL);
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY) SetTimer(TIMER_TIME, 500);
    g_Player.bPlayerShown = TRUE;
    if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
}

void CMainFrame::OnPipModeSet(WPARAM mode) {
    switch (mode) {
        case 0:
            g_Player.bPlayerShown = FALSE;
            g_MainScreen.PipMode(0);
            Report(UM_A2M_PIP_MODE_REPORT, 0, 0);
            OnShowWindowMsg(0);
            break;
        case 1:
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 400, 0, 400, 480, SWP_SHOWWINDOW);
            g_MainScreen.PipMode(1);
            Report(UM_A2M_PIP_MODE_REPORT, 1, 0);
            m_nDisplayMode = 1;
            break;
        case 2:
            ::SetWindowPos(m_hWnd, HWND_TOP, 192, 0, 608, 480, SWP_SHOWWINDOW);
            g_MainScreen.PipMode(2);
            Report(UM_A2M_PIP_MODE_REPORT, 2, 0);
            m_nDisplayMode = 2;
            break;
        case 3:
            m_nDisplayMode = 3;
            ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
            ::SetForegroundWindow(m_hWnd);
            g_MainScreen.PipMode(3);
            g_Player.bPlayerShown = TRUE;
            Report(UM_A2M_PIP_MODE_REPORT, 3, 0);
            break;
        default:
            break;
    }
}

void CMainFrame::OnSleep(WPARAM wp) {
    if (wp == 1) {
        if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY) {
            AlphaBlend(FALSE);
            g_MainScreen.Pause();
        }
        g_MainScreen.SaveInitVariable();
        return;
    }
    if (m_nDisplayMode == 3 && !g_MainScreen.IsVideoLocked()) AlphaBlend(TRUE);
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PAUSE) g_MainScreen.PlayCurrent();
}

void CMainFrame::OnSetupMode(WPARAM wp) {
    const DWORD mode = g_MainScreen.GetScreenMode();
    if (wp == 1) {
        KillTimer(TIMER_AUTO_FULL);
        m_nSetupState = 1;
        if (g_Player.bPlayerShown) {
            m_bSetupOverPlayer = 1;
            if (g_MainScreen.IsPlayBarDragging()) {
                g_MainScreen.ResetPlayBarDrag();
                if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY) SetTimer(TIMER_TIME, 500);
            }
            ::ReleaseCapture();
            g_MainScreen.SetAllButtonsCheck(FALSE);
            if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        } else {
            m_bSetupOverPlayer = 0;
        }
        VideoReport(0, 0);
        if (mode == MODE_VIDEO_WINDOW || mode == MODE_VIDEO_FULL) AlphaBlend(FALSE);
        return;
    }
    m_nSetupState = 0;
    if (m_bPhoneCall) return;
    if (!g_Player.bPlayerShown || mode == MODE_AUDIO) {
        g_MainScreen.VideoSize(0);
        AlphaBlend(FALSE);
    } else if (g_MainScreen.IsVideoLocked()) {
        AlphaBlend(FALSE);
        if (mode != MODE_VIDEO_WINDOW) g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
    } else {
        AlphaBlend(TRUE);
    }
    // The list stays as it is when the setup screen closes over it.
}

void CMainFrame::OnSetupVideoShow(WPARAM wp) {
    const DWORD mode = g_MainScreen.GetScreenMode();
    const bool video = mode == MODE_VIDEO_WINDOW || mode == MODE_VIDEO_FULL;
    if (wp == 1) {
        KillTimer(TIMER_AUTO_FULL);
        m_nSetupState = 2;
        if (video) {
            if (!g_MainScreen.IsVideoLocked() && !m_bPhoneCall) {
                g_MainScreen.VideoSize(3);
                AlphaBlend(TRUE);
                VideoReport(1, 1);
            } else {
                AlphaBlend(FALSE);
            }
        }
        return;
    }
    m_nSetupState = 1;
    VideoReport(0, 0);
    if (video) AlphaBlend(FALSE);
}

void CMainFrame::OnPhoneStart(WPARAM wp) {
    if (wp == 1) {
        m_bPhoneCall = 1;
        if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_PAUSE) g_MainScreen.Pause();
        g_MainScreen.SetAllButtonsCheck(FALSE);
        KillTimer(TIMER_AUTO_FULL);
        AlphaBlend(FALSE);
    } else if (wp == 0) {
        m_bPhoneCall = 0;
        if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PAUSE) g_MainScreen.PlayCurrent();
        if (!g_MainScreen.IsVideoLocked() && g_Player.bPlayerShown && m_nDisplayMode != 1) {
            if (g_MainScreen.GetScreenMode() != MODE_AUDIO) g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
            AlphaBlend(TRUE);
            SetTimer(TIMER_AUTO_FULL, 5000);
        }
    }
}

void CMainFrame::OnSafeDriveMode(WPARAM wp) {
    const bool applies = g_MainScreen.GetScreenMode() != MODE_AUDIO && !m_bPhoneCall &&
                         m_nSetupState != 1 && g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP;
    HWND video = g_MainScreen.VideoWnd();
    // Either word, the message's or the shared setting's, that says the car drives locks.
    const bool driving = wp == 1 || GetSafeDriveMode();
    if (driving) {
        g_MainScreen.SetVideoLocked(TRUE);
        AlphaBlend(FALSE);
        if (video) ::SendMessageW(video, UM_VIDEO_BLACK, 0, 0);
        if (applies) {
            if (!g_Player.bPlayerShown) {
                if (video) ::SendMessageW(video, UM_VIDEO_BLACK, 0, 0);
            } else if (m_nDisplayMode == 3) {
                g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
                g_MainScreen.SetVideoLocked(TRUE);
                if (video) ::InvalidateRect(video, nullptr, FALSE);
            }
        }
        cNewFilterCtrl.SetCaptionKeyColor(0);
        VideoReport(0, 0);
        return;
    }
    g_MainScreen.SetVideoLocked(FALSE);
    if (!applies) return;
    if (m_nDisplayMode == 3 && g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY)
        g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
    if (m_nSetupState == 2 || g_Player.bPlayerShown) {
        g_MainScreen.VideoSize(3);
        AlphaBlend(TRUE);
    }
    if (m_nDisplayMode == 1 || m_nDisplayMode == 2) g_MainScreen.VideoSize(m_nDisplayMode);
    if (video) ::SendMessageW(video, UM_VIDEO_KEY_COLOR, 1, 0);
    SetTimer(TIMER_AUTO_FULL, 5000);
    SetCaptionKey();
    VideoReport(1, 0);
}

// ---- Keys ---------------------------------------------------------------------------

void CMainFrame::OnHWSeek(WPARAM wp) {
    if (g_MainScreen.IsBusy()) return;
    Report(UM_KEY_TOUCH_NOTIFY, 0, 0);
    if (g_MainScreen.GetScreenMode() == MODE_VIDEO_FULL && g_MainScreen.GetPipMode() == 3 &&
        m_nSetupState == 0)
        SetTimer(TIMER_LEAVE_FULL, 50);
    if (wp)
        g_MainScreen.Next();
    else
        g_MainScreen.Prev();
    SetTimer(TIMER_START_FILE, 1000);
    SendPopupText();
}

void CMainFrame::OnSWCKey(WPARAM code, LPARAM kind) {
    if (g_MainScreen.IsBusy()) return;
    auto notify = [] { Report(UM_KEY_TOUCH_NOTIFY, 0, 0); };
    switch (code) {
        case 16:
        case 17:
            if (kind == 5) return;
            KillTimer(TIMER_START_FILE);
            if (g_ListWnd.IsShown()) {
                g_ListWnd.KeyPage(code == 17);
                g_ListWnd.Wnd().m_info.list.style[1].nImage = CIMG_LIST_SEL;
                g_ListWnd.Wnd().SetRedraw(FALSE, BROWSER_REDRAW_ALL);
                notify();
            }
            break;
        case 18:
        case 19:
            if (kind != SWC_KIND_STEP) return;
            if (g_ListWnd.IsShown()) {
                g_ListWnd.MoveSelection(code == 19);
                notify();
            }
            break;
        case 20:
            if (m_nDisplayMode != 3) return;
            if (!g_ListWnd.IsShown()) {
                g_ListWnd.ListShow();
                g_ListWnd.Wnd().m_info.list.style[1].nImage = CIMG_LIST_SEL;
                g_ListWnd.Wnd().SetRedraw(FALSE, BROWSER_REDRAW_ALL);
                notify();
            } else {
                g_ListWnd.ActivateSelection();
                g_ListWnd.Wnd().m_info.list.style[1].nImage = CIMG_LIST_SEL;
                g_ListWnd.Wnd().SetRedraw(FALSE, BROWSER_REDRAW_ALL);
            }
            break;
        case 21:
            if (g_ListWnd.IsShown()) {
                g_ListWnd.OnButtonUp(LSB_BACK);
                notify();
            }
            break;
        case 23:
            if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY)
                g_MainScreen.Pause();
            else
                g_MainScreen.PlayCurrent();
            notify();
            break;
        case 24:
        case 26:
            LeaveFullScreen();
            if (code == 24)
                g_MainScreen.Prev();
            else
                g_MainScreen.Next();
            // The chosen file starts a second after the last press, as with the seek key.
            SetTimer(TIMER_START_FILE, 1000);
            SendPopupText();
            notify();
            break;
        case 25:
            LeaveFullScreen();
            if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) g_MainScreen.Stop();
            notify();
            break;
        case 64:
            if (!g_Player.bPlayerShown) return;
            if (g_ListWnd.IsShown())
                g_ListWnd.ToggleMediaSrc();
            else
                g_MainScreen.SrcChange();
            notify();
            break;
        default:
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] unknown steering-wheel key %d\n", static_cast<int>(code));
            break;
    }
}

// ---- Graph events -------------------------------------------------------------------

void CMainFrame::OnFirstVideoFrame() {
    g_MainScreen.SetPictureShown(TRUE);
    HWND video = g_MainScreen.VideoWnd();
    if (!g_MainScreen.IsVideoLocked()) {
        if (m_nDisplayMode == 1 || m_nDisplayMode == 2) g_MainScreen.ModeChange(MODE_VIDEO_FULL);
        SetCaptionKey();
        if (video) ::SendMessageW(video, UM_VIDEO_KEY_COLOR, m_b3DMap ? 1 : 0, 0);
        g_MainScreen.SetCaptionArea();
        if (!g_Player.bPlayerShown) {
            if (m_nSetupState == 2) {
                g_MainScreen.VideoSize(3);
                AlphaBlend(TRUE);
            } else {
                g_MainScreen.VideoSize(0);
            }
        } else {
            if (m_bPhoneCall || m_nDisplayMode != 3) return;
            AlphaBlend(m_nSetupState != 1);
        }
        VideoReport(1, 1);
        return;
    }
    cNewFilterCtrl.SetCaptionKeyColor(0);
    VideoReport(0, 0);
    if (m_nDisplayMode == 3) g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
}

void CMainFrame::OnGraphNotify() {
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (SUCCEEDED(cNewFilterCtrl.GetEvent(&code, &p1, &p2))) {
        cNewFilterCtrl.FreeEventParams(code, p1, p2);
        switch (code) {
            case EC_COMPLETE:
                // The time bar normally ends the file; this catches a file whose total
                // was never known or whose clock stopped short of it.
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] EC_COMPLETE\n");
                g_MainScreen.FileEnded();
                break;
            case EC_ERRORABORT:
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] graph aborted (0x%x)\n", static_cast<unsigned>(p1));
                g_MainScreen.OnGraphAbort();
                break;
            case 0xB:
            case EC_CLOCK_CHANGED:
                break;
            case EC_VIDEOFRAMEREADY:
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] video %d x %d\n", cNewFilterCtrl.GetVideoHeight(),
                             cNewFilterCtrl.GetVideoWidth());
                break;
            case EC_USER_DRAW_FIRST_VIDEOFRAME:
                SetTimer(TIMER_AUTO_FULL, 5500);
                if (g_MainScreen.IsSeekPending())
                    SetTimer(TIMER_FIRST_FRAME, 600);
                else
                    OnFirstVideoFrame();
                break;
            case EC_USER_UNSUPPORTTED_VIDEO:
                g_MainScreen.Request(cMainScreen::REQ_PAUSE);
                g_MsgPopup.ShowMessage(POPUP_BAD_FILE, u"");
                SetTimer(TIMER_SKIP, 3000);
                break;
            case EC_USER_NUMBER_OF_CAPTION:
                g_MainScreen.SetInnerCaptions(static_cast<DWORD>(p1));
                break;
            case EC_USER_UPDATE_SEEKABLE_DURATION: {
                double d = 0;
                const uint64_t bits = static_cast<uint64_t>(p1);
                std::memcpy(&d, &bits, sizeof(d));
                g_MainScreen.SetSeekableDuration(d);
                break;
            }
            case EC_USER_AUDIO_DEC_ERROR:
                m_bAudioDecError = 1;
                break;
            case EC_USER_VIDEO_DEC_ERROR:
                m_bVideoDecError = 1;
                break;
            case EC_USER_SEEK_REACHED:
                cNewFilterCtrl.SetCaptionPosition(
                    static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(p2)) << 32) |
                                          static_cast<uint32_t>(p1)));
                break;
            default:
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] graph event 0x%x\n", static_cast<unsigned>(code));
                break;
        }
    }
}

// ---- Close ---------------------------------------------------------------------------

void CMainFrame::OnCloseRequest() {
    if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) OnShowWindowMsg(0);
    g_MainScreen.Close();
    Report(UM_APP_INACTIVE_REPORT, 0, APP_ID_MUSIC);
    Report(UM_APP_CLOSE_REPORT, 0, APP_ID_MUSIC);
    ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

// ---- Dispatch ------------------------------------------------------------------------

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    switch (message) {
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
            if (message != 0 && message == m_uRegistered[0]) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] TCC_VPU_DEC_GMC_USED\n");
                g_MsgPopup.ShowMessage(POPUP_VIDEO_CODEC, u"GMC ERROR");
                g_MainScreen.Next();
                SetTimer(TIMER_START_FILE, 300);
            } else if (message != 0 && message == m_uRegistered[1]) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] TCC_CDK_DEMUX_FILTER_READ_FAIL\n");
                g_MainScreen.Request(cMainScreen::REQ_PAUSE);
            } else if (message != 0 && (message == m_uRegistered[2] || message == m_uRegistered[3])) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] registered message 0x%x\n", message);
            } else if (message != 0 && message == m_uOutputSelection) {
                cNewFilterCtrl.SetOutputSelection(static_cast<int>(wp));
            }
            break;
    }
    return CFrameWnd::WindowProc(message, wp, lp);
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != TIMER_LIST_UP && id != TIMER_LIST_DOWN && id != TIMER_TITLE && id != TIMER_TIME) KillTimer(id);
    const DWORD status = g_MainScreen.GetPlayStatus();
    switch (id) {
        case TIMER_START: {
            Report(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC);
            const DWORD mode = g_MainScreen.GetScreenMode();
            if ((mode == MODE_VIDEO_WINDOW || mode == MODE_VIDEO_FULL) && status == PLAY_STATUS_PLAY)
                g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
            if (status == PLAY_STATUS_STOP) {
                g_MainScreen.EnableButtons(2);
                SetTimer(TIMER_LOADING, 50);
            }
            SetTimer(TIMER_FIRST_CHECK, 300);
            break;
        }
        case TIMER_LIST_UP:
        case TIMER_LIST_DOWN:
            Report(UM_KEY_TOUCH_NOTIFY, 0, 0);
            g_ListWnd.ScrollPage(id == TIMER_LIST_UP);
            break;
        case TIMER_LOADING:
            g_MsgPopup.ShowMessage(POPUP_LOADING, u"");
            break;
        case TIMER_FIRST_CHECK:
            RestoreStorageStates();
            FirstDeviceCheck();
            break;
        case TIMER_CHILDREN:
            if (HWND b = g_MainScreen.PlayBarWnd()) ::ShowWindow(b, SW_SHOW);
            if (HWND a = g_MainScreen.AlbumArtWnd()) ::ShowWindow(a, SW_SHOW);
            break;
        case TIMER_TITLE: {
            const std::u16string name = g_MainScreen.GetPlayFileName();
            if (name.size() <= 30) {
                g_ListWnd.Wnd().SetText(0, name.c_str());
                KillTimer(TIMER_TITLE);
                break;
            }
            if (status == PLAY_STATUS_STOP) g_Player.nTitleScroll = 0;
            if (g_Player.nTitleScroll >= static_cast<int>(name.size())) g_Player.nTitleScroll = 0;
            const std::u16string shown = name.substr(g_Player.nTitleScroll) + u" - " + name;
            g_MainScreen.Wnd().SetText(0, shown.c_str());
            g_ListWnd.Wnd().SetText(0, shown.c_str());
            ++g_Player.nTitleScroll;
            break;
        }
        case TIMER_TIME:
            g_MainScreen.UpdatePlayTime();
            if (g_Player.nTitleScroll == 0 && status == PLAY_STATUS_PLAY) {
                MarkInUse(StorageOfPath(g_MainScreen.GetPlayPath().c_str()));
                SaveStorageStates();
                ++g_Player.nTitleScroll;
            }
            break;
        case TIMER_SKIP:
            if (g_MainScreen.GetListCount() > 1) {
                if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
                g_MainScreen.Stop();
                g_MainScreen.Next();
                g_MainScreen.PlayCurrent();
            } else {
                g_MainScreen.ModeChange(MODE_VIDEO_NULL);
                g_MainScreen.Stop();
                g_MsgPopup.Hide();
                if (!g_ListWnd.IsShown()) g_MsgPopup.ShowMessage(POPUP_BAD_LAST, u"");
                for (UINT_PTR t : {UINT_PTR{TIMER_POPUP}, UINT_PTR{TIMER_TITLE}, UINT_PTR{TIMER_AUTO_FULL}}) KillTimer(t);
            }
            break;
        case TIMER_AUTO_FULL:
            if (g_MainScreen.GetScreenMode() == MODE_VIDEO_WINDOW && g_Player.bPlayerShown &&
                !g_ListWnd.IsShown() && !g_MainScreen.IsVideoLocked() && status == PLAY_STATUS_PLAY)
                g_MainScreen.ModeChange(MODE_VIDEO_FULL);
            break;
        case TIMER_REPEAT:
            if (g_MainScreen.GetContainer() == TC_CONTAINER_MPG) {
                g_MainScreen.Stop();
                g_MainScreen.PlayIndex(g_MainScreen.GetCurrentIndex());
            } else {
                g_MainScreen.Seek(0, true);
            }
            break;
        case TIMER_START_FILE:
            if (status != PLAY_STATUS_STOP) g_MainScreen.Stop();
            g_MainScreen.PlayCurrent();
            g_Player.nTitleScroll = 0;
            SendPopupText();
            SetTimer(TIMER_LIST_CLOSE, 600);
            break;
        case TIMER_SOURCE: {
            const std::u16string& folder = g_ListWnd.CurrentFolder();
            if (folder.empty()) {
                g_MainScreen.ModeChange(MODE_VIDEO_NULL);
                g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            } else {
                const int id = StorageOfPath(folder.c_str());
                if (id >= 0) g_ListWnd.Resume(id);
            }
            break;
        }
        case TIMER_POPUP:
            g_MsgPopup.Hide();
            break;
        case TIMER_FIRST_FRAME:
            OnFirstVideoFrame();
            break;
        case TIMER_LIST_CLOSE:
            if (g_ListWnd.IsShown()) {
                if (g_ListWnd.IsPlayFolder() && !g_ListWnd.IsSameSource())
                    g_ListWnd.OnButtonUp(LSB_BACK);
                else
                    g_ListWnd.ListHide();
            }
            break;
        case TIMER_LEAVE_FULL:
            g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
            break;
        case TIMER_PIP_HALF:
        case TIMER_PIP_QUARTER:
        case TIMER_PIP_FULL:
            Report(UM_A2M_PIP_CHANGE_REQ, 0, id == TIMER_PIP_HALF ? 1 : id == TIMER_PIP_QUARTER ? 2 : 3);
            if (HWND s = g_MainScreen.Wnd().GetSafeHwnd()) ::UpdateWindow(s);
            break;
        case TIMER_RESUME: {
            const int index = g_ListWnd.ResumeIndexPending();
            const DWORD position = g_ListWnd.TakeResumePosition();
            g_MainScreen.PlayIndex(index);
            if (position) g_MainScreen.Seek(position);
            break;
        }
        default:
            break;
    }
}
