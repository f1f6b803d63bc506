// mainmenu: the main menu stand-in (window "ZAL_MAINMENU").
#include <cstdio>
#include <cstring>

#include "MainMenu.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: mainmenu [--log FILE] [--control [stdin|socket|both]] [--start APP]\n"
    "                [--lang ID] [--mute 0|1] [--safe-drive 0|1] [--pip-available 0|1]\n"
    "                [--pip-1-4 0|1] [--pip-mode 0-3] [--qx-plus 0|1]\n"
    "  APP: radio, music, video, bluetooth, viewer. Values not given keep what the\n"
    "  registry holds (the seed), else the unit's defaults.\n";

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    mainmenu::MainMenuOptions options;
    if (!standin::parse_common_options(argc, argv, common, rest, error) ||
        !mainmenu::parse_main_menu_options(rest, options, error)) {
        return ce::usage::refuse("mainmenu", error, kUsage);
    }
    mainmenu::MainMenu menu(std::move(options));
    return menu.run(common);
}
