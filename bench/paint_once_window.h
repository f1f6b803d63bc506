#pragma once
// The window of the programs' start-up peers (empty-program, the radio's tuner peer): one
// hidden window that shows itself full screen on UM_SHOWWINDOW (1, 0) and paints one
// colour, which is not black: its first picture is whole once no black pixel is left on the
// screen. WM_CLOSE ends it.
#include "ce/gdi.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace benchstart {

inline LRESULT PaintOnceProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case UM_SHOWWINDOW:
            if (wp == 1 && lp == 0) SetWindowPos(h, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT all{};
            GetClientRect(h, &all);
            HBRUSH b = CreateSolidBrush(0x00503C2C);
            FillRect(dc, &all, b);
            DeleteObject(b);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Makes the window of class `cls`, titles it `title`, calls `start` (what the peer does
// before its message loop) and runs the loop; 1 when the window cannot be made.
template <typename Start>
int RunPaintOnceWindow(const char16_t* cls, const char16_t* title, Start start) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintOnceProc;
    wc.lpszClassName = cls;
    if (!RegisterClassW(&wc)) return 1;
    // Titled once it exists, as the radio's frame is: a window findable by a title given at
    // creation can be posted to before this process has it in its tables, and the post is
    // lost.
    HWND h = CreateWindowExW(0, cls, nullptr, WS_POPUP, 0, 0, 800, 480, nullptr, nullptr, nullptr,
                             nullptr);
    if (!h) return 1;
    SetWindowTextW(h, title);
    start();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

}  // namespace benchstart
