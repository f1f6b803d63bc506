// The frame's timers.
#include "MainFrm.h"

#include "ListWnd.h"
#include "MainFrmReport.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "StorageMap.h"

using clipdeck_frame::Report;

// Handles the frame's timers on its own thread. Win32 timers repeat until killed, so each case
// outside the four ids tested below acts once per SetTimer. Killing comes before the case runs,
// which lets a case arm the same timer again without losing it.
void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != TIMER_LIST_UP && id != TIMER_LIST_DOWN && id != TIMER_TITLE && id != TIMER_TIME)
        KillTimer(id);
    // Read once, before the switch: a case that stops or starts playback still sees the state as
    // it was when the timer fired.
    const DWORD status = g_MainScreen.GetPlayStatus();
    switch (id) {
        case TIMER_START: {
            Report(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC);
            const DWORD mode = g_MainScreen.GetScreenMode();
            if ((mode == MODE_VIDEO_WINDOW || mode == MODE_VIDEO_FULL) &&
                status == PLAY_STATUS_PLAY)
                g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
            if (status == PLAY_STATUS_STOP) {
                g_MainScreen.EnableButtons(2);
                // Due at 50 ms, ahead of the storage check at 300 ms, so the loading popup can be
                // up before that work holds the thread.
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
            // A name of up to 30 characters stands still, so the scroll timer ends itself here.
            if (name.size() <= 30) {
                g_ListWnd.Wnd().SetText(0, name.c_str());
                KillTimer(TIMER_TITLE);
                break;
            }
            if (status == PLAY_STATUS_STOP) g_Player.nTitleScroll = 0;
            // Keeps the offset below the name's length, also when a shorter name has replaced a
            // longer one; substr throws for an offset past the end. At offset 5 the text is the
            // name from its sixth character, then " - " and the whole name.
            if (g_Player.nTitleScroll >= static_cast<int>(name.size())) g_Player.nTitleScroll = 0;
            const std::u16string shown = name.substr(g_Player.nTitleScroll) + u" - " + name;
            g_MainScreen.Wnd().SetText(0, shown.c_str());
            g_ListWnd.Wnd().SetText(0, shown.c_str());
            ++g_Player.nTitleScroll;
            break;
        }
        case TIMER_TIME:
            g_MainScreen.UpdatePlayTime();
            // An offset of 0, as TIMER_START_FILE leaves it, also marks a storage not yet noted as
            // in use. Moving it to 1 keeps later ticks from saving the states again.
            if (g_Player.nTitleScroll == 0) {
                MarkInUse(StorageOfPath(g_MainScreen.GetPlayPath().c_str()));
                SaveStorageStates();
                ++g_Player.nTitleScroll;
            }
            break;
        case TIMER_SKIP:
            if (g_MainScreen.GetListCount() > 1) {
                if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
                // Stop comes first because it clears the busy flag, with which Next would return
                // without moving.
                g_MainScreen.Stop();
                g_MainScreen.Next();
                g_MainScreen.PlayCurrent();
            } else {
                g_MainScreen.ModeChange(MODE_VIDEO_NULL);
                g_MainScreen.Stop();
                g_MsgPopup.Hide();
                if (!g_ListWnd.IsShown()) g_MsgPopup.ShowMessage(POPUP_BAD_LAST, u"");
                // Killed after the message is shown: TIMER_POPUP would hide it, and there is no
                // other file to go on to.
                for (UINT_PTR t :
                     {UINT_PTR{TIMER_POPUP}, UINT_PTR{TIMER_TITLE}, UINT_PTR{TIMER_AUTO_FULL}})
                    KillTimer(t);
            }
            break;
        case TIMER_AUTO_FULL:
            // The conditions are tested when the timer fires, since the list may have opened or
            // the video been paused after it was set.
            if (g_MainScreen.GetScreenMode() == MODE_VIDEO_WINDOW && g_Player.bPlayerShown &&
                !g_ListWnd.IsShown() && !g_MainScreen.IsVideoLocked() && status == PLAY_STATUS_PLAY)
                g_MainScreen.ModeChange(MODE_VIDEO_FULL);
            break;
        case TIMER_REPEAT:
            // An MPG file is repeated by opening it again, the others by a rewind request whose
            // failure comes back to OnRewindFailed.
            if (g_MainScreen.GetContainer() == TC_CONTAINER_MPG) {
                g_MainScreen.Stop();
                g_MainScreen.PlayIndex(g_MainScreen.GetCurrentIndex());
            } else {
                g_MainScreen.Seek(0, true);
            }
            break;
        case TIMER_START_FILE:
            // From pause, PlayCurrent would resume the old graph instead of opening the chosen
            // file.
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
            Report(UM_A2M_PIP_CHANGE_REQ, 0,
                   id == TIMER_PIP_HALF      ? 1
                   : id == TIMER_PIP_QUARTER ? 2
                                             : 3);
            if (HWND s = g_MainScreen.Wnd().GetSafeHwnd()) ::UpdateWindow(s);
            break;
        case TIMER_RESUME: {
            const int index = g_ListWnd.ResumeIndexPending();
            const DWORD position = g_ListWnd.TakeResumePosition();
            g_MainScreen.PlayIndex(index);
            // The seek queues behind the open that PlayIndex asked for, so it reaches the new
            // graph. Position 0 needs none.
            if (position) g_MainScreen.Seek(position);
            break;
        }
        default:
            break;
    }
}
