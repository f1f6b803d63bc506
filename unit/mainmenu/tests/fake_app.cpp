// A stand-in application for the main menu's tests. The main menu starts it through the
// program table; it takes its window title and id from the CE path it was started as
// (Radio.exe is "ZAL_RADIO", id 1, ...), logs what it receives to
// $HU_FAKE_APP_LOG_DIR/<title>.jsonl and answers the way the unit's applications do.
#include <cstdlib>
#include <fstream>
#include <string>

#include "Standin.h"
#include "ce/clock.h"
#include "ce/error.h"
#include "ce/sync.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

struct Identity {
    const char16_t* title;
    DWORD id;
};

Identity identity(int argc, char** argv) {
    const char* path = std::getenv("HEADUNIT_PROGRAM_PATH");
    std::string p = path ? path : "";
    for (auto& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool video = argc > 1 && std::string(argv[1]) == "/V";
    if (p.find("clipdeck") != std::string::npos)
        return {ZAL_MULTIMEDIA, video ? DWORD{APP_ID_VIDEO} : DWORD{APP_ID_MUSIC}};
    if (p.find("bluetooth") != std::string::npos) return {ZAL_BLUETOOTH, APP_ID_BLUETOOTH};
    if (p.find("leafshow") != std::string::npos) return {ZAL_MANUAL, APP_ID_VIEWER};
    return {ZAL_RADIO, APP_ID_RADIO};
}

constexpr UINT_PTR kWatchTimer = 1;
constexpr UINT_PTR kShowTimer = 2;

class FakeApp : public standin::Standin {
public:
    explicit FakeApp(Identity who)
        : Standin({"FakeApp", "fakeapp", who.title, u"FakeApp", 0, 0, RECT{0, 0, 800, 480}}),
          id_(who.id) {}

protected:
    bool on_create() override {
        SetTimer(hwnd(), kWatchTimer, 200, nullptr);
        if (viewer()) SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The media player shows itself in front a while after its window is made.
        const char* ms = std::getenv("HU_FAKE_PLAYER_SHOWS_ITSELF_MS");
        if (ms && (id_ == APP_ID_MUSIC || id_ == APP_ID_VIDEO))
            SetTimer(hwnd(), kShowTimer, static_cast<UINT>(std::atoi(ms)), nullptr);
        return true;
    }
    // The viewer takes no show command and its timers keep its window topmost and in the
    // foreground (without showing it).
    bool viewer() const { return id_ == APP_ID_VIEWER; }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        *result = 0;
        switch (msg) {
            case WM_TIMER:
                if (wParam == kShowTimer) {
                    KillTimer(hwnd(), kShowTimer);
                    ShowWindow(hwnd(), SW_SHOW);
                    return true;
                }
                // Ends with the unit: no main menu for a while, no application.
                missing_ = FindWindowW(nullptr, ZAL_MAINMENU) ? 0 : missing_ + 1;
                if (missing_ >= 5) DestroyWindow(hwnd());
                if (viewer()) {
                    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                    SetForegroundWindow(hwnd());
                }
                return true;
            case UM_SHOWWINDOW:
                if (viewer()) return true;
                ShowWindow(hwnd(), wParam ? SW_SHOW : SW_HIDE);
                // Shown, it comes in front, as the unit's applications do.
                if (wParam) SetForegroundWindow(hwnd());
                return true;
            case UM_APP_ACTIVE_REPORT:
                report(UM_APP_ACTIVE_REPORT, 0, id_);
                return true;
            case UM_APP_CLOSE_REQ:
                ShowWindow(hwnd(), SW_HIDE);
                report(UM_APP_INACTIVE_REPORT, 0, id_);
                // As the media player, which closes its frame and ends.
                if (std::getenv("HU_FAKE_APP_CLOSE_ENDS")) DestroyWindow(hwnd());
                return true;
            case UM_HW_KEY_SEEK:
                // As the radio: the key notice first, then a retune wrapped in its reports.
                report(UM_KEY_TOUCH_NOTIFY, 0, 0);
                report(UM_TUNING_STATE, 1, APP_ID_RADIO);
                report(UM_TUNING_STATE, 0, APP_ID_RADIO);
                return true;
            case UM_SWC_HW_KEY:
                report(UM_KEY_TOUCH_NOTIFY, 0, 0);
                return true;
            case UM_M2A_PIP_MODE_SET:
                if (wParam != 0) report(UM_A2M_PIP_MODE_REPORT, wParam, 0);
                return true;
            default:
                return false;
        }
    }

private:
    void report(UINT msg, WPARAM wParam, LPARAM lParam) {
        post_to(ZAL_MAINMENU, msg, wParam, lParam);
    }
    DWORD id_;
    int missing_ = 0;
};

}  // namespace

// Each start's arguments, one line per start, in $HU_FAKE_APP_LOG_DIR/<title>.args.
void record_arguments(const Identity& who, int argc, char** argv) {
    const char* dir = std::getenv("HU_FAKE_APP_LOG_DIR");
    if (!dir) return;
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    std::ofstream(std::string(dir) + "/" + ce::to_utf8(who.title) + ".args", std::ios::app)
        << line << "\n";
}

int main(int argc, char** argv) {
    Identity who = identity(argc, argv);
    record_arguments(who, argc, argv);
    // A second instance hands over to the first, as the unit's applications do. The viewer
    // knows the first by its mutex, held until its process ends: it shows the running
    // window, and without one only ends.
    if (who.id == APP_ID_VIEWER) {
        CreateMutexW(nullptr, TRUE, who.title);
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            if (HWND running = FindWindowW(nullptr, who.title)) ShowWindow(running, SW_SHOW);
            return 1;
        }
    } else if (HWND running = FindWindowW(nullptr, who.title)) {
        PostMessageW(running, UM_SHOWWINDOW, 1, 0);
        return 0;
    }
    standin::CommonOptions common;
    if (const char* dir = std::getenv("HU_FAKE_APP_LOG_DIR"))
        common.log_path = std::string(dir) + "/" + ce::to_utf8(who.title) + ".jsonl";
    // A program that takes a while before its window is made.
    if (const char* after = std::getenv("HU_FAKE_APP_WINDOW_AFTER_MS")) Sleep(std::atoi(after));
    FakeApp app(who);
    const int code = app.run(common);
    // A program that takes a while to end after its window closed.
    if (const char* linger = std::getenv("HU_FAKE_APP_LINGER_MS")) Sleep(std::atoi(linger));
    return code;
}
