#include "MainMenu.h"

#include <atomic>
#include <string>
#include <vector>

#include "ControlCommand.h"
#include "Drawing.h"
#include "ShellRules.h"
#include "Topstrip.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "ce/thread.h"
#include "ce/window.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace mainmenu {
namespace {

constexpr UINT_PTR kPendingTimer = 1;
constexpr UINT_PTR kClockTimer = 2;
constexpr UINT_PTR kLongPressTimer = 3;
constexpr UINT_PTR kProcessTimer = 4;
constexpr UINT_PTR kPowerOffTimer = 5;
constexpr UINT kPendingPollMs = 50;
constexpr UINT kClockPollMs = 1000;
constexpr UINT kProcessPollMs = 250;
constexpr UINT kPowerOffPollMs = 20;
constexpr const char* kTag = "MainMenu";

// The close an application takes: the viewer handles no close request and is closed.
UINT close_message(App app) {
    return app == App::Viewer ? static_cast<UINT>(WM_CLOSE) : static_cast<UINT>(UM_APP_CLOSE_REQ);
}

// A close ends the program of the viewer (its window closes) and of the media player (it
// closes its frame); the radio and the phone only hide.
bool close_ends_program(App app) {
    return app == App::Viewer || app == App::Music || app == App::Video;
}

// The viewer takes neither a show nor a hide command (UM_SHOWWINDOW).
bool takes_show_command(App app) {
    return app != App::Viewer;
}

bool parse_dword(const std::string& s, DWORD& out) {
    auto n = standin::parse_integer(s);
    if (!n || *n < 0 || *n > 0xFFFFFFFFLL) return false;
    out = static_cast<DWORD>(*n);
    return true;
}

}  // namespace

bool parse_main_menu_options(const std::vector<std::string>& args, MainMenuOptions& out,
                             std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) {
            error = "unknown option " + a;
            return false;
        }
        std::string name = a.substr(2);
        const std::string& value = args[++i];
        if (name == "start") {
            out.start = app_named(value);
            if (!out.start) {
                error = "unknown application " + value;
                return false;
            }
            continue;
        }
        bool known = false;
        for (const auto& v : owned_values()) known = known || name == v.option;
        DWORD number = 0;
        if (!known || !parse_dword(value, number)) {
            error = "bad option " + a + " " + value;
            return false;
        }
        out.values[name] = number;
    }
    return true;
}

MainMenu::MainMenu(MainMenuOptions options)
    : Standin({kTag, "mainmenu", ZAL_MAINMENU, u"MainMenuStandin", WS_VISIBLE, 0,
               RECT{0, 0, 800, 480}}),
      options_(std::move(options)) {}

MainMenu::~MainMenu() {
    for (auto& [program, process] : processes_) CloseHandle(process);
    if (handover_) CloseHandle(handover_);
}

namespace {
// The main menu's window while it exists, for a stop signal's thread.
std::atomic<HWND> g_window{nullptr};
std::atomic<bool> g_power_off_asked{false};
}  // namespace

void MainMenu::request_power_off() {
    g_power_off_asked = true;
    if (HWND h = g_window.load()) PostMessageW(h, WM_CLOSE, 0, 0);
}

void MainMenu::write_owned_values() {
    for (const auto& v : owned_values()) {
        DWORD value = v.fallback;
        auto given = options_.values.find(v.option);
        if (given != options_.values.end()) {
            value = given->second;
        } else {
            ReadSharedDword(REG_KEY_SYSTEMINFO, v.name, &value);
        }
        if (!WriteSharedDword(REG_KEY_SYSTEMINFO, v.name, value))
            ce::log_line(kTag, "ERROR: cannot write %s", ce::to_utf8(v.name).c_str());
    }
    read_language();
}

void MainMenu::read_language() {
    home_.language =
        LanguageIndexFromLangId(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 0));
    InvalidateRect(hwnd(), nullptr, FALSE);
}

