// The playback screen's looks: screen modes, buttons, picture-in-picture layouts, and its
// three child windows (progress bar, album art, video surface with the lock screen).
#include "albumart/AlbumArt.h"
#include "ClipdeckSkin.h"
#include "FilterControl.h"
#include "ListWnd.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "PlayerTexts.h"
#include "Topstrip.h"
#include "ce/debug.h"
#include "ce/gdi.h"
#include "ce/kernel.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

// The progress bar's state, shared by its window procedure and the screen.
struct {
    // Null until WM_CREATE loads them and again after WM_CLOSE. Each is tested on its own in
    // DrawPlayBar, so one missing picture gives plain colours for that part alone.
    HBITMAP track = nullptr, played = nullptr, thumbBmp = nullptr;
    // Left edge of the thumb in client pixels, which is also the width of the played part. Both
    // UM_BAR_THUMB and the touch handlers write it.
    int thumb = 0;
    // Set by a touch on a file that has a duration and is not stopped, cleared on release or by
    // ResetPlayBarDrag. While it is TRUE, ModeChange refuses MODE_VIDEO_FULL.
    BOOL dragging = FALSE;
} g_Bar;

// Borrowed from the skin like the bar's pictures, so it is dropped and not deleted. Null makes
// PaintAlbumArt fill its window with a flat colour.
HBITMAP g_hNoArt = nullptr;
// Read only while the child windows handle WM_CREATE; setting it later does not change the
// pictures of windows that already exist.
CSkinDraw* g_pSkin = nullptr;

// Composes track, played part and thumb in a memory bitmap and copies it to hdc in one go, so the
// half-drawn bar is never seen. The order matters: each layer covers the one before.
void DrawPlayBar(HWND hWnd, HDC hdc, int thumb) {
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    const int cx = rc.right, cy = rc.bottom;
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, cx, cy);
    // The old bitmap has to go back into the DC before bmp is deleted, because a bitmap still
    // selected into a DC cannot be deleted.
    HGDIOBJ old = SelectObject(mem, bmp);
    if (g_Bar.track) {
        BltBitmap(mem, 0, 0, g_Bar.track);
    } else {
        HBRUSH b = CreateSolidBrush(RGB(0x40, 0x44, 0x4C));
        FillRect(mem, &rc, b);
        DeleteObject(b);
    }
    // At 0 nothing has been played, and a zero-width stretch would have nothing to draw.
    if (thumb > 0) {
        if (g_Bar.played) {
            StretchBltBitmap(mem, 0, 0, thumb, cy, g_Bar.played);
        } else {
            // A stripe 8 pixels high around the middle: with the 40-pixel window it fills rows 16
            // to 23.
            RECT p{0, cy / 2 - 4, thumb, cy / 2 + 4};
            HBRUSH b = CreateSolidBrush(RGB(0x4A, 0x93, 0xEA));
            FillRect(mem, &p, b);
            DeleteObject(b);
        }
    }
    if (g_Bar.thumbBmp) {
        BltBitmap(mem, thumb, 0, g_Bar.thumbBmp);
    } else {
        RECT t{thumb, 4, thumb + PLAYBAR_THUMB_CX, cy - 4};
        HBRUSH b = CreateSolidBrush(RGB(0xDD, 0xDD, 0xDD));
        FillRect(mem, &t, b);
        DeleteObject(b);
    }
    BitBlt(hdc, 0, 0, cx, cy, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// What PlayBarProc and AlbumArtProc take from the skin when they are made, and the source
// button's movie picture, which a saved music source gives it before the first paint.
constexpr int kViewImages[] = {CIMG_TIMELINE, CIMG_TIMELINE_FULL, CIMG_TIMELINE_THUMB, CIMG_NO_ART,
                               CIMG_MOVIE_N};

// Handles drawing and dragging for the single bar window. A drag runs over three messages: down
// takes the capture, move only previews the time, and up does the one seek.
LRESULT CALLBACK PlayBarProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    // The same range turns a touch into a thumb position and that position into seconds. Both
    // conversions must use it, or the time shown would not match the thumb.
    const int range = PlayBarRange(rc.right - rc.left);
    const double duration = g_MainScreen.GetDuration();
    switch (msg) {
        // Arrives inside CreateWindowExW, before m_hPlayBarWnd has been assigned.
        case WM_CREATE:
            if (g_pSkin) {
                g_Bar.track = g_pSkin->GetBitmap(CIMG_TIMELINE);
                g_Bar.played = g_pSkin->GetBitmap(CIMG_TIMELINE_FULL);
                g_Bar.thumbBmp = g_pSkin->GetBitmap(CIMG_TIMELINE_THUMB);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hWnd, &ps);
            DrawPlayBar(hWnd, hdc, g_Bar.thumb);
            EndPaint(hWnd, &ps);
            return 0;
        }
        // The new position comes in lParam. The bar is drawn at once through GetDC instead of
        // being invalidated, so it does not wait for a WM_PAINT.
        case UM_BAR_THUMB: {
            g_Bar.thumb = static_cast<int>(lp);
            HDC hdc = GetDC(hWnd);
            DrawPlayBar(hWnd, hdc, g_Bar.thumb);
            ReleaseDC(hWnd, hdc);
            return 0;
        }
        case WM_LBUTTONDOWN:
            // Without a duration a position on the bar stands for no time, so the touch is
            // ignored.
            if (duration != 0) {
                g_Bar.thumb = PlayBarTouchThumb(range, LOWORD(lp));
                ::KillTimer(g_Player.hMainWnd, TIMER_TIME);
                // Capture keeps the moves and the release coming here when the finger slides off
                // the 40-pixel bar.
                if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) {
                    ::SetCapture(hWnd);
                    g_Bar.dragging = TRUE;
                }
            }
            return 0;
        case WM_MOUSEMOVE:
            if (g_Bar.dragging && duration != 0) {
                g_Bar.thumb = PlayBarTouchThumb(range, LOWORD(lp));
                // The seconds come from the stored thumb position and not from the raw touch, so
                // the preview agrees with what is drawn. Text 2 is the play time.
                const DWORD s = PlayBarSeconds(g_Bar.thumb, range, duration);
                g_MainScreen.Wnd().SetText(2, FormatPlayTime(s).c_str());
                ::InvalidateRect(hWnd, nullptr, FALSE);
            }
            return 0;
        case WM_LBUTTONUP:
            // False when the touch down was not accepted or ResetPlayBarDrag has ended the drag in
            // between; then there is no seek.
            if (g_Bar.dragging) {
                DWORD s = 0;
                // The duration may have dropped to 0 during the drag. Then no seek follows, but
                // the timer, the capture and the flag are still put back below.
                if (duration != 0) {
                    g_Bar.thumb = PlayBarTouchThumb(range, LOWORD(lp));
                    s = PlayBarSeconds(g_Bar.thumb, range, duration);
                }
                ::SetTimer(g_Player.hMainWnd, TIMER_TIME, 500, nullptr);
                ::ReleaseCapture();
                // Cleared before Seek, so IsPlayBarDragging already answers FALSE while the seek
                // runs.
                g_Bar.dragging = FALSE;
                if (duration > 0) g_MainScreen.Seek(s);
            }
            return 0;
        case WM_CLOSE:
            NKDbgPrintfW(u"[%s] - WM_CLOSE!!!!!!!!!!!!!!!!!\n", u"PlayBarProc");
            g_Bar.track = g_Bar.played = g_Bar.thumbBmp = nullptr;  // the skin list owns them
            break;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

