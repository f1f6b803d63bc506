// The phone book's page bar: a track with a 63-pixel thumb over 151 pixels of travel. It
// shows the current page and turns a touch or a drag into a page of the phone-book screen.
#include "BtCore.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/gdi.h"
#include "ce/message.h"
#include "ce/window.h"

using namespace bluetooth;

namespace {

// Keeps the state of the bar in g_bar, where the message handler and TouchAt change it and Paint
// only reads it. The phone-book screen sends UM_PAGEBAR_SET with a page count and an index from 0,
// and the thumb moves to match. A touch takes the other way, through TouchAt to cPBWnd::SetPage,
// which answers with UM_PAGEBAR_SET and so snaps the thumb to the place of its page.
struct PageBarState {
    int pages = 1;
    int index = 1;
    int thumbTop = 0;
    bool dragging = false;
};
PageBarState g_bar;

void Paint(HWND h) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBITMAP track = g_SkinDraw.GetBitmap(IMG_SCR_TRACK);
    HBITMAP thumb = g_SkinDraw.GetBitmap(IMG_SCR_THUMB);
    if (track) {
        BltBitmap(dc, 0, 0, track);
    } else {
        HBRUSH b = CreateSolidBrush(RGB(0x11, 0x17, 0x1F));
        FillRect(dc, &rc, b);
        DeleteObject(b);
    }
    // With a single page there is nothing to move to, so just the track is drawn.
    if (g_bar.pages >= 2) {
        if (thumb)
            BltBitmap(dc, 0, g_bar.thumbTop, thumb);
        else
            NKDbgPrintfW(u"[ZAL_MULTIMEDIA] PlayBarWnd : NoIMG BMP FILE LOAD FAILED\n");
    }
    EndPaint(h, &ps);
}

void TouchAt(HWND h, int y) {
    if (g_bar.pages < 2) return;
    RECT rc;
    GetClientRect(h, &rc);
    // Puts the middle of the thumb under the touch and keeps it on the track. In a bar 214 pixels
    // high the limit is 214 - 63 = 151: y 100 gives 69, y 10 gives 0 and y 200 gives 151.
    int top = y - 31;
    if (top < 0) top = 0;
    if (top > rc.bottom - PAGEBAR_THUMB) top = rc.bottom - PAGEBAR_THUMB;
    g_bar.thumbTop = top;
    InvalidateRect(h, nullptr, FALSE);
    // The bar's index starts at 0 and SetPage counts from 1.
    g_PBWnd.SetPage(PageBarIndexAt(top, g_bar.pages) + 1);
}

LRESULT PageBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        case UM_PAGEBAR_SET: {
            const int pages = static_cast<int>(w), index = static_cast<int>(l);
            if (pages >= 2) {
                g_bar.pages = pages;
                g_bar.index = index;
                g_bar.thumbTop = PageBarThumbTop(index, pages);
                WCHAR text[32];
                wsprintfW(text, u"%d/%d", index + 1, pages);
                g_wndPB.SetText(0, text);
            } else {
                g_bar.pages = g_bar.index = 1;
                g_bar.thumbTop = 0;
            }
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case WM_PAINT:
            Paint(h);
            return 0;
        case WM_LBUTTONDOWN:
            g_bar.dragging = true;
            // Capture keeps the moves and the release coming when the finger leaves the bar, so a
            // drag cannot get stuck.
            SetCapture(h);
            TouchAt(h, static_cast<short>(HIWORD(l)));
            return 0;
        case WM_MOUSEMOVE:
            // The cast to short keeps the sign: above the bar, 0xFFF6 becomes -10 and is held at
            // the top instead of jumping to the bottom.
            if (g_bar.dragging) TouchAt(h, static_cast<short>(HIWORD(l)));
            return 0;
        case WM_LBUTTONUP:
            if (g_bar.dragging) ReleaseCapture();
            g_bar.dragging = false;
            return 0;
        default:
            return DefWindowProcW(h, m, w, l);
    }
}

}  // namespace

BOOL RegisterPageBarClass() {
    // The static runs the registration once and remembers its result. Registering the same class
    // again would fail.
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PageBarProc;
        wc.lpszClassName = BT_PAGEBAR_CLASS;
        return RegisterClassW(&wc);
    }();
    return atom != 0;
}