bool MainMenu::on_create() {
    g_window = hwnd();
    // A stop asked before the window was there.
    if (g_power_off_asked) PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    write_owned_values();
    if (!taskbar_.create()) ce::log_line(kTag, "ERROR: cannot make the task bar");
    SetTimer(hwnd(), kClockTimer, kClockPollMs, nullptr);
    SetTimer(hwnd(), kProcessTimer, kProcessPollMs, nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    last_minute_ = now.wMinute;
    if (options_.start) choose(*options_.start);
    return true;
}

void MainMenu::on_destroy() {
    g_window = nullptr;
    taskbar_.destroy();
    KillTimer(hwnd(), kClockTimer);
    KillTimer(hwnd(), kPendingTimer);
    KillTimer(hwnd(), kLongPressTimer);
    KillTimer(hwnd(), kProcessTimer);
    KillTimer(hwnd(), kPowerOffTimer);
}

bool MainMenu::installed(App app) const {
    auto host = ce::kernel::find_program(info(app).program);
    std::error_code ec;
    return host && std::filesystem::exists(*host, ec);
}

HWND MainMenu::window_of(App app) const {
    return FindWindowW(nullptr, info(app).title);
}

std::vector<HWND> MainMenu::app_windows() const {
    std::vector<HWND> out;
    std::vector<std::u16string_view> done;
    for (const auto& a : apps()) {
        std::u16string_view title(a.title);
        bool seen = false;
        for (auto t : done) seen = seen || t == title;
        if (seen) continue;
        done.push_back(title);
        if (HWND h = window_of(a.app)) out.push_back(h);
    }
    return out;
}

int MainMenu::post_to_apps(UINT msg, WPARAM wParam, LPARAM lParam) {
    int n = 0;
    for (HWND h : app_windows())
        if (post(h, msg, wParam, lParam)) ++n;
    return n;
}

std::string MainMenu::choose(App app) {
    const AppInfo& a = info(app);
    if (powering_off_) return "error the unit is switching off";
    if (!installed(app)) {
        ce::log_line(kTag, "Warning: %s is not installed (%s)", std::string(a.name).c_str(),
                     ce::to_utf8(a.program).c_str());
        return "error not installed";
    }
    // The application shown so far is asked to close, unless it is the same window.
    if (home_.shown && !same_window(*home_.shown, app)) close_app(*home_.shown);
    bool mode_change = home_.shown && *home_.shown != app && same_window(*home_.shown, app);
    home_.shown = app;
    home_front_ = false;
    InvalidateRect(hwnd(), nullptr, FALSE);
    // The media player takes its mode (music or video) only as it starts: a second start
    // brings the running one to the front unchanged. A change of mode closes it, and it
    // starts again in the other mode once it has ended.
    if (mode_change && close_ends_program(app) && (window_of(app) || starting(app))) close_app(app);
    if (ending(app)) {
        // Its last instance is still closing: a start now would hand over to a window that
        // is going away. It starts once that process has ended.
        ce::log_line(kTag, "%s is still closing: it starts again once it has ended",
                     ce::to_utf8(a.program).c_str());
        pending_ = app;
        pending_since_ = ce::clock::now_ms();
        waiting_end_ = true;
        SetTimer(hwnd(), kPendingTimer, kPendingPollMs, nullptr);
        return "ok";
    }
    if (window_of(app) && !mode_change) {
        activate(app);
        return "ok";
    }
    return start(app);
}

std::string MainMenu::start(App app) {
    const AppInfo& a = info(app);
    // Start it (a second instance of a running program hands over to the first).
    std::u16string args = a.arguments ? a.arguments : u"";
    std::vector<char16_t> cmdline(args.begin(), args.end());
    cmdline.push_back(0);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(a.program, a.arguments ? cmdline.data() : nullptr, nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, nullptr, &pi)) {
        DWORD err = GetLastError();
        ce::log_line(kTag, "ERROR: cannot start %s (%u)", ce::to_utf8(a.program).c_str(), err);
        return "error cannot start (" + std::to_string(err) + ")";
    }
    ce::log_line(kTag, "started %s, process %u", ce::to_utf8(a.program).c_str(), pi.dwProcessId);
    if (pi.hThread) CloseHandle(pi.hThread);
    HANDLE& known = processes_[a.program];
    if (known && !process_ended(app)) {
        // A second instance: it hands over to the first and ends, watched until then.
        if (handover_) CloseHandle(handover_);
        handover_ = pi.hProcess;
    } else {
        if (known) CloseHandle(known);
        known = pi.hProcess;
        // A hand-over of another start is no longer waited for.
        if (handover_) CloseHandle(handover_);
        handover_ = nullptr;
        closing_.erase(a.program);
    }
    pending_ = app;
    pending_since_ = ce::clock::now_ms();
    waiting_end_ = false;
    SetTimer(hwnd(), kPendingTimer, kPendingPollMs, nullptr);
    return "ok";
}

