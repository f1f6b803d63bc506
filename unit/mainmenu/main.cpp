// mainmenu: the main menu stand-in (window "ZAL_MAINMENU").
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "MainMenu.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: mainmenu [--log FILE] [--control [stdin|socket|both]] [--start APP]\n"
    "                [--lang ID] [--mute 0|1] [--safe-drive 0|1] [--pip-available 0|1]\n"
    "                [--pip-1-4 0|1] [--pip-mode 0-3] [--qx-plus 0|1]\n"
    "  APP: radio, music, video, bluetooth, viewer. Values not given keep what the\n"
    "  registry holds (the seed), else the unit's defaults.\n"
    "  SIGTERM, SIGINT or the end of its control input switch the unit off: every\n"
    "  application sleeps and closes (3 s each at most), then the main menu ends.\n";

// The stop signals, taken by a thread of their own: blocked before any other thread
// exists, so none of them dies of one. The applications it starts get the usual mask.
sigset_t stop_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&s, sig);
    return s;
}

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
    const sigset_t stops = stop_signals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    mainmenu::MainMenu menu(std::move(options));
    std::thread([stops] {
        for (;;) {
            int sig = 0;
            if (sigwait(&stops, &sig) != 0) return;
            mainmenu::MainMenu::request_power_off();
        }
    }).detach();
    return menu.run(common);
}
