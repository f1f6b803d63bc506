// The frame's show and hide, picture in picture, sleep, the setup screen, phone calls and
// the video lock while driving.
#include "MainFrm.h"

#include "FilterControl.h"
#include "ListWnd.h"
#include "MainFrmReport.h"
#include "MainScreen.h"
#include "PlayerSettings.h"
#include "skinkit/SharedSettings.h"

using clipdeck_frame::Report;

// Moves the player between shown, hidden and picture in picture, and decides for sleep, setup,
// phone calls and driving whether the video may be seen. The handlers work together through
// bPlayerShown, m_nDisplayMode (0 hidden, 1 and 2 the PIP windows, 3 the full window),
// m_nSetupState and m_bPhoneCall: one sets them and the others read them. AlphaBlend and the main
// screen's layout calls change the picture, and VideoReport tells the main menu. Showing the
// window clears the setup and phone states, so a call or setup begun earlier no longer counts.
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
        // The blend goes off and the video window turns black before the frame itself is hidden
        // below.
        AlphaBlend(FALSE);
        if (HWND v = g_MainScreen.VideoWnd()) ::SendMessageW(v, UM_VIDEO_BLACK, 0, 0);
        g_MainScreen.PipMode(0);
        ::SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
        return;
    }
    SetAPPShow(1);
    m_nSetupState = m_bSetupOverPlayer = m_bPhoneCall = 0;
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
    m_nDisplayMode = 3;
    // Must be read before bPlayerShown is set further down. It limits the layout reset to a player
    // that really was hidden, so a repeated show message does not trigger it.
    const BOOL wasHidden = !g_Player.bPlayerShown;
    g_MainScreen.PipMode(3);
    // After the layout's repaint: the round trip then takes the shown window and its
    // picture to the window server together.
    ::SetForegroundWindow(m_hWnd);
    // The audio layout stays as it is. A video layout returns as the windowed one, or as the empty
    // one when nothing is playing or paused.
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
            // OnShowWindowMsg(0) clears this flag too, but PipMode and the report run before it
            // and should already find the player hidden.
            g_Player.bPlayerShown = FALSE;
            g_MainScreen.PipMode(0);
            Report(UM_A2M_PIP_MODE_REPORT, 0, 0);
            OnShowWindowMsg(0);
            break;
        case 1:
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 400, 0, 400, 480, SWP_SHOWWINDOW);
            g_MainScreen.PipMode(1);
            Report(UM_A2M_PIP_MODE_REPORT, 1, 0);
            // Modes 1 and 2 leave bPlayerShown as it was; only mode 3 sets it and mode 0 clears
            // it.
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
    // The picture comes back only in the full window and only while the video is not locked.
    if (m_nDisplayMode == 3 && !g_MainScreen.IsVideoLocked()) AlphaBlend(TRUE);
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_PAUSE) g_MainScreen.PlayCurrent();
}

void CMainFrame::OnSetupMode(WPARAM wp) {
    const DWORD mode = g_MainScreen.GetScreenMode();
    if (wp == 1) {
        KillTimer(TIMER_AUTO_FULL);
        // State 1 means the setup screen is open; OnSetupVideoShow raises it to 2 while setup
        // wants the video visible.
        m_nSetupState = 1;
        if (g_Player.bPlayerShown) {
            m_bSetupOverPlayer = 1;
            // The drag cannot be finished under the setup screen, so it is dropped and the time
            // timer is set again for a playing file.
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
    // While a call lasts, the picture stays as the call left it; OnPhoneStart(0) restores it.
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
            // Setup may show the picture only without a lock and without a call; otherwise the
            // blend is turned off and no report is sent.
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
    // Back to 1, not 0: hiding the video does not close the setup screen, which ends through
    // OnSetupMode.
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
        // The shown flag rules out a hidden player and the mode test rules out PIP window 1, so
        // the picture returns in modes 2 and 3.
        if (!g_MainScreen.IsVideoLocked() && g_Player.bPlayerShown && m_nDisplayMode != 1) {
            if (g_MainScreen.GetScreenMode() != MODE_AUDIO)
                g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
            AlphaBlend(TRUE);
            SetTimer(TIMER_AUTO_FULL, 5000);
        }
    }
}

void CMainFrame::OnSafeDriveMode(WPARAM wp) {
    // Tells whether the current picture has to change now. The lock is stored either way, so a
    // file opened later finds the right value: a change during audio alters the lock but not the
    // layout.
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
                // Set once more after the layout change, so the lock holds whatever ModeChange
                // does to it.
                g_MainScreen.SetVideoLocked(TRUE);
                if (video) ::InvalidateRect(video, nullptr, FALSE);
            }
        }
        cNewFilterCtrl.SetCaptionKeyColor(0);
        VideoReport(0, 0);
        return;
    }
    // Cleared before the early return, and before SetCaptionKey below, which reads it.
    g_MainScreen.SetVideoLocked(FALSE);
    if (!applies) return;
    if (m_nDisplayMode == 3 && g_MainScreen.GetPlayStatus() == PLAY_STATUS_PLAY)
        g_MainScreen.ModeChange(MODE_VIDEO_WINDOW);
    // Setup state 2 counts even for a hidden player, because setup is then showing the video.
    if (m_nSetupState == 2 || g_Player.bPlayerShown) {
        g_MainScreen.VideoSize(3);
        AlphaBlend(TRUE);
    }
    // Has to follow the block above so that the PIP size wins: a shown player in PIP 2 gets size 3
    // first and then size 2.
    if (m_nDisplayMode == 1 || m_nDisplayMode == 2) g_MainScreen.VideoSize(m_nDisplayMode);
    if (video) ::SendMessageW(video, UM_VIDEO_KEY_COLOR, 1, 0);
    SetTimer(TIMER_AUTO_FULL, 5000);
    SetCaptionKey();
    VideoReport(1, 0);
}