bool MainMenu::ending(App app) const {
    if (!process_of(app) || process_ended(app)) return false;
    if (closing_.count(info(app).program)) return true;
    // Alive without its window, and not being started: on its way out.
    return !window_of(app) && !starting(app);
}

bool MainMenu::starting(App app) const {
    return pending_ && !waiting_end_ && info(*pending_).program == info(app).program;
}

void MainMenu::post_close(App app, HWND h) {
    post(h, close_message(app), 0, 0);
    if (close_ends_program(app)) closed_windows_.insert(h);
}

void MainMenu::close_app(App app) {
    const bool under_way = starting(app);
    if (HWND h = window_of(app)) {
        post_close(app, h);
    } else if (under_way) {
        unwanted_.push_back({app, ce::clock::now_ms()});
    }
    if (close_ends_program(app)) closing_.insert(info(app).program);
    // Its start is no longer waited for: the close reached its window, or will.
    if (under_way) pending_.reset();
}

void MainMenu::close_unwanted() {
    std::optional<App> closed;
    for (auto it = unwanted_.begin(); it != unwanted_.end();) {
        HWND h = window_of(it->app);
        const bool gone = !process_of(it->app) || process_ended(it->app);
        if (!gone && !(h && IsWindowVisible(h)) &&
            ce::clock::now_ms() - it->since <= kStartWaitMs) {
            ++it;
            continue;
        }
        if (!gone && h) {
            ce::log_line(kTag, "%s came up after it was left: it is closed",
                         ce::to_utf8(info(it->app).title).c_str());
            post_close(it->app, h);
            closed = it->app;
        }
        it = unwanted_.erase(it);
    }
    if (!closed) return;
    if (home_front_ || !home_.shown)
        show_home();
    else if (!same_window(*home_.shown, *closed))
        activate(*home_.shown);
}

