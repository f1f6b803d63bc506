// leafshow, the photo and manual viewer: one instance, guarded by the mutex "ZAL_MANUAL"; a
// second start shows the running window and ends.
#include <cstdio>

#include "PhotoListWnd.h"
#include "PhotoMainWnd.h"
#include "TCPhotoManager.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: leafshow\n"
        "The photo and manual viewer (window ZAL_MANUAL). The unit's main menu starts it\n"
        "(./headunit run --app viewer); started by hand it joins the unit that\n"
        "HEADUNIT_RUNTIME and HEADUNIT_ROOT name.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    if (argc > 1) return ce::usage::unknown_option("leafshow", argv[1], kUsage);
    ce::log_line("Leafshow", "Start Photo Viewer !!! ");
    HANDLE mutex = CreateMutexW(nullptr, TRUE, ZAL_MANUAL);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND running = FindWindowW(nullptr, ZAL_MANUAL)) ShowWindow(running, SW_SHOW);
        CloseHandle(mutex);
        return 1;
    }
    if (mutex) ReleaseMutex(mutex);  // the handle stays open: later starts still see it
    if (FindWindowW(nullptr, ZAL_MANUAL)) return 0;
    int code = 0;
    {
        CThumbnailCache cache;
        CPhotoMainWnd window(&cache);
        if (window.Create(ZAL_MANUAL, ZAL_MANUAL, WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr,
                          nullptr, nullptr)) {
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            code = int(msg.wParam);
        }
    }
    destroy_shared_renderer();
    if (mutex) CloseHandle(mutex);
    return code;
}
