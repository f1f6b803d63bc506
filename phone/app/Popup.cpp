// The two popups: calls, phone-book downloads, notices and confirmations in cPopup, the
// redial prompt in cRedialPopup. While cPopup is open the other screens' keys are off.
#include <cstdio>
#include <string>

#include "BtLink.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "MainFrm.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/storage.h"
#include "ce/message.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"

namespace {

// Uses one popup window for many purposes by laying out its keys and texts afresh each time. A
// typical use resets the keys, stores a kind, sets the two lines, switches on the keys it needs
// and calls Open. The stored kind later tells OnButtonUp what the shared close and delete keys
// have to do. A contacts download runs from SetPBAP through the choice of source to
// StartPbDownload and then ShowPbProgress, which stores the result and reloads the phone book.
// Open and Close belong together, since they turn the other screens' keys off and on.
enum {
    KIND_CALL = 0,
    KIND_NOTICE = 1,
    KIND_DEL_DEVICE = 2,
    KIND_PB_CONNECT = 10,
    KIND_DEL_LIST = 12,
    KIND_PB_DOWNLOAD = 13
};

// Captions of buttons 5 to 9 in this order: cancel, close, delete, phone, SIM.
const T_BT_TEXT* const kCaptionKeys[5] = {&bttext::kCancel, &bttext::kClose, &bttext::kDelete,
                                          &bttext::kPhoneKey, &bttext::kSim};
// Left edges by button number. Some keys share a place, such as 7 with 8 and 6 with 9, so they
// must not be in use at the same time.
const int kKeyX[11] = {24, 24, 135, 246, 135, 246, 135, 24, 24, 135, 299};

bool CallInProgress() {
    return btlink::call_info.state != btlink::bt_call_none;
}

void SetCaptionKeys(T_BROWSER_INFO& info) {
    for (int k = 0; k < 5; ++k) {
        const LPCWSTR text = BtText(*kCaptionKeys[k]);
        SetKeyCaption(info.caption[5 + k], text, FitCaptionHeight(text, 26, FALSE, 105), FALSE, 5,
                      0, 0, 111, 60);
    }
}

}  // namespace

BOOL cPopup::Create() {
    m_hWnd = CreatePopupHost(u"BT_POPUP");
    if (!m_hWnd) return FALSE;
    ::ShowWindow(m_hWnd, SW_HIDE);
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_POPUP, BT_POPUP_DOWN, BT_POPUP_UP);
    const int images[5][2] = {{IMG_POP_CALL_N, IMG_POP_CALL_S},
                              {IMG_POP_TRANSFER_N, IMG_POP_TRANSFER_S},
                              {IMG_POP_MUTE_N, IMG_POP_MUTE_S},
                              {IMG_POP_HANGUP_N, IMG_POP_HANGUP_S},
                              {IMG_POP_HANGUP_N, IMG_POP_HANGUP_S}};
    for (int i = 0; i < 10; ++i) {
        // Buttons 0 to 4 have pictures of their own. 5 to 9 share one blank face and are told
        // apart by their captions.
        const int n = i < 5 ? images[i][0] : IMG_POP_BTN_N;
        const int s = i < 5 ? images[i][1] : IMG_POP_BTN_S;
        SetKey(info.button[i], kKeyX[i], 121, 111, 60, n, s);
    }
    SetKey(info.button[10], 299, 10, 71, 51, IMG_EXIT_N, IMG_EXIT_S);
    info.button[10].bTransparent = 1;
    SetCaptionKeys(info);
    SetField(info.text[0], 0, 18, 370, 30, 5, 30);
    SetField(info.text[1], 0, 68, 370, 28, 5, 23);
    for (int i = 0; i <= 10; ++i) {
        info.button[i].nZOrder = i;
        info.button[i].bUse = 0;
    }
    g_wndPopup.SetInfo(&info);
    m_bShown = 0;
    return g_wndPopup.Create(m_hWnd, 0, 0, 380, 190, 3003);
}

// Switches off all keys and also undoes the layout of ShowActiveCall, putting key 4 back at 135
// and the title back to 370 pixels. The texts and m_nKind stay, so the caller has to set what it
// needs.
void cPopup::ResetButtons() {
    T_BROWSER_INFO& info = g_wndPopup.m_info;
    for (int i = 0; i <= 10; ++i) {
        info.button[i].bUse = 0;
        info.button[i].nZOrder = i;
        info.button[i].crTransparent = RGB(0xFF, 0x00, 0xFF);
    }
    info.button[4].nX = info.button[4].nHitX = 135;
    info.text[0].nCX = 370;
}