// Falls back in three steps: the file's own picture, the skin's no-art picture, then a flat fill.
// While stopped the first step is skipped, even if m_pAlbumArt exists.
void PaintAlbumArt(HWND hWnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hWnd, &ps);
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    CAlbumArt* art = g_MainScreen.AlbumArt();
    const bool stopped = g_MainScreen.GetPlayStatus() == PLAY_STATUS_STOP;
    bool drawn = false;
    if (stopped) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA]  [AlbumArt] Default \n");
    } else {
        // A missing CAlbumArt object counts as nothing drawn, the same as DrawPicture returning
        // false.
        drawn = art && art->DrawPicture(hdc, rc);
        if (!drawn)
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA]  [AlbumArt] No IMG %d %d %d %d \n", rc.left, rc.top,
                         rc.right, rc.bottom);
    }
    if (!drawn) {
        if (g_hNoArt) {
            BltBitmap(hdc, 0, 0, g_hNoArt);
        } else {
            HBRUSH b = CreateSolidBrush(RGB(0x2A, 0x2E, 0x36));
            FillRect(hdc, &rc, b);
            DeleteObject(b);
        }
    }
    EndPaint(hWnd, &ps);
}

LRESULT CALLBACK AlbumArtProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            g_hNoArt = g_pSkin ? g_pSkin->GetBitmap(CIMG_NO_ART) : nullptr;
            if (!g_hNoArt) NKDbgPrintfW(u"[ZAL_MULTIMEDIA] AlbumArtWnd : NoImg!!\n");
            return 0;
        case WM_PAINT:
        case WM_ERASEBKGND:
            PaintAlbumArt(hWnd);
            return 0;
        case WM_CLOSE:
            NKDbgPrintfW(u"[%s] - WM_CLOSE!!!!!!!!!!!!!!!!!\n", u"AlbumArtProc");
            g_hNoArt = nullptr;
            // Goes on to DefWindowProcW, which destroys the window on WM_CLOSE. PlayBarProc does
            // the same; VideoWndProc does not.
            break;
        case WM_LBUTTONUP:
            return 0;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

