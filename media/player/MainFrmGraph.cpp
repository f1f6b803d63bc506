// The frame's part in the graph's events: the first video frame and the event queue.
#include "MainFrm.h"

#include "FilterControl.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "ce/debug.h"

// Sets up the picture when the first video frame arrives and works through the graph's event
// queue. OnGraphNotify, called by the window procedure, reads events until GetEvent fails and
// passes endings, aborts, captions and durations to the main screen. A first-frame event calls
// OnFirstVideoFrame at once, or starts TIMER_FIRST_FRAME while a seek is pending. That method
// chooses layout, blend and report from the video lock, the shown flag, the display mode and the
// setup and phone states.
void CMainFrame::OnFirstVideoFrame() {
    g_MainScreen.SetPictureShown(TRUE);
    HWND video = g_MainScreen.VideoWnd();
    if (!g_MainScreen.IsVideoLocked()) {
        if (m_nDisplayMode == 1 || m_nDisplayMode == 2) g_MainScreen.ModeChange(MODE_VIDEO_FULL);
        SetCaptionKey();
        if (video) ::SendMessageW(video, UM_VIDEO_KEY_COLOR, m_b3DMap ? 1 : 0, 0);
        g_MainScreen.SetCaptionArea();
        if (!g_Player.bPlayerShown) {
            // A hidden player still shows its picture in setup state 2, which OnSetupVideoShow
            // sets; in other setup states the size is 0.
            if (m_nSetupState == 2) {
                g_MainScreen.VideoSize(3);
                AlphaBlend(TRUE);
            } else {
                g_MainScreen.VideoSize(0);
            }
        } else {
            // During a call or in a PIP window the method ends here, with neither a blend change
            // nor the report below.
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
        // The parameters are released before they are used, which works because the cases below
        // read p1 and p2 as plain numbers. A case that followed one as a pointer would have to run
        // before this call.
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
                // p1 holds the bits of a double, so they are copied and not converted:
                // 0x4059000000000000 becomes 100.0, while a cast would give a huge number.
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
                // The 64-bit position comes in halves, low in p1 and high in p2: p1 = 5 and p2 = 1
                // give 4294967301. Narrowing p1 to 32 unsigned bits keeps its sign from filling
                // the high half.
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