void cPopup::UseKey(int i) {
    g_wndPopup.m_info.button[i].bUse = 1;
}

// A null argument leaves that line as it is. To clear a line, pass an empty string.
void cPopup::SetTexts(LPCWSTR t0, LPCWSTR t1) {
    if (t0) {
        m_strLine[0] = t0;
        g_wndPopup.SetText(0, t0);
    }
    if (t1) {
        m_strLine[1] = t1;
        g_wndPopup.SetText(1, t1);
    }
}

// May be called again while the popup is open, as progress updates do. The zeros for position and
// size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
void cPopup::Open() {
    g_MainScreen.EnableMenu(FALSE);
    g_PBWnd.EnableButtons(FALSE);
    g_SetupWnd.EnableButtons(FALSE);
    g_MusicWnd.EnableButtons(FALSE);
    m_bShown = 1;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::InvalidateRect(g_wndPopup.GetSafeHwnd(), nullptr, FALSE);
}

void cPopup::Close() {
    // Without this test, closing a popup that is not open would still switch on the keys of the
    // other screens.
    if (!m_bShown) return;
    m_bShown = 0;
    m_bDlStopped = 0;
    g_MainScreen.EnableMenu(TRUE);
    g_PBWnd.EnableButtons(TRUE);
    g_SetupWnd.EnableButtons(TRUE);
    g_MusicWnd.EnableButtons(TRUE);
    ::KillTimer(g_hFrameWnd, TIMER_PBAP_DOWNLOAD);
    ::ShowWindow(m_hWnd, SW_HIDE);
}

// Asked first by the three call popups. When it returns true the caller must show nothing, and a
// popup that was already open has been closed.
bool cPopup::MirrorShown() {
    if (!GetMirrorLinkState()) return false;
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] IncomingCall__ MirrorLink \n");
    Close();
    return true;
}

void cPopup::ShowIncomingCall(LPCWSTR caller) {
    if (MirrorShown()) return;
    ResetButtons();
    m_nKind = KIND_CALL;
    // A null caller becomes an empty string, since SetTexts would otherwise keep the line of the
    // popup before.
    SetTexts(BtText(bttext::kIncomingCall), caller ? caller : u"");
    UseKey(0);
    UseKey(3);
    Open();
}

void cPopup::ShowOutgoingCall(LPCWSTR called) {
    if (MirrorShown()) return;
    ResetButtons();
    m_nKind = KIND_CALL;
    // A missing or empty number is replaced by a general text, so the second line is not blank.
    SetTexts(BtText(bttext::kOutgoingCall),
             called && *called ? called : BtText(bttext::kCallingVolume));
    UseKey(4);
    Open();
}

// Can be called repeatedly with the running time, as each call rebuilds keys and texts.
void cPopup::ShowActiveCall(int seconds) {
    if (MirrorShown()) return;
    ResetButtons();
    m_nKind = KIND_CALL;
    T_BROWSER_INFO& info = g_wndPopup.m_info;
    // The title is cut to 299 pixels because key 10 starts at x 299. Key 4 moves to 246, since the
    // mute key takes 135, its usual place.
    info.text[0].nCX = 299;
    info.button[4].nX = info.button[4].nHitX = 246;
    const LPCWSTR place = btlink::setup_info.state == btlink::bt_state_sco_connected
                              ? BtText(bttext::kHandsFree)
                              : BtText(bttext::kPhone);
    // Hours, minutes and seconds: 3725 gives 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown
    // as 01:02:05.
    const std::u16string line = BtFormat(u"%s - %002d:%002d:%002d", place, seconds / 3600,
                                         (seconds / 60) % 60, seconds % 60);
    SetTexts(BtText(bttext::kCalling), line.c_str());
    const int mute = g_DialWnd.m_bMicMute ? IMG_POP_MUTE_S : IMG_POP_MUTE_N;
    SetKeyImages(g_wndPopup, 2, mute, mute, mute);
    UseKey(1);
    UseKey(2);
    UseKey(4);
    UseKey(10);
    // Once the user has closed the popup with key 10, later updates still refresh its contents but
    // do not bring it back up.
    if (!m_bUserClosed) Open();
}