// The video surface holds no picture of its own: it is filled with either the key colour or black,
// plus the lock text. Touches are passed on to the screen object.
LRESULT CALLBACK VideoWndProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            ::ShowWindow(hWnd, SW_HIDE);
            return 0;
        case WM_SIZE:
            NKDbgPrintfW(u"[%s] -- size  lp_lo[%d] lp_hi[%d] \n", u"VideoWndProc", LOWORD(lp),
                         HIWORD(lp));
            g_MainScreen.SetCaptionArea();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair only marks the window as painted; without it Windows would keep sending
            // WM_PAINT. The drawing itself goes through the DC that FillChromakey gets for itself.
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            // The key colour is painted only when a picture is shown and the video is not locked.
            // In every other case the surface is black.
            const bool key = g_MainScreen.IsPictureShown() && !g_MainScreen.IsVideoLocked();
            g_MainScreen.FillChromakey(hWnd, key ? PlayerKeyColor() : 0);
            return 0;
        }
        // This message and UM_VIDEO_BLACK paint at once without looking at the state. The next
        // WM_PAINT chooses the colour from the state again.
        case UM_VIDEO_KEY_COLOR:
            g_MainScreen.FillChromakey(hWnd, PlayerKeyColor());
            return 0;
        case UM_VIDEO_BLACK:
            g_MainScreen.FillChromakey(hWnd, 0);
            return 0;
        case WM_LBUTTONDOWN:
            g_MainScreen.OnVideoTouchDown(LOWORD(lp));
            return 0;
        case WM_LBUTTONUP:
            g_MainScreen.OnVideoTouchUp();
            return 0;
        // Returning 0 for the erase keeps the black class brush from flashing over the key colour,
        // since FillChromakey covers the whole client area anyway. Returning 0 for WM_CLOSE keeps
        // DefWindowProcW from destroying the window.
        case WM_ERASEBKGND:
        case WM_CLOSE:
            return 0;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

// Registers the class and makes the window in one call. Returns null on failure, so callers test
// the handle. `failure` is a format string with one %d, filled with the error code.
HWND MakeChild(LPCWSTR cls, UINT style, WNDPROC proc, HWND parent, int x, int y, int cx, int cy,
               LPCWSTR failure) {
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = nullptr;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    // WS_CLIPSIBLINGS matters because the video window, at 800 x 480, overlaps the bar and the
    // album art; it keeps them from drawing over each other.
    HWND h = CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, cx, cy,
                             parent, nullptr, wc.hInstance, nullptr);
    if (!h) NKDbgPrintfW(failure, GetLastError());
    return h;
}

void MoveVideo(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
    if (h) ::MoveWindow(h, x, y, cx, cy, repaint);
}

}  // namespace

// Call it before CreateChildWindows, since the bar and the album art fetch their pictures while
// they are being created.
void SetPlayerSkin(CSkinDraw* skin) {
    g_pSkin = skin;
}

// A view of a constant table, so the span stays valid for the whole run and nothing is copied.
std::span<const int> cMainScreen::ViewImages() {
    return kViewImages;
}

// Needs the main window to exist and the skin to be set. The positions are those of the full 800 x
// 480 screen; the layouts move or hide the windows later.
void cMainScreen::CreateChildWindows() {
    const HWND parent = m_Wnd.GetSafeHwnd();
    m_hPlayBarWnd = MakeChild(u"PlayBar", 0, &PlayBarProc, parent, 93, 341, 614, 40,
                              u"CREATE_PlayBar_WINDOWS_FAILED!!!!!!!%d\n");
    m_hAlbumArtWnd = MakeChild(u"AlbumArt", 0, &AlbumArtProc, parent, 94, 112, 200, 200,
                               u"CREATE_AlbumArt_WINDOWS_FAILED!!!!!!!%d\n");
    // The art object is made only together with its window, which is why PaintAlbumArt tests it
    // for null.
    if (m_hAlbumArtWnd) {
        m_pAlbumArt = new CAlbumArt;
        ::ShowWindow(m_hAlbumArtWnd, SW_HIDE);
    }
    m_hVideoWnd = MakeChild(u"VideoWnd", CS_HREDRAW | CS_VREDRAW, &VideoWndProc, parent, 0, 0, 800,
                            480, u"CREATE_Video_WINDOWS_FAILED!!!!!!!%d\n");
    // MakeChild creates windows with WS_VISIBLE, so this one is hidden again until a mode or a
    // layout shows it.
    if (m_hVideoWnd) ::ShowWindow(m_hVideoWnd, SW_HIDE);
}

BOOL cMainScreen::IsPlayBarDragging() const {
    return g_Bar.dragging;
}
// Drops the drag without a seek: the WM_LBUTTONUP that follows finds the flag clear and does
// nothing.
void cMainScreen::ResetPlayBarDrag() {
    g_Bar.dragging = FALSE;
}

