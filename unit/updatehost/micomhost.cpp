// micomhost PORT IMAGE CHIP: the flash update host stand-in. It loads the flash programmer
// by name, starts an update of the micro-controller on PORT ("COM3:") with IMAGE (a CE
// path) for chip type CHIP (0-2), prints every "MICOM_UPDATE" broadcast as a JSON line,
// calls StopUpdateMicom once the result has come and ends with 0 on success, 1 on failure
// and 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/json.h"
#include "ce/kernel.h"
#include "ce/library.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"

namespace {

// The broadcast's wParam values (the programmer's interface).
constexpr WPARAM kResultSuccess = 0x4000, kResultFail = 0x4001;

UINT g_update = 0;
int g_result = -1;

const char* Name(WPARAM what) {
    switch (what) {
        case 0x0000:
            return "MU_PROGRESS";
        case 0x4000:
            return "MU_RESULT_SUCCESS";
        case 0x4001:
            return "MU_RESULT_FAIL";
        case 0x8000:
            return "MU_STATE_START";
        case 0x8001:
            return "MU_STATE_ERASE";
        case 0x8002:
            return "MU_STATE_WRITE";
        case 0x8003:
            return "MU_STATE_VERIFY";
        case 0x8004:
            return "MU_STATE_DONE";
        default:
            return "unknown";
    }
}

LRESULT HostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_update && msg == g_update) {
        std::printf("%s\n", ce::JsonObject()
                                .add("msg", "MICOM_UPDATE")
                                .add("what", Name(wp))
                                .add("wParam", uint64_t{wp})
                                .add("progress", int64_t{lp})
                                .str()
                                .c_str());
        std::fflush(stdout);
        if (wp == kResultSuccess || wp == kResultFail) {
            g_result = wp == kResultSuccess ? 0 : 1;
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

constexpr char kUsage[] =
    "usage: micomhost PORT IMAGE CHIP   (CHIP 0, 1 or 2)\n"
    "Updates the micro-controller on PORT (\"COM3:\") with IMAGE (a CE path) through the\n"
    "flash programmer mcuflash.dll, printing each MICOM_UPDATE broadcast as a JSON line.\n"
    "The programmer (libmcuflash.so) is looked for beside micomhost, then in the folders\n"
    "HEADUNIT_LIBRARY_PATH lists (colon-separated).\n";

int Usage() {
    return ce::usage::refuse("micomhost", "", kUsage);
}

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    for (int i = 1; i < argc; ++i) {
        if (ce::usage::is_option(argv[i]))
            return ce::usage::unknown_option("micomhost", argv[i], kUsage);
    }
    if (argc != 4) return Usage();
    char* end = nullptr;
    long chip = std::strtol(argv[3], &end, 10);
    if (!*argv[1] || !*argv[2] || *end || end == argv[3] || chip < 0 || chip > 2) return Usage();
    std::u16string port = ce::from_utf8(argv[1]), image = ce::from_utf8(argv[2]);

    HMODULE lib = LoadLibraryW(u"mcuflash.dll");
    if (!lib) {
        std::fprintf(stderr,
                     "[MicomHost] ERROR: cannot load mcuflash.dll (looked beside micomhost "
                     "and in HEADUNIT_LIBRARY_PATH)\n");
        return 1;
    }
    using StartFn = int (*)(const WCHAR*, const WCHAR*, unsigned char);
    using StopFn = void (*)();
    auto start = reinterpret_cast<StartFn>(GetProcAddress(lib, "StartUpdateMicom"));
    auto stop = reinterpret_cast<StopFn>(GetProcAddress(lib, "StopUpdateMicom"));
    if (!start || !stop) {
        std::fprintf(stderr, "[MicomHost] ERROR: mcuflash.dll lacks its entries\n");
        FreeLibrary(lib);
        return 1;
    }

    // The broadcasts reach top-level windows: one hidden window takes them.
    g_update = RegisterWindowMessageW(u"MICOM_UPDATE");
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"MicomHost";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"MicomHost", u"MICOMHOST", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, nullptr, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "[MicomHost] ERROR: cannot create its window\n");
        FreeLibrary(lib);
        return 1;
    }

    start(port.c_str(), image.c_str(), static_cast<unsigned char>(chip));
    MSG msg;
    while (g_result < 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // The result is sent, the states are posted: print those still waiting as well.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    stop();
    DestroyWindow(hwnd);
    // The library stays loaded until the process ends; nothing of it runs once stopped.
    return g_result == 0 ? 0 : 1;
}