void cPopup::Error(int code) {
    if (code != 1) return;
    ResetButtons();
    m_nKind = KIND_NOTICE;
    SetTexts(BtText(bttext::kNotice), BtText(bttext::kNoMoreBluetooth));
    UseKey(6);
    Open();
}

void cPopup::ConfirmDeleteDevice() {
    ResetButtons();
    m_nKind = KIND_DEL_DEVICE;
    SetTexts(BtText(bttext::kNotice), BtText(bttext::kConfirmDelete));
    UseKey(7);
    UseKey(5);
    Open();
}

// Remembers the list for the steps that follow. Only contacts open the popup at this point; for
// call lists it is prepared but stays as it was.
void cPopup::SetPBAP(int mode) {
    ResetButtons();
    m_nPbMode = mode;
    m_nKind = KIND_PB_CONNECT;
    SetTexts(g_PBWnd.GetTitle(mode), BtText(bttext::kConnecting));
    if (mode == 1) Open();
}

// Uses the list remembered by SetPBAP(int). Contacts offer the phone, the SIM and cancel; the
// other lists show no keys.
void cPopup::SetPBAP() {
    ResetButtons();
    m_nKind = KIND_PB_DOWNLOAD;
    m_nCount = 0;
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] cPopup::SetPBAP() = %d\n", m_nPbMode);
    SetTexts(g_PBWnd.GetTitle(m_nPbMode), m_nPbMode <= 4 ? BtText(bttext::kDownload) : u"");
    if (m_nPbMode == 1) {
        UseKey(8);
        UseKey(9);
        UseKey(5);
    }
    Open();
}

// While waiting, the null first text keeps the title and no key is offered. Otherwise the popup
// explains the missing support, offers close and stops the download timer.
void cPopup::ShowPbWait(LPCWSTR text, BOOL bWaiting) {
    ResetButtons();
    if (bWaiting) {
        SetTexts(nullptr, text);
    } else {
        SetTexts(BtText(bttext::kNotSupportPbap), BtText(bttext::kCheckSetting));
        UseKey(6);
        ::KillTimer(g_hFrameWnd, TIMER_PBAP_DOWNLOAD);
    }
    Open();
}

void cPopup::ConfirmDeleteList(int mode) {
    ResetButtons();
    m_nKind = KIND_DEL_LIST;
    // Kept until the delete key is pressed, when OnButtonUp reads the list number from here.
    m_nPbMode = mode;
    const std::u16string line =
        BtFormat(u"%s %s", g_PBWnd.GetTitle(mode), BtText(bttext::kConfirmDelete));
    SetTexts(BtText(bttext::kNotice), line.c_str());
    UseKey(7);
    UseKey(5);
    Open();
}

void cPopup::ShowPbProgress(BOOL bDownloading, int count) {
    ResetButtons();
    m_nKind = KIND_PB_DOWNLOAD;
    const LPCWSTR title = g_PBWnd.GetTitle(m_nPbMode);
    if (bDownloading) {
        // Each progress update resets the keys, so the flag is needed to keep the stop key from
        // coming back after it has been used.
        if (!m_bDlStopped) UseKey(6);
        const std::u16string line =
            BtFormat(u"%s %d %s", BtText(bttext::kDownload), count, BtText(bttext::kItems));
        SetTexts(title, line.c_str());
    } else {
        m_nCount = count;
        if (count < 1) {
            SetTexts(title, BtText(bttext::kNotFound));
        } else {
            NKDbgPrintfW(u"Downloaded [%d]\n", count);
            // During a call the popup's lines belong to the call. Only the text is held back, and
            // the received list is still stored below.
            if (!CallInProgress()) {
                const std::u16string line =
                    BtFormat(u"%s %d %s", BtText(bttext::kComplete), count, BtText(bttext::kItems));
                SetTexts(title, line.c_str());
            }
            // The kind counts from 0 and is set again before storing, because loading another tab
            // may have changed it. Reload comes last, as it reads the stored file back.
            btlink::phone_book.m_listKind = static_cast<BYTE>(m_nPbMode - 1);
            btlink::phone_book.PB_CopyToNand();
            if (m_nPbMode == 1) btlink::phone_book.PB_ListSortName(1);
            g_PBWnd.Reload();
        }
        if (!CallInProgress()) ::SetTimer(g_hFrameWnd, TIMER_PB_POPUP_CLOSE, 500, nullptr);
    }
    if (!CallInProgress() && g_MainScreen.m_nMode == 6 && g_MainScreen.m_bAppShown) Open();
}