// Fills the client area with one colour and, while m_bVideoLocked is set, writes the lock text
// over it. It gets its own DC, so it works from WM_PAINT and from plain messages alike.
void cMainScreen::FillChromakey(HWND hWnd, COLORREF color) {
    RECT r;
    ::GetClientRect(hWnd, &r);
    const int W = r.right - r.left, H = r.bottom - r.top;
    // An empty client area has nothing to paint and would give a bitmap without pixels.
    if (W <= 0 || H <= 0) return;
    RECT t = r;
    // The band for the lock text. In the locked strip, 267 high, H / 2 is 133, so the text runs
    // from row 103 to 223.
    t.top = H / 2 - 30;
    t.bottom = H / 2 + 90;
    NKDbgPrintfW(u"FillChromakey!!!%x [%d x %d]\n", color, W, H);
    HDC hdc = GetDC(hWnd);
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, W, H);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(mem, &r, brush);
    DeleteObject(brush);
    SetBkColor(mem, color);
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, 0xFFFFFF);
    if (m_bVideoLocked) {
        const int lang = GetGuiLanguage();
        // A null face leaves the name empty, so the system picks a font by the other fields. The
        // structure starts zeroed, which ends the copied name; a face must be shorter than the 32
        // characters of lfFaceName.
        auto makeFont = [](int height, LPCWSTR face) {
            LOGFONTW lf{};
            lf.lfHeight = height;
            lf.lfQuality = 6;
            if (face) {
                std::u16string_view f(face);
                std::copy(f.begin(), f.end(), lf.lfFaceName);
            }
            return CreateFontIndirectW(&lf);
        };
        if (GetBuyerCode() == 8 && lang == 0) {
            // The text is written only when the window is lower than the full screen, as in the
            // 267-high strip. At 480 the surface stays a plain fill.
            if (H < 480) {
                HFONT f1 = makeFont(50, u"System");
                HGDIOBJ o = SelectObject(mem, f1);
                RECT a{0, 75, 800, 125};
                DrawTextW(mem, u"Video locked for your safety.", -1, &a, DT_CENTER | DT_VCENTER);
                HFONT f2 = makeFont(35, u"System");
                SelectObject(mem, f2);
                RECT b{0, 175, 800, 275};
                DrawTextW(mem,
                          u"Please park in a safe location \nand engage parking brake to view.", -1,
                          &b, DT_CENTER | DT_WORDBREAK);
                // Takes f2 out of the DC so both fonts can be deleted; f1 already left it when f2
                // was selected.
                SelectObject(mem, o);
                DeleteObject(f1);
                DeleteObject(f2);
            }
        } else {
            // The font follows the window width: 800 gives 56 in System, the 608-wide layout 56
            // with no face name, and the 400-wide half 44, because 400 is not above 400.
            HFONT f = W < 800 ? makeFont(W > 400 ? 56 : 44, nullptr) : makeFont(56, u"System");
            HGDIOBJ o = SelectObject(mem, f);
            // A window of 800 x 480 gets no text. The narrower layouts do, even at the full height
            // of 480.
            if (H < 480 || W < 800) DrawTextW(mem, PlayerText(PTX_LOCK, lang), -1, &t, DT_CENTER);
            SelectObject(mem, o);
            DeleteObject(f);
        }
    }
    BitBlt(hdc, 0, 0, W, H, mem, 0, 0, SRCCOPY);
    SelectObject(mem, oldBmp);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hWnd, hdc);
}

// Switches between the windowed and the full video, but only on the full screen (PIP mode 3),
// unlocked, not stopped and with no message up. The rightmost 20 pixels, from x 780, do not react.
void cMainScreen::OnVideoTouchDown(int x) {
    if (m_bVideoLocked || g_MsgPopup.IsShown() || m_nPipMode != 3 || x >= 780) return;
    if (m_dwPlayStatus == PLAY_STATUS_STOP) return;
    ModeChange(m_dwScreenMode == MODE_VIDEO_WINDOW ? MODE_VIDEO_FULL : MODE_VIDEO_WINDOW);
}

// In the half and the 608-wide layouts a touch only starts a short timer for the next layout. In
// mode 3 nothing happens here, since OnVideoTouchDown has already acted.
void cMainScreen::OnVideoTouchUp() {
    if (m_nPipMode == 1) SetFrameTimer(TIMER_PIP_QUARTER, 100);
    if (m_nPipMode == 2) SetFrameTimer(TIMER_PIP_FULL, 100);
}

