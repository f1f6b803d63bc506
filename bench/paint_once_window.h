#pragma once
// The window of the programs' start-up peers (empty-program, the radio's tuner peer): one
// hidden window that shows itself full screen on UM_SHOWWINDOW (1, 0) and paints one
// colour, which is not black: its first picture is whole once no black pixel is left on the
// screen. WM_CLOSE ends it.
#include <string>

#include "ce/gdi.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace benchstart {

// The command line of a peer that benchmarks start and people do not: --help says so in one
// line, any other option is refused (2), and the unit's own arguments are let through. -1 to
// go on, else the exit status.
inline int PeerCommandLine(int argc, char** argv, const char* about) {
    const std::string_view name = ce::usage::program_name(argv[0]);
    const std::string usage =
        std::string(name) + ": " + about + "; started by benchmarks, not for people.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(usage);
    for (int i = 1; i < argc; ++i)
        if (ce::usage::is_option(argv[i])) return ce::usage::unknown_option(name, argv[i], usage);
    return -1;
}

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
