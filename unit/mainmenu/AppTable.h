#pragma once
// The applications the main menu offers: where their programs are (CE paths in the
// program table), the title their window has, the id they report with and the home
// screen's caption for them in the unit's four languages.
#include <array>
#include <optional>
#include <string_view>

#include "ce/types.h"

namespace mainmenu {

enum class App { Radio, Music, Video, Bluetooth, Viewer };
inline constexpr size_t kAppCount = 5;

struct AppInfo {
    App app;
    std::string_view name;                   // in control commands: "radio"
    const char16_t* program;                 // CE path of the program
    const char16_t* arguments;               // command line given to it, or null
    const char16_t* title;                   // its main window
    DWORD app_id;                            // lParam of its activation reports
    std::array<const char16_t*, 4> caption;  // English, Korean, Russian, Spanish
};

const std::array<AppInfo, kAppCount>& apps();
const AppInfo& info(App app);
std::optional<App> app_named(std::string_view name);
std::optional<App> app_with_id(DWORD app_id);
// Two applications of one program (music and video) share a window.
bool same_window(App a, App b);

// Texts of the home screen by language index.
const char16_t* home_title(int language);
const char16_t* not_installed_text(int language);

}  // namespace mainmenu