// Shows and hides the child windows for a screen mode. m_dwScreenMode is stored near the end of
// each branch, so the log lines and ShowPipButton still see the previous mode. A request for
// MODE_VIDEO_FULL can be refused, so callers cannot take the new mode for granted.
void cMainScreen::ModeChange(DWORD mode) {
    const HWND wnd = m_Wnd.GetSafeHwnd();
    auto show = [](HWND h, bool on) {
        if (h) ::ShowWindow(h, on ? SW_SHOW : SW_HIDE);
    };
    switch (mode) {
        case MODE_VIDEO_WINDOW:
            for (int t = 3; t <= 5; ++t) m_Wnd.SetText(t, u" ");
            // The lock holds itself: while m_bVideoLocked is TRUE this branch is taken even when
            // GetSafeDriveMode is off. The flag has to be cleared before this mode is asked for if
            // the video is to come back.
            if (GetSafeDriveMode() || m_bVideoLocked) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] ++ MODE_CHANGE::MODE_VIDEO_LOCK[%d]\n",
                             m_dwScreenMode);
                // Set before the window is shown and invalidated, so that its next paint already
                // writes the lock text.
                m_bVideoLocked = TRUE;
                show(m_hAlbumArtWnd, false);
                show(m_hVideoWnd, true);
                // The strip covers rows 73 to 339 and so ends just above the progress bar, which
                // starts at 341.
                MoveVideo(m_hVideoWnd, 0, 73, 800, 267, FALSE);
                show(m_hPlayBarWnd, true);
                if (m_hVideoWnd) ::InvalidateRect(m_hVideoWnd, nullptr, FALSE);
                if (wnd) ::UpdateWindow(wnd);
                cNewFilterCtrl.SetAlphaBlend(FALSE);
            } else {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] ++ MODE_CHANGE::MODE_VIDEO_UNLOCK[%d]\n",
                             m_dwScreenMode);
                // VideoSize(3) gives the picture the full 800 x 480 rectangle and does not move
                // the window; MoveVideo below then shrinks only the window.
                if (m_dwPlayStatus == PLAY_STATUS_PLAY) {
                    VideoSize(3);
                    ShowPipButton(GetPIPAvailable());
                }
                MoveVideo(m_hVideoWnd, 0, 73, 800, 267, FALSE);
                m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
                if (m_nPipMode == 3) cNewFilterCtrl.SetAlphaBlend(TRUE);
                show(m_hVideoWnd, true);
                show(m_hAlbumArtWnd, false);
                show(m_hPlayBarWnd, true);
                m_bVideoLocked = FALSE;
                // Starts the wait afresh, so 5.5 seconds count from this change. The locked branch
                // above starts no such timer.
                KillFrameTimer(TIMER_AUTO_FULL);
                SetFrameTimer(TIMER_AUTO_FULL, 5500);
            }
            m_dwScreenMode = MODE_VIDEO_WINDOW;
            break;
        case MODE_AUDIO:
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] MODE_CHANGE::MODE_AUDIO\n");
            show(m_hVideoWnd, false);
            // The half-screen layout has no progress bar; LayoutHalf hides it and it must not come
            // back here.
            if (m_nPipMode != 1) show(m_hPlayBarWnd, true);
            show(m_hAlbumArtWnd, true);
            m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
            m_dwScreenMode = MODE_AUDIO;
            break;
        case MODE_VIDEO_FULL:
            // Full video hides the bar, which would pull it away from under the finger. The mode
            // stays as it is and the timer is set for another 5.5 seconds.
            if (g_Bar.dragging) {
                NKDbgPrintfW(u"[ZAL_MULTIMEDIA] BUT BLOCK PLAYBAR HOVER!!\n");
                SetFrameTimer(TIMER_AUTO_FULL, 5500);
                return;
            }
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] MODE_CHANGE::MODE_VIDEO_FULL\n");
            // In the other PIP modes VideoSize places the window; PipMode calls it right after
            // this function.
            if (m_nPipMode == 3) MoveVideo(m_hVideoWnd, 0, 0, 800, 480, TRUE);
            show(m_hVideoWnd, true);
            if (m_hVideoWnd) ::InvalidateRect(m_hVideoWnd, nullptr, TRUE);
            show(m_hPlayBarWnd, false);
            SendToWindow(ZAL_MAINMENU, UM_VIDEO_FULL_REPORT, 1, 1);
            m_dwScreenMode = MODE_VIDEO_FULL;
            break;
        // MODE_VIDEO_NULL and any unknown value end here: no video, no art, the bar at zero and
        // texts 3 to 5 blank.
        default:
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] MODE_CHANGE::MODE_VIDEO_NULL\n");
            cNewFilterCtrl.SetAlphaBlend(FALSE);
            show(m_hVideoWnd, false);
            show(m_hAlbumArtWnd, false);
            show(m_hPlayBarWnd, true);
            DrawTimeBar(0, 0);
            m_dwScreenMode = MODE_VIDEO_NULL;
            for (int t = 3; t <= 5; ++t) m_Wnd.SetText(t, u" ");
            if (wnd) ::InvalidateRect(wnd, nullptr, TRUE);
            break;
    }
}

// Previous, next, random and repeat act on the press; the remaining buttons act on release. For
// previous and next the release then decides how playback starts.
void cMainScreen::OnButtonDown(int button) {
    SendToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
    switch (button) {
        case MSB_PREV:
            Prev();
            break;
        case MSB_NEXT:
            Next();
            break;
        case MSB_RANDOM:
            ToggleRandom();
            break;
        case MSB_REPEAT:
            ToggleRepeat();
            break;
    }
}

void cMainScreen::OnButtonUp(int button) {
    switch (button) {
        case MSB_ICON:
        case MSB_EXIT:
            ::SendMessageW(m_hFrame, UM_APP_CLOSE_REQ, 0, 0);
            return;  // the frame is gone
        case MSB_MENU:
            ::SendMessageW(m_hFrame, UM_SHOWWINDOW, 0, 0);
            break;
        case MSB_LIST:
            if (m_dwPlayStatus == PLAY_STATUS_STOP) g_MsgPopup.HideNow();
            g_ListWnd.ListShow();
            break;
        case MSB_PREV:
        case MSB_NEXT:
            NKDbgPrintfW(button == MSB_PREV ? u"ID_SEEK_UP::BUTTON_UP\n"
                                            : u"ID_SEEK_DN::BUTTON_UP\n");
            // With two or more files the start waits one second behind TIMER_START_FILE. With
            // fewer there is no other file to go to, so RepeatPlay is called directly.
            if (m_dwListSize >= 2)
                SetFrameTimer(TIMER_START_FILE, 1000);
            else
                RepeatPlay();
            break;
        case MSB_PLAY:
            NKDbgPrintfW(u"ID_PLAY_PAUSE::BUTTON_UP\n");
            if (m_dwPlayStatus == PLAY_STATUS_PLAY)
                Pause();
            else
                PlayCurrent();
            break;
        case MSB_SOURCE:
            SrcChange();
            break;
        case MSB_PIP: {
            // Leaves the windowed video first, so the PIP change starts from the full picture.
            if (m_dwScreenMode == MODE_VIDEO_WINDOW) ModeChange(MODE_VIDEO_FULL);
            // The picture now on the button serves as the state: the "on" look leads to the half
            // screen, any other to the full one. Changing these images in ShowPipButton or
            // PlaceTransport therefore also changes what the button does.
            const bool onLook = m_Wnd.m_info.button[MSB_PIP].nImage[0][0] == CIMG_PIP_ON_N;
            SetFrameTimer(onLook ? TIMER_PIP_HALF : TIMER_PIP_FULL, 100);
            break;
        }
    }
    // Checked after the button has done its work, so a press that changed the mode or the play
    // status is judged by the new values. Full video then follows in 5 seconds.
    if (m_dwScreenMode == MODE_VIDEO_WINDOW && m_dwPlayStatus == PLAY_STATUS_PLAY)
        SetFrameTimer(TIMER_AUTO_FULL, 5000);
}