// Stops the closing timer that ShowPbProgress may have started, so the notice stays until the user
// closes it. Away from the phone book the popup is closed instead, which also gives the other
// screens their keys back.
void cPopup::ShowPbNotStored(const T_BT_TEXT& text) {
    if (CallInProgress()) return;  // the call's popup stays; the log has the failure
    ::KillTimer(g_hFrameWnd, TIMER_PB_POPUP_CLOSE);
    ResetButtons();
    m_nKind = KIND_NOTICE;
    SetTexts(g_PBWnd.GetTitle(m_nPbMode), BtText(text));
    UseKey(6);
    if (g_MainScreen.m_nMode == 6 && g_MainScreen.m_bAppShown)
        Open();
    else
        Close();
}

void cPopup::StartPbDownload(BYTE source, int mode) {
    m_nKind = KIND_PB_DOWNLOAD;
    m_bDlStopped = 0;
    if (mode < 1 || mode > 4) mode = 1;
    m_nPbMode = mode;
    // Byte 1 is the source and byte 2 the list kind from 0, so received calls, mode 2, send 1. New
    // firmware gets all 8 bytes, older firmware the first 3.
    BYTE data[8] = {1, source, static_cast<BYTE>(mode - 1), 0, 0, 0, 0, 0};
    btlink::phone_book.m_listKind = static_cast<BYTE>(mode - 1);
    BT_SendMsg(btlink::BT_PB_DL_START, btlink::g_newFirmware ? 8 : 3, data);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH]  BT_PB_DL_START\n");
}

void cPopup::StopPbDownload() {
    BT_SendMsg(btlink::BT_PB_DL_STOP, 0, nullptr);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH]  BT_PB_DL_STOP\n");
    m_bDlStopped = 1;
}

// The inner block releases the file's lock before the phone book is called. Contacts are then set
// up again from a new temporary file, while a call list is simply removed.
void cPopup::DeleteListFile(int mode) {
    const std::u16string path = g_PBWnd.GetFilePath(mode);
    if (path.empty()) return;
    NKDbgPrintfW(u"\nDelFile [%s]\n", path.c_str());
    {
        std::lock_guard lock(btlink::PB_FileLock(path));
        DeleteFileW(path.c_str());
    }
    if (mode == 1) {
        btlink::phone_book.m_listKind = btlink::PB_LIST_CONTACTS;
        btlink::phone_book.PB_CreateTempFile();
        btlink::phone_book.PB_CopyToNand();
    }
}

// Muting acts on the press, which is why OnButtonUp has no case for key 2.
void cPopup::OnButtonDown(int i) {
    KeyTouchNotify();
    if (i != 2) return;
    const int muted = g_DialWnd.ToggleMicMute();
    const int img = muted ? IMG_POP_MUTE_S : IMG_POP_MUTE_N;
    SetKeyImages(g_wndPopup, 2, img, img, img);
    ::InvalidateRect(g_wndPopup.GetSafeHwnd(), nullptr, FALSE);
}

