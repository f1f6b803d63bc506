// The frame's hardware seek key and steering-wheel keys.
#include "MainFrm.h"

#include "ClipdeckSkin.h"
#include "ListWnd.h"
#include "MainFrmReport.h"
#include "MainScreen.h"
#include "ce/debug.h"

using clipdeck_frame::Report;

// Turns the hardware seek key and the steering-wheel codes into list moves, file changes and play
// control. Both handlers ignore a key while the main screen is busy. Choosing the next or previous
// file does not open it: each press sets TIMER_START_FILE again, so a quick run of presses opens
// just the last choice.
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
            // Paging drops a file start that is still waiting from an earlier press, even when the
            // list is not shown.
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
            // Other kinds of the same key press are ignored, so one step moves the selection once.
            if (kind != SWC_KIND_STEP) return;
            if (g_ListWnd.IsShown()) {
                g_ListWnd.MoveSelection(code == 19);
                notify();
            }
            break;
        case 20:
            // Works only in the full window. The first press opens the list and the next one
            // activates the selected row.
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
            // Anything but playing, a stopped file included, leads to PlayCurrent.
            if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY)
                g_MainScreen.Pause();
            else
                g_MainScreen.PlayCurrent();
            notify();
            break;
        case 24:
        case 26:
            // Full screen is left at once here, while the seek key does it through
            // TIMER_LEAVE_FULL after 50 ms.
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
            // Stop is skipped for a stopped player, but the key is still reported.
            if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) g_MainScreen.Stop();
            notify();
            break;
        case 64:
            if (!g_Player.bPlayerShown) return;
            // The visible list takes the source key first; otherwise it changes the main screen's
            // source.
            if (g_ListWnd.IsShown())
                g_ListWnd.ToggleMediaSrc();
            else
                g_MainScreen.SrcChange();
            notify();
            break;
        default:
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] unknown steering-wheel key %d\n",
                         static_cast<int>(code));
            break;
    }
}
