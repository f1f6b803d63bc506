#include "MainMenu.h"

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
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace mainmenu {
namespace {

constexpr UINT_PTR kPendingTimer = 1;
constexpr UINT_PTR kClockTimer = 2;
constexpr UINT_PTR kLongPressTimer = 3;
constexpr UINT kPendingPollMs = 50;
constexpr UINT kClockPollMs = 1000;
constexpr const char* kTag = "MainMenu";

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
    if (pending_process_) CloseHandle(pending_process_);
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
    home_.language =
        LanguageIndexFromLangId(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 0));
}

bool MainMenu::on_create() {
    write_owned_values();
    SetTimer(hwnd(), kClockTimer, kClockPollMs, nullptr);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    last_minute_ = now.wMinute;
    if (options_.start) choose(*options_.start);
    return true;
}

void MainMenu::on_destroy() {
    KillTimer(hwnd(), kClockTimer);
    KillTimer(hwnd(), kPendingTimer);
    KillTimer(hwnd(), kLongPressTimer);
}

bool MainMenu::installed(App app) const {
    auto host = ce::kernel::find_program(info(app).program);
    std::error_code ec;
    return host && std::filesystem::exists(*host, ec);
}

HWND MainMenu::window_of(App app) const {
    return FindWindowW(nullptr, info(app).title);
}

int MainMenu::post_to_apps(UINT msg, WPARAM wParam, LPARAM lParam) {
    int n = 0;
    std::vector<std::u16string_view> done;
    for (const auto& a : apps()) {
        std::u16string_view title(a.title);
        bool seen = false;
        for (auto t : done) seen = seen || t == title;
        if (seen) continue;
        done.push_back(title);
        if (post(window_of(a.app), msg, wParam, lParam)) ++n;
    }
    return n;
}

std::string MainMenu::choose(App app) {
    const AppInfo& a = info(app);
    if (!installed(app)) {
        ce::log_line(kTag, "Warning: %s is not installed (%s)", std::string(a.name).c_str(),
                     ce::to_utf8(a.program).c_str());
        return "error not installed";
    }
    // The application shown so far is asked to close, unless it is the same window.
    if (home_.shown && !same_window(*home_.shown, app)) {
        post(window_of(*home_.shown), UM_APP_CLOSE_REQ, 0, 0);
    }
    bool mode_change = home_.shown && *home_.shown != app && same_window(*home_.shown, app);
    home_.shown = app;
    InvalidateRect(hwnd(), nullptr, FALSE);
    if (window_of(app) && !mode_change) {
        activate(app);
        return "ok";
    }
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
    if (pending_process_) CloseHandle(pending_process_);
    pending_process_ = pi.hProcess;
    pending_ = app;
    pending_since_ = ce::clock::now_ms();
    if (mode_change) {
        // The running window takes the new mode from the second instance's hand-over.
        activate(app);
        return "ok";
    }
    SetTimer(hwnd(), kPendingTimer, kPendingPollMs, nullptr);
    return "ok";
}

void MainMenu::activate(App app) {
    HWND h = window_of(app);
    if (!h) return;
    post(h, UM_SHOWWINDOW, 1, 0);
    post(h, UM_APP_ACTIVE_REPORT, 0, static_cast<LPARAM>(info(app).app_id));
}

void MainMenu::poll_pending() {
    if (!pending_) {
        KillTimer(hwnd(), kPendingTimer);
        return;
    }
    App app = *pending_;
    if (window_of(app)) {
        KillTimer(hwnd(), kPendingTimer);
        pending_.reset();
        if (home_.shown == app) activate(app);
        return;
    }
    DWORD code = 0;
    bool ended =
        pending_process_ && GetExitCodeProcess(pending_process_, &code) && code != STILL_ACTIVE;
    if (ended || ce::clock::now_ms() - pending_since_ > kStartWaitMs) {
        ce::log_line(kTag, "ERROR: %s %s without a window %s",
                     ce::to_utf8(info(app).program).c_str(), ended ? "ended" : "gave",
                     ce::to_utf8(info(app).title).c_str());
        KillTimer(hwnd(), kPendingTimer);
        pending_.reset();
    }
}

void MainMenu::show_home() {
    SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(hwnd());
    InvalidateRect(hwnd(), nullptr, FALSE);
}

void MainMenu::deliver_key(const standin::UnitKey& key, bool long_press) {
    if (key.action == standin::KeyAction::Menu) return show_home();
    auto m = key_message(key, long_press);
    std::optional<App> target = home_.shown ? home_.shown : active_;
    if (!m || !target) {
        ce::log_line(kTag, "Warning: key %s with no application shown",
                     std::string(key.name).c_str());
        return;
    }
    post(window_of(*target), m->msg, m->wParam, m->lParam);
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
    post(window_of(*app), UM_M2A_PIP_MODE_SET, mode, 0);
}

void MainMenu::on_report(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto app = app_with_id(static_cast<DWORD>(lParam));
    switch (msg) {
        case UM_APP_ACTIVE_REPORT:
            if (app) active_ = app;
            break;
        case UM_APP_INACTIVE_REPORT:
        case UM_APP_CLOSE_REPORT:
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
        case WM_TIMER:
            if (wParam == kPendingTimer) poll_pending();
            if (wParam == kClockTimer) check_minute();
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

std::string MainMenu::on_command(const standin::Command& cmd) {
    using standin::Verb;
    auto set_and_tell = [&](const char16_t* name, DWORD value, UINT msg, WPARAM wp) {
        if (!WriteSharedDword(REG_KEY_SYSTEMINFO, name, value))
            return std::string("error registry");
        return "ok " + std::to_string(post_to_apps(msg, wp, 0));
    };
    switch (cmd.verb) {
        case Verb::Show:
            return choose(*app_named(cmd.target));
        case Verb::Home:
            show_home();
            return "ok";
        case Verb::Close: {
            App app = *app_named(cmd.target);
            bool sent = post(window_of(app), UM_APP_CLOSE_REQ, 0, 0);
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
        case Verb::Lang: {
            auto r = set_and_tell(REG_SYS_DISPLAY_GUI_LANG, static_cast<DWORD>(cmd.wparam),
                                  UM_GUI_LANG_CHANGED, 0);
            home_.language = LanguageIndexFromLangId(static_cast<DWORD>(cmd.wparam));
            InvalidateRect(hwnd(), nullptr, FALSE);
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
            return post(window_of(*app), UM_M2A_PIP_MODE_SET, cmd.wparam, 0) ? "ok"
                                                                             : "error no window";
        }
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