void MainMenu::activate(App app) {
    HWND h = window_of(app);
    if (!h) return;
    home_front_ = false;
    closed_windows_.erase(h);
    if (!same_window(app, App::Bluetooth)) hide_phone(std::string(info(app).name).c_str());
    SetWindowPos(hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The viewer takes no show command: the window the home screen hid is shown again, as
    // its own second start does.
    if (!takes_show_command(app) && !IsWindowVisible(h)) ShowWindow(h, SW_SHOW);
    post(h, UM_SHOWWINDOW, 1, 0);
    post(h, UM_APP_ACTIVE_REPORT, 0, static_cast<LPARAM>(info(app).app_id));
}

void MainMenu::poll_pending() {
    if (!pending_) {
        KillTimer(hwnd(), kPendingTimer);
        return;
    }
    App app = *pending_;
    if (waiting_end_) {
        if (ending(app) && ce::clock::now_ms() - pending_since_ <= kCloseWaitMs) return;
        if (ending(app)) {
            ce::log_line(kTag, "ERROR: %s did not end within %u ms of its close; ended",
                         ce::to_utf8(info(app).program).c_str(),
                         static_cast<unsigned>(kCloseWaitMs));
            TerminateProcess(process_of(app), 1);
            WaitForSingleObject(process_of(app), 1000);
        }
        waiting_end_ = false;
        pending_.reset();
        KillTimer(hwnd(), kPendingTimer);
        if (home_.shown == app) start(app);
        return;
    }
    if (handover_) {
        DWORD code = 0;
        if (GetExitCodeProcess(handover_, &code) && code == STILL_ACTIVE &&
            ce::clock::now_ms() - pending_since_ <= kStartWaitMs)
            return;
        CloseHandle(handover_);
        handover_ = nullptr;
        KillTimer(hwnd(), kPendingTimer);
        pending_.reset();
        // The hand-over shows the running window: a home screen asked for meanwhile comes
        // back in front of it.
        if (home_front_) show_home();
        return;
    }
    if (HWND h = window_of(app)) {
        // The home screen was asked for while it started: the application's own first show
        // brings it to the front, so the home screen comes back once it has shown itself.
        if (home_front_ && !IsWindowVisible(h) &&
            ce::clock::now_ms() - pending_since_ <= kStartWaitMs)
            return;
        KillTimer(hwnd(), kPendingTimer);
        pending_.reset();
        if (home_.shown != app) return;
        if (!home_front_) {
            activate(app);
            return;
        }
        // It stays behind the home screen and counts itself hidden.
        if (takes_show_command(app)) post(h, UM_SHOWWINDOW, 0, 0);
        show_home();
        return;
    }
    const bool ended = process_ended(app);
    if (ended || ce::clock::now_ms() - pending_since_ > kStartWaitMs) {
        ce::log_line(kTag, "ERROR: %s %s without a window %s",
                     ce::to_utf8(info(app).program).c_str(), ended ? "ended" : "gave",
                     ce::to_utf8(info(app).title).c_str());
        KillTimer(hwnd(), kPendingTimer);
        pending_.reset();
    }
}

HANDLE MainMenu::process_of(App app) const {
    auto it = processes_.find(info(app).program);
    return it == processes_.end() ? nullptr : it->second;
}

bool MainMenu::process_ended(App app) const {
    HANDLE process = process_of(app);
    DWORD code = 0;
    return process && GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

void MainMenu::check_processes() {
    close_unwanted();
    for (auto it = processes_.begin(); it != processes_.end();) {
        DWORD code = STILL_ACTIVE;
        if (!GetExitCodeProcess(it->second, &code) || code == STILL_ACTIVE) {
            ++it;
            continue;
        }
        const std::u16string program = it->first;
        CloseHandle(it->second);
        it = processes_.erase(it);
        closing_.erase(program);
        if (code == 0 || powering_off_)
            ce::log_line(kTag, "%s ended (exit code %u)", ce::to_utf8(program).c_str(), code);
        else
            ce::log_line(kTag, "ERROR: %s ended with exit code %u%s", ce::to_utf8(program).c_str(),
                         code, code > 128 ? " (killed by a signal)" : "");
        // Its applications are neither active nor shown any more.
        auto of_program = [&](std::optional<App> app) {
            return app && program == info(*app).program;
        };
        if (of_program(active_)) active_.reset();
        if (of_program(home_.shown) && !(pending_ && of_program(pending_))) {
            home_.shown.reset();
            if (!powering_off_) show_home();
        }
    }
}

void MainMenu::power_off() {
    if (powering_off_) return;
    powering_off_ = true;
    power_off_since_ = ce::clock::now_ms();
    KillTimer(hwnd(), kPendingTimer);
    pending_.reset();
    // Ignition off as the unit has it: every application sleeps (and keeps what it must),
    // then is asked to close.
    const std::vector<HWND> windows = app_windows();
    for (HWND h : windows) {
        post(h, UM_SLEEP, 1, 0);
        post(h, UM_APP_CLOSE_REQ, 0, 0);
        post(h, WM_CLOSE, 0, 0);
    }
    const size_t n = windows.size();
    ce::log_line(kTag, "ignition off: %zu application%s asked to sleep and close", n,
                 n == 1 ? "" : "s");
    SetTimer(hwnd(), kPowerOffTimer, kPowerOffPollMs, nullptr);
    check_power_off();
}

void MainMenu::check_power_off() {
    check_processes();
    // What is still there: processes this main menu started, and windows of applications
    // that someone else started.
    std::vector<std::u16string> left;
    for (const auto& [program, process] : processes_) left.push_back(program);
    for (const auto& a : apps())
        if (window_of(a.app) && !process_of(a.app)) left.emplace_back(a.title);
    if (!left.empty() && ce::clock::now_ms() - power_off_since_ < kCloseWaitMs) return;
    KillTimer(hwnd(), kPowerOffTimer);
    for (const auto& [program, process] : processes_) {
        ce::log_line(kTag, "ERROR: %s did not end within %u ms of its close; ended",
                     ce::to_utf8(program).c_str(), static_cast<unsigned>(kCloseWaitMs));
        TerminateProcess(process, 1);
    }
    for (const auto& name : left)
        if (!processes_.count(name))
            ce::log_line(kTag, "Warning: %s (not started here) is still there after its close",
                         ce::to_utf8(name).c_str());
    DestroyWindow(hwnd());
}

void MainMenu::show_home() {
    // In front of the application shown. One that keeps its window topmost (the viewer) is
    // passed only by a topmost home screen, which drops back when an application is shown
    // (activate); over any other the home screen stays in the plain band, so a tool or a
    // program started later still comes in front of it.
    // The whole screen again, also after a picture-in-picture mode put it beside the player.
    HWND app = home_.shown ? window_of(*home_.shown) : nullptr;
    // An application that takes no hide command (the viewer) is hidden: else its own
    // timers would bring its topmost window back over the home screen.
    if (app && !takes_show_command(*home_.shown) && IsWindowVisible(app)) ShowWindow(app, SW_HIDE);
    hide_phone("the home screen");
    const bool over_topmost =
        app && IsWindowVisible(app) && (GetWindowLongW(app, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(hwnd(), over_topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 800, 480,
                 SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd());
    InvalidateRect(hwnd(), nullptr, FALSE);
    home_front_ = true;
}

void MainMenu::hide_phone(const char* what) {
    HWND phone = window_of(App::Bluetooth);
    if (!phone || !IsWindowVisible(phone)) return;
    ce::log_line(kTag, "%s comes over the phone: the phone is hidden", what);
    post(phone, UM_SHOWWINDOW, 0, 0);
}

void MainMenu::watch_front() {
    HWND at = WindowFromPoint(POINT{400, 240});
    while (at && GetParent(at)) at = GetParent(at);
    if (at == front_) return;
    front_ = at;
    for (auto it = closed_windows_.begin(); it != closed_windows_.end();)
        it = IsWindow(*it) && IsWindowVisible(*it) ? std::next(it) : closed_windows_.erase(it);
    if (closed_windows_.count(at)) return;
    HWND phone = window_of(App::Bluetooth);
    if (!at || !phone || at == phone || at == FindWindowW(nullptr, ZAL_POPUPSCREEN)) return;
    DWORD pid = 0, phone_pid = 0;
    GetWindowThreadProcessId(at, &pid);
    GetWindowThreadProcessId(phone, &phone_pid);
    if (pid == phone_pid || pid == GetCurrentProcessId()) return;
    hide_phone("a window of another program");
}

HWND MainMenu::key_target(const standin::UnitKey& key, bool long_press) const {
    if (key.action == standin::KeyAction::Menu) return hwnd();
    std::optional<App> target = home_.shown ? home_.shown : active_;
    if (!key_message(key, long_press) || !target) return nullptr;
    return window_of(*target);
}

void MainMenu::deliver_key(const standin::UnitKey& key, bool long_press) {
    if (key.action == standin::KeyAction::Menu) return show_home();
    auto m = key_message(key, long_press);
    HWND target = key_target(key, long_press);
    if (!m || !target) {
        ce::log_line(kTag, "Warning: key %s with no application shown",
                     std::string(key.name).c_str());
        return;
    }
    post(target, m->msg, m->wParam, m->lParam);
}

void MainMenu::on_key(UINT vk, bool down) {
    const standin::UnitKey* key = standin::find_unit_key_vk(vk);
    if (!key) return;
    if (key->action != standin::KeyAction::Swc) {
        if (down) deliver_key(*key, false);
        return;
    }
    // Steering-wheel keys: long once held past the threshold, else short on release.
    if (down) {
        if (held_vk_ == vk) return;  // auto-repeat
        held_vk_ = vk;
        held_long_sent_ = false;
        SetTimer(hwnd(), kLongPressTimer, standin::kLongPressMs, nullptr);
        return;
    }
    if (held_vk_ != vk) return;
    KillTimer(hwnd(), kLongPressTimer);
    held_vk_ = 0;
    if (!held_long_sent_) deliver_key(*key, false);
}

std::optional<App> MainMenu::requester() const {
    return active_ ? active_ : home_.shown;
}

void MainMenu::on_pip_request(LPARAM requested) {
    if (!ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE, 0)) {
        ce::log_line(kTag, "Warning: picture-in-picture request %ld while PIP_Available is 0",
                     static_cast<long>(requested));
        return;
    }
    auto app = requester();
    if (!app) return;
    DWORD current = ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_PIP_MODE, 3);
    bool quarter = ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_MAIN_PIP_1_4_SUPPORTED, 0) != 0;
    DWORD mode = choose_pip_mode(requested, current, quarter);
    WriteSharedDword(REG_KEY_SYSTEMINFO, REG_PIP_MODE, mode);
    place_beside_player(mode, *app);
    post(window_of(*app), UM_M2A_PIP_MODE_SET, mode, 0);
}

void MainMenu::place_beside_player(DWORD pip_mode, App app) {
    const int width = pip_left_width(pip_mode, app);
    SetWindowPos(hwnd(), nullptr, 0, 0, width, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    ce::log_line(kTag, "picture-in-picture mode %u: the window takes x 0-%d",
                 static_cast<unsigned>(pip_mode), width);
}

void MainMenu::on_report(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto app = app_with_id(static_cast<DWORD>(lParam));
    // A call of the Bluetooth phone starts or ends: every application hears it.
    if (lParam == APP_ID_BT_CALL && (msg == UM_APP_ACTIVE_REPORT || msg == UM_APP_INACTIVE_REPORT))
        post_to_apps(UM_PHONE_START_REPORT, msg == UM_APP_ACTIVE_REPORT ? 1 : 0, 0);
    switch (msg) {
        case UM_APP_ACTIVE_REPORT:
            if (app) active_ = app;
            // A program of two applications (the media player's music and video) says
            // which one it shows now: the home screen marks that one. A program asked to
            // close says nothing any more: its report, sent before it took the close, would
            // take back the mode just chosen, and the start of that mode, pending until the
            // program has ended, goes only to the application shown.
            if (app && home_.shown && *home_.shown != *app && same_window(*home_.shown, *app) &&
                !closing_.count(info(*app).program)) {
                home_.shown = app;
                InvalidateRect(hwnd(), nullptr, FALSE);
            }
            break;
        case UM_APP_INACTIVE_REPORT:
        case UM_APP_CLOSE_REPORT:
            // A call's end is the phone's report too, but nobody left the phone: it stays
            // shown (and active) when it was, and the home screen stays away.
            if (lParam == APP_ID_BT_CALL && home_.shown && app && same_window(*home_.shown, *app))
                break;
            if (app && active_ && same_window(*active_, *app)) active_.reset();
            // The application the user left: the home screen comes back.
            if (app && home_.shown && same_window(*home_.shown, *app) && !pending_) {
                home_.shown.reset();
                show_home();
            }
            break;
        case UM_MAINMENU_SHOW_REQ:
            show_home();
            break;
        case UM_A2M_PIP_CHANGE_REQ:
            on_pip_request(lParam);
            break;
        case UM_A2M_PIP_MODE_REPORT:
            reported_pip_ = static_cast<DWORD>(wParam);
            ce::log_line(kTag, "picture-in-picture mode %u applied", static_cast<unsigned>(wParam));
            break;
        default:
            break;
    }
}

void MainMenu::check_minute() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (now.wMinute == last_minute_) return;
    last_minute_ = now.wMinute;
    if (home_.shown) post(window_of(*home_.shown), UM_STATUSBAR_UPDATE, 0, 0);
    RECT strip{0, 449, 800, 480};
    InvalidateRect(hwnd(), &strip, FALSE);
}

void MainMenu::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd(), &ps);
    for (const auto& a : apps()) home_.installed[static_cast<size_t>(a.app)] = installed(a.app);
    standin::BackBuffer buffer(800, 480);
    draw_home(buffer.dc(), home_);
    StatusBar_UpdateALL(buffer.dc());
    buffer.copy_to(dc);
    EndPaint(hwnd(), &ps);
}

