#pragma once
// The main menu stand-in: the unit's shell. It shows the home screen, starts the
// applications through the program table, shows and closes them with the unit's
// commands, turns the unit's keys into key messages for the shown application, grants
// picture-in-picture modes, keeps the "SystemInfo" values it owns and logs every report.
// It watches the processes it started (an application whose process ends is inactive), and
// it ends as the unit does at ignition off: a close of its window (WM_CLOSE, the end of its
// control input, SIGTERM or SIGINT) puts every application to sleep, closes it, waits for
// its process to end (at most kCloseWaitMs, then ends it) and only then ends itself.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppTable.h"
#include "HomeScreen.h"
#include "Standin.h"
#include "TaskBar.h"
#include "UnitKeys.h"

namespace mainmenu {

struct MainMenuOptions {
    std::map<std::string, DWORD> values;  // "SystemInfo" values given on the command line
    std::optional<App> start;             // --start APP
};

// Takes the main menu's own options; false with `error` for a bad one.
bool parse_main_menu_options(const std::vector<std::string>& args, MainMenuOptions& out,
                             std::string& error);

// How long the main menu waits for a started application's window.
inline constexpr DWORD kStartWaitMs = 10000;
// How long, at ignition off, the applications have to end after their close.
inline constexpr DWORD kCloseWaitMs = 3000;

class MainMenu : public standin::Standin {
public:
    explicit MainMenu(MainMenuOptions options);
    ~MainMenu() override;

    // Ignition off from any thread (a stop signal's): as a close of the window, also when
    // asked before the window exists.
    static void request_power_off();

protected:
    bool on_create() override;
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    std::string on_command(const standin::Command& cmd) override;
    void on_destroy() override;

private:
    void write_owned_values();
    // Sys_Display_GUI_Lang again, and the home screen redrawn in it.
    void read_language();
    bool installed(App app) const;
    std::string choose(App app);
    // Starts the application's program; a running one's second instance hands over to it.
    std::string start(App app);
    // The program's last instance was asked to close (or lost its window) and still runs.
    bool ending(App app) const;
    // A start of the application's program is under way: its window is waited for.
    bool starting(App app) const;
    // Asks the application to close. While its start is under way without a window yet, the
    // close waits for the window's first show (close_unwanted).
    void close_app(App app);
    // Posts the application's close to its window `h`, passed over by watch_front while it
    // closes with its program.
    void post_close(App app, HWND h);
    // Closes the applications left while they started, once their window has shown itself
    // (its own show brings it to the front), and puts back in front what was asked for since.
    void close_unwanted();
    void activate(App app);
    void poll_pending();
    void show_home();
    // The phone counts itself shown until its hide command, and a shown phone takes no call
    // popup: whatever comes over it (the home screen, another application, a window of
    // another program) hides it with that command, or a call would ring in unseen.
    void hide_phone(const char* what);
    // Hides the phone when the window in front at the screen's centre changed, since the
    // last look, to one of another program (a tool, say), not to the popup screen's texts.
    void watch_front();
    void deliver_key(const standin::UnitKey& key, bool long_press);
    // The window a key goes to: this one for the menu key, else the shown application's
    // (null when none is shown or the key means nothing to it).
    HWND key_target(const standin::UnitKey& key, bool long_press) const;
    void on_key(UINT vk, bool down);
    void on_report(UINT msg, WPARAM wParam, LPARAM lParam);
    void on_pip_request(LPARAM requested);
    // The window keeps what a picture-in-picture mode leaves beside the application in it,
    // as the navigation's would (pip_left_width).
    void place_beside_player(DWORD pip_mode, App app);
    // The media player's commands: posted to its window, "error no window" without one.
    std::string post_to_player(UINT msg, WPARAM wParam, LPARAM lParam);
    std::optional<App> requester() const;
    // The application windows that exist now (one per program), and a post to each.
    std::vector<HWND> app_windows() const;
    int post_to_apps(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND window_of(App app) const;
    void paint();
    void check_minute();
    // The process of a program this main menu started, while it is known.
    HANDLE process_of(App app) const;
    bool process_ended(App app) const;
    // Notes the processes that ended: their applications are no longer active or shown.
    void check_processes();
    void power_off();
    void check_power_off();

    // Processes started, by the CE path of their program (music and video share one).
    std::map<std::u16string, HANDLE> processes_;
    std::set<std::u16string> closing_;  // programs asked to close, until their process ends
    struct Unwanted {
        App app;
        uint64_t since;
    };
    std::vector<Unwanted> unwanted_;  // left while they started, closed once their window shows
    std::set<HWND> closed_windows_;   // closing with their program: they hide nothing
    bool powering_off_ = false;
    uint64_t power_off_since_ = 0;

    MainMenuOptions options_;
    TaskBar taskbar_{log()};
    HomeState home_;
    std::optional<App> pending_;
    uint64_t pending_since_ = 0;
    bool waiting_end_ = false;   // pending_ starts once its program's last instance ended
    HANDLE handover_ = nullptr;  // a second instance handing a new mode over to the first
    bool home_front_ = true;     // the home screen was asked for since the last activation
    HWND front_ = nullptr;       // the top-level window at the screen's centre last time
    std::optional<App> active_;  // from the applications' own reports
    std::optional<DWORD> reported_pip_;
    UINT held_vk_ = 0;
    bool held_long_sent_ = false;
    WORD last_minute_ = 0xFFFF;
};

}  // namespace mainmenu