void cPopup::OnButtonUp(int i) {
    switch (i) {
        case 0:
        case 1:
            g_DialWnd.OnCallButton();
            break;
        case 3:
        case 4:
            g_DialWnd.HangUp();
            break;
        case 5:
            NKDbgPrintfW(u"[BLUETOOTH] POPUP::ID_CLOSE_POP[%d]\n", m_nKind);
            Close();
            break;
        case 10:
            // Remembers that the user closed it, then goes on as for key 6. ShowActiveCall reads
            // the flag before it opens the popup again.
            m_bUserClosed = 1;
            [[fallthrough]];
        case 6:
            NKDbgPrintfW(u"[BLUETOOTH] POPUP::ID_CLOSE_POP[%d]\n", m_nKind);
            // In a download the key asks the phone to stop and then hides itself, and the popup
            // stays open. In other kinds it closes at once and ends the connect timer.
            if (m_nKind == KIND_PB_DOWNLOAD) {
                StopPbDownload();
                g_wndPopup.m_info.button[6].bUse = 0;
                ::InvalidateRect(g_wndPopup.GetSafeHwnd(), nullptr, FALSE);
            } else {
                Close();
                ::KillTimer(g_hFrameWnd, TIMER_PB_CONNECT);
            }
            break;
        case 7:
            if (m_nKind == KIND_DEL_LIST) {
                // Counted again from the file at the moment of the press. An empty list just
                // closes the popup.
                const int items = g_PBWnd.GetItemCount(m_nPbMode);
                NKDbgPrintfW(u"[mode %d] [item num %d]\n", m_nPbMode, items);
                if (items > 0) {
                    DeleteListFile(m_nPbMode);
                    // Emptied before Show, which loads only when the list has no rows. Reload then
                    // brings the tab counts up to date.
                    g_wndPB.List_RemoveAll();
                    g_PBWnd.Show();
                    g_PBWnd.Reload();
                }
            } else if (m_nKind == KIND_DEL_DEVICE) {
                g_SetupWnd.DeleteDevice();
            }
            Close();
            NKDbgPrintfW(u"[ZAL_BLUETOOTH ] ID_DELETE\n");
            break;
        case 8:
        case 9:
            if (m_nPbMode == 1) {
                // Contacts get a new temporary file before the request goes out; ShowPbProgress
                // later has it stored with PB_CopyToNand.
                btlink::phone_book.m_listKind = btlink::PB_LIST_CONTACTS;
                btlink::phone_book.PB_CreateTempFile();
            }
            // The key gives the source: 8, the phone, sends 0 and 9, the SIM, sends 1.
            StartPbDownload(i == 8 ? 0 : 1, m_nPbMode);
            break;
        default:
            break;
    }
}

// Renews the key captions only. The two text lines change the next time the popup is filled.
void cPopup::OnLanguageChanged() {
    SetCaptionKeys(g_wndPopup.m_info);
}

// ---- Redial popup -------------------------------------------------------------------------

BOOL cRedialPopup::Create() {
    m_hWnd = CreatePopupHost(u"BT_REDIALPOPUP");
    if (!m_hWnd) return FALSE;
    ::ShowWindow(m_hWnd, SW_HIDE);
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_POPUP, BT_REDIAL_DOWN, BT_REDIAL_UP);
    SetKey(info.button[0], 24, 121, 111, 60, IMG_POP_BTN_N, IMG_POP_BTN_S);
    SetKey(info.button[1], 246, 121, 111, 60, IMG_POP_BTN_N, IMG_POP_BTN_S);
    info.button[1].nZOrder = 1;
    SetField(info.text[0], 115, 18, 150, 30, 5, 30);
    SetField(info.text[1], 0, 68, 370, 28, 5, 23);
    g_wndRedial.SetInfo(&info);
    m_bShown = 0;
    if (!g_wndRedial.Create(m_hWnd, 0, 0, 380, 190, 3005)) return FALSE;
    // The captions and both lines are set here, so creation and a later language change share the
    // same code.
    OnLanguageChanged();
    return TRUE;
}

void cRedialPopup::OnLanguageChanged() {
    // Read once and passed to each lookup, so the four texts are in the same language.
    const int lang = GetGuiLanguage();
    SetKeyCaption(g_wndRedial.m_info.caption[0], BtTextIn(bttext::kOk, lang), 26, FALSE, 5, 0, 0,
                  111, 60);
    SetKeyCaption(g_wndRedial.m_info.caption[1], BtTextIn(bttext::kRedialCancel, lang), 26, FALSE,
                  5, 0, 0, 111, 60);
    g_wndRedial.SetText(0, BtTextIn(bttext::kRedialTitle, lang));
    g_wndRedial.SetText(1, BtTextIn(bttext::kRedial, lang));
}

// Unlike cPopup, this popup leaves the keys of the other screens switched on.
void cRedialPopup::Open() {
    m_bShown = 1;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::InvalidateRect(g_wndRedial.GetSafeHwnd(), nullptr, FALSE);
}

void cRedialPopup::Close() {
    m_bShown = 0;
    ::ShowWindow(m_hWnd, SW_HIDE);
}

// Key 0 hands over to the dial screen and does not close the popup here; key 1 closes it.
void cRedialPopup::OnButtonUp(int i) {
    if (i == 0) {
        g_DialWnd.Redial();
        KeyTouchNotify();
    } else if (i == 1) {
        Close();
        KeyTouchNotify();
    }
}