bool MainMenu::on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
        case WM_PAINT:
            paint();
            return true;
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_CLOSE:
            power_off();
            return true;
        case UM_GUI_LANG_CHANGED:
            // Whoever changed the language: the home screen follows, as the applications do.
            read_language();
            return true;
        case WM_TIMER:
            if (wParam == kPendingTimer) poll_pending();
            if (wParam == kClockTimer) check_minute();
            if (wParam == kProcessTimer) {
                check_processes();
                if (!powering_off_) watch_front();
            }
            if (wParam == kPowerOffTimer) check_power_off();
            if (wParam == kLongPressTimer) {
                KillTimer(hwnd(), kLongPressTimer);
                if (auto* key = standin::find_unit_key_vk(held_vk_)) {
                    held_long_sent_ = true;
                    deliver_key(*key, true);
                }
            }
            return true;
        case WM_LBUTTONDOWN:
            home_.pressed = button_at(static_cast<int16_t>(LOWORD(lParam)),
                                      static_cast<int16_t>(HIWORD(lParam)));
            InvalidateRect(hwnd(), nullptr, FALSE);
            return true;
        case WM_LBUTTONUP: {
            auto at = button_at(static_cast<int16_t>(LOWORD(lParam)),
                                static_cast<int16_t>(HIWORD(lParam)));
            auto pressed = home_.pressed;
            home_.pressed.reset();
            InvalidateRect(hwnd(), nullptr, FALSE);
            if (pressed && at == pressed) choose(*pressed);
            return true;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            on_key(static_cast<UINT>(wParam), msg == WM_KEYDOWN);
            return true;
        case UM_APP_ACTIVE_REPORT:
        case UM_APP_INACTIVE_REPORT:
        case UM_APP_CLOSE_REPORT:
        case UM_MAINMENU_SHOW_REQ:
        case UM_A2M_PIP_CHANGE_REQ:
        case UM_A2M_PIP_MODE_REPORT:
            on_report(msg, wParam, lParam);
            return true;
        case UM_KEY_TOUCH_NOTIFY:
        case UM_TUNING_STATE:
        case UM_RDS_EVENT:
        case UM_VIDEO_SHOW_REPORT:
        case UM_VIDEO_FULL_REPORT:
        case UM_NO_MEDIA_REPORT:
            return true;  // logged; nothing else to do for a shell of this size
        default:
            return false;
    }
}

