// The caption bar of a dialog: a child window over the top of the dialog showing its
// title, with a close box when the dialog has WS_SYSMENU. A press on the bar asks the
// dialog to move (WM_NCLBUTTONDOWN with HTCAPTION); a tap on the close box closes it.
#include "ce/afxdlg.h"
#include "ce/afxtheme.h"
#include "ce/gdi.h"
#include "dialog_caption.h"

namespace ce::afx {
namespace {

constexpr char16_t kCaptionClass[] = u"HU_DialogCaption";
using theme::fill;
constexpr int kMargin = 10;

RECT close_box(HWND bar) {
    RECT r{};
    GetClientRect(bar, &r);
    HWND dialog = GetParent(bar);
    if (!(GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU)) return RECT{r.right, 0, r.right, 0};
    return RECT{r.right - kAfxCaptionHeight, 0, r.right, r.bottom};
}

bool inside(const RECT& r, LPARAM lp) {
    POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

void paint(HWND bar, HDC dc) {
    RECT all{};
    GetClientRect(bar, &all);
    fill(dc, all, theme::kCaptionBar);
    HWND dialog = GetParent(bar);
    WCHAR title[256] = {};
    GetWindowTextW(dialog, title, 256);
    LOGFONTW lf{};
    lf.lfHeight = -18;
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = ANTIALIASED_QUALITY;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, theme::kCaptionText);
    RECT box = close_box(bar);
    RECT text{all.left + kMargin, all.top, box.left - kMargin, all.bottom};
    DrawTextW(dc, title, -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (box.right > box.left) {
        RECT face{box.left + 4, box.top + 4, box.right - 4, box.bottom - 4};
        fill(dc, face, GetCapture() == bar ? theme::kClosePressed : theme::kCloseFace);
        HPEN pen = CreatePen(PS_SOLID, 3, theme::kCaptionText);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        int in = 8;
        MoveToEx(dc, face.left + in, face.top + in, nullptr);
        LineTo(dc, face.right - in, face.bottom - in);
        MoveToEx(dc, face.right - in, face.top + in, nullptr);
        LineTo(dc, face.left + in, face.bottom - in);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

LRESULT caption_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(h, &ps)) {
                paint(h, dc);
                EndPaint(h, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            if (inside(close_box(h), lp)) {
                SetCapture(h);
                InvalidateRect(h, nullptr, FALSE);
            } else {
                // The dialog moves itself, following the touch from where it went down.
                POINT p{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
                ClientToScreen(h, &p);
                SendMessageW(GetParent(h), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
            }
            return 0;
        case WM_LBUTTONUP: {
            bool pressed = GetCapture() == h;
            if (!pressed) return 0;
            ReleaseCapture();
            InvalidateRect(h, nullptr, FALSE);
            if (inside(close_box(h), lp)) PostMessageW(GetParent(h), WM_CLOSE, 0, 0);
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace

HWND create_caption_bar(HWND dialog) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = caption_proc;
        wc.lpszClassName = kCaptionClass;
        RegisterClassW(&wc);
        return true;
    }();
    (void)registered;
    RECT r{};
    GetClientRect(dialog, &r);
    return CreateWindowExW(
        0, kCaptionClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, kAfxCaptionHeight, dialog,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kCaptionBarId)), nullptr, nullptr);
}

}  // namespace ce::afx
