// The program's start: one instance; a second start asks whether the first is to stop.
#include "LinkPrep.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/kernel.h"
#include "ce/msgbox.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kLinkMutexName);
    if (!mutex) return -1;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        int answer =
            MessageBoxW(nullptr, u"Already running!\r\n", u"Warning", MB_YESNO | MB_DEFBUTTON2);
        if (answer != IDYES) return -2;
        if (HANDLE running = OpenEventW(EVENT_ALL_ACCESS, FALSE, kLinkTermEventName)) {
            SetEvent(running);
            CloseHandle(running);
        } else {
            NKDbgPrintfW(u"GetLastError: %d \r\n", static_cast<int>(GetLastError()));
        }
        return -2;
    }
    g_hLinkInstance = instance;
    HANDLE terminate = CreateEventW(nullptr, FALSE, FALSE, kLinkTermEventName);
    NcmWatchLoop(nullptr, terminate);
    CloseHandle(terminate);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}