// Uses the same condition as the end of OnButtonUp, so it stops the timer in just the state in
// which that one starts it.
void cMainScreen::CancelAutoFull() {
    if (m_dwScreenMode == MODE_VIDEO_WINDOW && m_dwPlayStatus == PLAY_STATUS_PLAY)
        KillFrameTimer(TIMER_AUTO_FULL);
}

// Level 0 enables everything, level 2 disables everything, and any other level keeps list, source
// and PIP but turns off previous, next and play.
void cMainScreen::EnableButtons(int level) {
    const bool transport = level == 0;
    SetButtonImages(MSB_LIST, level == 2 ? CIMG_LIST_DIS : CIMG_LIST_N,
                    level == 2 ? CIMG_LIST_DIS : CIMG_LIST_S,
                    level == 2 ? CIMG_LIST_DIS : CIMG_LIST_N);
    SetButtonHit(MSB_LIST, level == 2 ? 0 : 100, -1);
    SetButtonHit(MSB_SOURCE, level == 2 ? 0 : 80, -1);
    SetButtonHit(MSB_PIP, level == 2 ? 0 : 100, -1);
    if (transport) {
        SetPlayLooks(m_dwPlayStatus == PLAY_STATUS_PLAY);
    } else {
        // The disabled picture is given for all three looks, so a touch does not change what is
        // seen.
        SetButtonImages(MSB_PREV, CIMG_PREV_DIS, CIMG_PREV_DIS, CIMG_PREV_DIS);
        SetButtonImages(MSB_NEXT, CIMG_NEXT_DIS, CIMG_NEXT_DIS, CIMG_NEXT_DIS);
        SetButtonImages(MSB_PLAY, CIMG_PLAY_DIS, CIMG_PLAY_DIS, CIMG_PLAY_DIS);
        for (int b : {MSB_PREV, MSB_NEXT, MSB_PLAY}) SetButtonHit(b, -1, 0);
    }
    for (int b : {MSB_PREV, MSB_NEXT, MSB_PLAY}) m_Wnd.m_info.button[b].nZOrder = b;
    if (m_Wnd.GetSafeHwnd()) ::InvalidateRect(m_Wnd.GetSafeHwnd(), nullptr, TRUE);
}

// The button takes its room from text 0, which is 469 wide without it and 399 with it. The "off"
// look is used only for audio on the half screen, and OnButtonUp reads that look to choose the
// next layout.
void cMainScreen::ShowPipButton(BOOL available) {
    if (available) {
        m_Wnd.m_info.text[0].nCX = 399;
        m_Wnd.m_info.button[MSB_PIP].bUse = 1;
        if (m_nPipMode == 1 && m_dwScreenMode == MODE_AUDIO)
            SetButtonImages(MSB_PIP, CIMG_PIP_OFF_N, CIMG_PIP_OFF_S, CIMG_PIP_OFF_N);
        else
            SetButtonImages(MSB_PIP, CIMG_PIP_ON_N, CIMG_PIP_ON_S, CIMG_PIP_ON_N);
    } else {
        m_Wnd.m_info.text[0].nCX = 469;
        m_Wnd.m_info.button[MSB_PIP].bUse = 0;
    }
    if (m_Wnd.GetSafeHwnd()) ::InvalidateRect(m_Wnd.GetSafeHwnd(), nullptr, TRUE);
}

// Draws into the shared buffer first and then invalidates only the bottom rows, 441 to 479, so the
// rest of the screen is not painted again.
void cMainScreen::RedrawStatusStrip() {
    StatusBar_UpdateALL(CBrowserWnd::GetBufferDC());
    RECT strip{0, 441, 800, 480};
    if (m_Wnd.GetSafeHwnd()) ::InvalidateRect(m_Wnd.GetSafeHwnd(), &strip, FALSE);
}

void cMainScreen::SetAllButtonsCheck(BOOL on) {
    for (int i = 0; i <= 14; ++i) m_Wnd.SetButtonCheck(i, on != 0);
}