std::string MainMenu::post_to_player(UINT msg, WPARAM wParam, LPARAM lParam) {
    return post(window_of(App::Music), msg, wParam, lParam) ? "ok" : "error no window";
}

std::string MainMenu::on_command(const standin::Command& cmd) {
    using standin::Verb;
    auto set_and_tell = [&](const char16_t* name, DWORD value, UINT msg, WPARAM wp) {
        if (!WriteSharedDword(REG_KEY_SYSTEMINFO, name, value))
            return std::string("error registry");
        return "ok " + std::to_string(post_to_apps(msg, wp, 0));
    };
    switch (cmd.verb) {
        case Verb::Show:
            if (cmd.target.empty()) return "error show needs an application";
            return choose(*app_named(cmd.target));
        case Verb::Home:
            show_home();
            return "ok";
        case Verb::Close: {
            App app = *app_named(cmd.target);
            bool sent = post(window_of(app), close_message(app), 0, 0);
            if (home_.shown && same_window(*home_.shown, app)) home_.shown.reset();
            return sent ? "ok" : "error no window";
        }
        case Verb::Hide: {
            auto app = cmd.target.empty() ? home_.shown : app_named(cmd.target);
            if (!app) return "error no application";
            return post(window_of(*app), UM_SHOWWINDOW, 0, 0) ? "ok" : "error no window";
        }
        case Verb::Key:
            deliver_key(*standin::find_unit_key(cmd.target), cmd.long_press);
            return "ok";
        case Verb::KeyTarget: {
            char text[32];
            std::snprintf(text, sizeof text, "ok 0x%llx",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(
                              key_target(*standin::find_unit_key(cmd.target), cmd.long_press))));
            return text;
        }
        case Verb::Starting: {
            // A start waited for, a program's end waited for before it starts again, or a
            // window left while it started and still to be closed.
            std::optional<App> app = pending_;
            if (!app && !unwanted_.empty()) app = unwanted_.front().app;
            return "ok " + (app ? std::string(info(*app).name) : std::string("none"));
        }
        case Verb::Lang: {
            auto r = set_and_tell(REG_SYS_DISPLAY_GUI_LANG, static_cast<DWORD>(cmd.wparam),
                                  UM_GUI_LANG_CHANGED, 0);
            read_language();
            return r;
        }
        case Verb::Sleep:
            return "ok " + std::to_string(post_to_apps(UM_SLEEP, cmd.wparam, 0));
        case Verb::Phone:
            return "ok " + std::to_string(post_to_apps(UM_PHONE_START_REPORT, cmd.wparam, 0));
        case Verb::Setup:
            if (!home_.shown) return "error no application shown";
            return post(window_of(*home_.shown), UM_SETUP_MODE, cmd.wparam, 0) ? "ok"
                                                                               : "error no window";
        case Verb::PipAvailable:
            return set_and_tell(REG_PIP_AVAILABLE, static_cast<DWORD>(cmd.wparam),
                                UM_PIP_AVAILABLE_CHANGED, 0);
        case Verb::Pip: {
            auto app = requester();
            if (!app) return "error no application shown";
            WriteSharedDword(REG_KEY_SYSTEMINFO, REG_PIP_MODE, static_cast<DWORD>(cmd.wparam));
            place_beside_player(static_cast<DWORD>(cmd.wparam), *app);
            return post(window_of(*app), UM_M2A_PIP_MODE_SET, cmd.wparam, 0) ? "ok"
                                                                             : "error no window";
        }
        // The media player's own commands.
        case Verb::SetupVideo:
            return post_to_player(UM_SETUP_VIDEO_SHOW, cmd.wparam, 0);
        case Verb::Repeat:
            return post_to_player(UM_REPEAT_MODE_CHANGE, 0, 0);
        case Verb::List:
            return post_to_player(UM_LIST_TOGGLE, 0, 0);
        case Verb::Storage:
            return post_to_player(UM_STORAGE_DEVICE_CHANGED, cmd.wparam, cmd.lparam);
        case Verb::Mute: {
            if (!WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_MUTE, static_cast<DWORD>(cmd.wparam)))
                return "error registry";
            RECT strip{0, 449, 800, 480};
            InvalidateRect(hwnd(), &strip, FALSE);
            if (home_.shown) post(window_of(*home_.shown), UM_STATUSBAR_UPDATE, 0, 0);
            return "ok";
        }
        case Verb::SafeDrive:
            return set_and_tell(REG_SAFE_DRIVE_MODE, static_cast<DWORD>(cmd.wparam),
                                UM_SAFE_DRIVE_MODE, cmd.wparam);
        case Verb::StatusBar:
            if (!home_.shown) return "error no application shown";
            return post(window_of(*home_.shown), UM_STATUSBAR_UPDATE, 0, 0) ? "ok"
                                                                            : "error no window";
        default:
            return "error not a main menu command";
    }
}

}  // namespace mainmenu
