#pragma once
// The main menu's home screen: a dark 800 x 480 page with a title and one large touch
// button per application; applications whose program is missing show "not installed".
// The unit's status strip is drawn over the bottom by Topstrip.
#include <array>
#include <optional>

#include "AppTable.h"
#include "ce/gdi.h"

namespace mainmenu {

struct HomeState {
    int language = 0;
    std::array<bool, kAppCount> installed{};
    std::optional<App> pressed;  // finger down on this button
    std::optional<App> shown;    // the application last brought up
};

RECT button_rect(App app);
std::optional<App> button_at(int x, int y);
void draw_home(HDC dc, const HomeState& state);

}  // namespace mainmenu