// A paused file delivers no new frame to fill a changed rectangle, so the frame on show is resized
// instead.
void cMainScreen::SetVideoRectForState(const RECT& rc) {
    if (m_dwPlayStatus != PLAY_STATUS_PAUSE)
        cNewFilterCtrl.SetVideoRect(rc.left, rc.top, rc.right, rc.bottom);
    else
        cNewFilterCtrl.CurrentFrameResize(rc.left, rc.top, rc.right, rc.bottom);
}

// Sets the picture's rectangle and the video window together. m_rcVideo is in screen coordinates
// while the window is placed inside the frame. An unknown mode still resets m_rcVideo to the full
// screen but applies nothing.
void cMainScreen::VideoSize(int mode) {
    NKDbgPrintfW(u"cMainScreen::VideoSize[%d]!!\n", mode);
    m_rcVideo = {0, 0, 800, 480};
    switch (mode) {
        // Returns early so that the window stays hidden, as PipMode(0) has just left it.
        case 0:
            MoveVideo(m_hVideoWnd, 0, 0, 800, 480, TRUE);
            SetVideoRectForState(m_rcVideo);
            cNewFilterCtrl.EnableRendererChromakey(TRUE);
            return;
        case 1:
            // The picture takes x 400 to 800 of the screen. The window sits at 0 because PipMode
            // has already moved the frame itself to x 400.
            m_rcVideo.left = 400;
            SetVideoRectForState(m_rcVideo);
            if (!m_bVideoLocked) cNewFilterCtrl.EnableRendererChromakey(FALSE);
            MoveVideo(m_hVideoWnd, 0, 0, 400, 480, TRUE);
            break;
        case 2:
            // The same scheme for the wider layout: the frame starts at 192, and 192 + 608 gives
            // the right edge, 800.
            m_rcVideo.left = 192;
            SetVideoRectForState(m_rcVideo);
            if (!m_bVideoLocked) cNewFilterCtrl.EnableRendererChromakey(FALSE);
            MoveVideo(m_hVideoWnd, 0, 0, 608, 480, TRUE);
            break;
        // Does not move the window, because ModeChange has already made it either the strip or the
        // full screen.
        case 3:
            SetVideoRectForState(m_rcVideo);
            cNewFilterCtrl.EnableRendererChromakey(FALSE);
            break;
        default:
            return;
    }
    if (m_hVideoWnd) ::ShowWindow(m_hVideoWnd, SW_SHOW);
}

