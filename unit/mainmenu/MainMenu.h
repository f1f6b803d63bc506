#pragma once
// The main menu stand-in: the unit's shell. It shows the home screen, starts the
// applications through the program table, shows and closes them with the unit's
// commands, turns the unit's keys into key messages for the shown application, grants
// picture-in-picture modes, keeps the "SystemInfo" values it owns and logs every report.
#include <map>
#include <optional>
#include <string>

#include "AppTable.h"
#include "HomeScreen.h"
#include "Standin.h"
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

class MainMenu : public standin::Standin {
public:
    explicit MainMenu(MainMenuOptions options);
    ~MainMenu() override;

protected:
    bool on_create() override;
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    std::string on_command(const standin::Command& cmd) override;
    void on_destroy() override;

private:
    void write_owned_values();
    bool installed(App app) const;
    std::string choose(App app);
    void activate(App app);
    void poll_pending();
    void show_home();
    void deliver_key(const standin::UnitKey& key, bool long_press);
    void on_key(UINT vk, bool down);
    void on_report(UINT msg, WPARAM wParam, LPARAM lParam);
    void on_pip_request(LPARAM requested);
    std::optional<App> requester() const;
    // Posts to every application window that exists now (one per program).
    int post_to_apps(UINT msg, WPARAM wParam, LPARAM lParam);
    HWND window_of(App app) const;
    void paint();
    void check_minute();

    MainMenuOptions options_;
    HomeState home_;
    std::optional<App> pending_;
    uint64_t pending_since_ = 0;
    HANDLE pending_process_ = nullptr;
    std::optional<App> active_;  // from the applications' own reports
    std::optional<DWORD> reported_pip_;
    UINT held_vk_ = 0;
    bool held_long_sent_ = false;
    WORD last_minute_ = 0xFFFF;
};

}  // namespace mainmenu