// Places the frame: 0 hidden, 1 the right half, 2 the right 608 pixels, 3 the full screen.
// m_nPipMode is stored first because ModeChange, called below, reads it.
void cMainScreen::PipMode(int mode) {
    m_nPipMode = mode;
    NKDbgPrintfW(u"[ZAL_MULTIMEIA] PipMode [ %d ] \n", mode);
    const bool video = m_dwScreenMode == MODE_VIDEO_WINDOW || m_dwScreenMode == MODE_VIDEO_FULL;
    switch (mode) {
        case 0:
            ::MoveWindow(m_hFrame, 0, 0, 800, 480, FALSE);
            ::SetWindowPos(m_hFrame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_HIDEWINDOW);
            if (m_hVideoWnd) ::ShowWindow(m_hVideoWnd, SW_HIDE);
            if (m_hAlbumArtWnd) ::ShowWindow(m_hAlbumArtWnd, SW_HIDE);
            VideoSize(0);
            break;
        case 1:
            ::SetWindowPos(m_hFrame, HWND_TOP, 400, 0, 400, 480, SWP_SHOWWINDOW);
            if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
            if (!video) {
                LayoutHalf();
            } else {
                // ModeChange comes first to set the mode and hide the bar; VideoSize then gives
                // the window its half width.
                ModeChange(MODE_VIDEO_FULL);
                VideoSize(1);
            }
            break;
        case 2:
            ::SetWindowPos(m_hFrame, HWND_BOTTOM, 192, 0, 608, 480, SWP_SHOWWINDOW);
            VideoSize(2);
            break;
        case 3:
            ::SetWindowPos(m_hFrame, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
            if (m_dwScreenMode == MODE_AUDIO) {
                LayoutFullAudio();
            } else if (m_dwScreenMode == MODE_VIDEO_NULL) {
                LayoutFullIdle();
            } else {
                NKDbgPrintfW(u"[%s] -- uimode = %d\n", u"cMainScreen::PipMode", m_dwScreenMode);
                // A stopped file or safe-drive mode gets the windowed look, where ModeChange also
                // decides on the lock. Otherwise the video fills the screen.
                if (m_dwPlayStatus == PLAY_STATUS_STOP || GetSafeDriveMode())
                    ModeChange(MODE_VIDEO_WINDOW);
                else
                    ModeChange(MODE_VIDEO_FULL);
                VideoSize(3);
            }
            break;
        default:
            break;
    }
    g_MsgPopup.Refresh();
}

// The half-screen look for audio and the idle screen. LayoutFull undoes the changes to the texts,
// buttons, background and title.
void cMainScreen::LayoutHalf() {
    T_BROWSER_INFO& info = m_Wnd.m_info;
    if (m_hVideoWnd) ::ShowWindow(m_hVideoWnd, SW_HIDE);
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) KillFrameTimer(TIMER_TITLE);
    // Texts 1 and 2 are off only for a moment: PlaceTransport below turns them on again through
    // SetScreenTextPlace. In the end 1, 2 and 3 are used.
    for (int t : {0, 1, 2, 4, 5}) info.text[t].bUse = 0;
    info.text[3].bUse = 1;
    info.nBgImage = CIMG_BG_APP_PIP;
    if (m_hAlbumArtWnd) ::MoveWindow(m_hAlbumArtWnd, 100, 112, 200, 200, FALSE);
    if (m_hPlayBarWnd) ::ShowWindow(m_hPlayBarWnd, SW_HIDE);
    info.button[MSB_ICON].bUse = 0;
    info.button[MSB_LIST].bUse = 0;
    StatusBar_Resize(CBrowserWnd::GetBufferDC(), 1);
    // With no real title, the narrow layout shows the file name in place of the heading word; a
    // title from the file is left alone.
    if (m_strTitle == PlayerWord(PTX_TITLE) || m_strTitle.empty()) {
        m_strTitle = GetPlayFileName();
        m_Wnd.SetText(3, m_strTitle.c_str());
    }
    // Previous, play and next land at x 60, 160 and 260.
    PlaceTransport(60, 317, false, 280, 100);
    SetScreenTextPlace(3, 0, 20, 315, 32, 0x805, 28, FALSE);
    if (m_hAlbumArtWnd) ::ShowWindow(m_hAlbumArtWnd, SW_SHOW);
    SetFrameTimer(TIMER_TIME, 500);
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

// Also switches the text on, so a text that is to stay hidden must be turned off after this call.
void cMainScreen::SetScreenTextPlace(int t, int x, int y, int cx, int cy, UINT format, int height,
                                     BOOL noEllipsis) {
    T_BROWSER_TEXT& tx = m_Wnd.m_info.text[t];
    tx.bUse = 1;
    tx.nX = x;
    tx.nY = y;
    tx.nCX = cx;
    tx.nCY = cy;
    tx.uFormat = format;
    tx.nHeight = height;
    tx.crText = 0xCCCCCC;
    tx.bNoEllipsis = noEllipsis ? 1 : 0;
}

// Previous, play and next from x `prevX` in steps of 100, the PIP button at `pipX` with its
// look, and the two time texts (play time at 12, the total at `totalX`), `timeCx` wide.
void cMainScreen::PlaceTransport(int prevX, int pipX, bool pipOn, int totalX, int timeCx) {
    T_BROWSER_INFO& info = m_Wnd.m_info;
    // The order on the screen from left to right, independent of the button numbers. The touch
    // area moves along with the picture.
    const int order[] = {MSB_PREV, MSB_PLAY, MSB_NEXT};
    for (int i = 0; i < 3; ++i)
        info.button[order[i]].nX = info.button[order[i]].nHitX = prevX + 100 * i;
    info.button[MSB_PIP].nX = info.button[MSB_PIP].nHitX = pipX;
    if (pipOn)
        SetButtonImages(MSB_PIP, CIMG_PIP_ON_N, CIMG_PIP_ON_S, CIMG_PIP_ON_N);
    else
        SetButtonImages(MSB_PIP, CIMG_PIP_OFF_N, CIMG_PIP_OFF_S, CIMG_PIP_OFF_N);
    SetScreenTextPlace(2, 12, 355, timeCx, 15, 5, 23, TRUE);
    SetScreenTextPlace(1, totalX, 355, timeCx, 15, 5, 23, TRUE);
}

// Restores what LayoutHalf changed. It starts the title and time timers only during playback.
void cMainScreen::LayoutFull(bool audio) {
    NKDbgPrintfW(u"APP SHOW!!!!!!!!!!!!!!!!!!!\n");
    T_BROWSER_INFO& info = m_Wnd.m_info;
    info.nBgImage = CIMG_BG_APP;
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) {
        SetFrameTimer(TIMER_TITLE, 1000);
        SetFrameTimer(TIMER_TIME, 500);
    }
    info.button[MSB_ICON].bUse = 1;
    info.button[MSB_LIST].bUse = 1;
    for (int t : {0, 1, 2, 4, 5}) info.text[t].bUse = 1;
    StatusBar_Resize(CBrowserWnd::GetBufferDC(), 0);
    SetScreenTextPlace(3, 325, 133, 411, 32, 0x804, 28, FALSE);
    // Reverses the swap in LayoutHalf, and only if the title is still the file name, so a real
    // title survives the change of layout. The empty test keeps an empty title from matching an
    // empty file name.
    if (!m_strTitle.empty() && m_strTitle == GetPlayFileName()) {
        m_strTitle = PlayerWord(PTX_TITLE);
        m_Wnd.SetText(3, m_strTitle.c_str());
    }
    PlaceTransport(0, 550, true, 720, 68);
    // The child windows are not shown or moved in this pass; for audio a 3 ms timer is started
    // instead.
    if (audio) SetFrameTimer(TIMER_CHILDREN, 3);
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

void cMainScreen::LayoutFullAudio() {
    LayoutFull(true);
}
void cMainScreen::LayoutFullIdle() {
    LayoutFull(false);
}
