// unit-screen: the unit's window server and its screen. One per runtime folder; programs of
// the unit find it by its socket there. The server runs on a thread of its own; the display
// (HEADUNIT_DISPLAY: sdl, headless, or a comma-separated fallback list) runs its loop on
// the main thread, as window systems want.
//
// Started by the launcher (--close-stops-parent), closing the window asks the launcher to
// stop the unit: the window goes, but the server serves on, so the applications can still
// save and close, until the launcher stops it last.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <thread>

#include "ce/debug.h"
#include "ce/display.h"
#include "ce/ui_server.h"
#include "ce/unit_keys.h"
#include "ce/usage.h"

namespace {

void on_signal(int) {
    ce::ui::server::stop();
}

std::string usage_text() {
    // The folder is named, not resolved: resolving it would set up the unit's runtime folder.
    std::string text =
        "usage: unit-screen [--close-stops-parent]\n  serves the unit's windows on "
        "screen.sock in the unit's runtime folder\n  ($HEADUNIT_RUNTIME, else "
        "$XDG_RUNTIME_DIR/headunit, else /tmp/headunit-UID)"
        "\n  --close-stops-parent  closing the window sends SIGTERM to the parent (the\n"
        "                        launcher) and the server serves on until it is stopped\n"
        "\n  HEADUNIT_DISPLAY  the display: ";
    for (auto& b : ce::ui::display::backends()) text += std::string(b.name) + " ";
    return text +
           "(or a comma-separated list to try in order;\n"
           "                    unset: the first of these that can be opened)\n\n"
           "keys of the unit on the SDL screen (host key, unit key):\n" +
           ce::ui::keys::help_text();
}

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(usage_text());
    bool close_stops_parent = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--close-stops-parent") == 0)
            close_stops_parent = true;
        else
            return ce::usage::unknown_option("unit-screen", argv[i], usage_text());
    }
    const pid_t parent = ::getppid();
    bool running = false;
    int fd = ce::ui::server::claim_socket(&running);
    if (fd < 0) {
        ce::log_line("Screen", running ? "ERROR: a window server already runs for this unit"
                                       : "ERROR: cannot open the window server socket");
        return 1;
    }
    auto opened = ce::ui::display::open(std::getenv("HEADUNIT_DISPLAY"));
    if (!opened.display) return 1;
    // The display, while it is open; the server's thread presents to it.
    std::mutex display_mu;
    std::unique_ptr<ce::ui::display::Display> display = std::move(opened.display);
    ce::ui::display::Display* shown = display.get();

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    ce::log_line("Screen", "serving on %s", ce::ui::server::socket_path().c_str());

    ce::ui::server::Options options;
    options.update = [&](const RECT& r, const ce::ui::server::Options::Compose& compose) {
        std::lock_guard guard(display_mu);
        if (display) display->update(r, compose);
    };
    std::thread server([&] {
        ce::ui::server::run(fd, options);
        std::lock_guard guard(display_mu);
        if (display) display->quit();
    });
    bool closed = false;
    ce::ui::display::Events events;
    events.touch = ce::ui::server::input_touch;
    events.key = ce::ui::server::input_key;
    events.closed = [&] { closed = true; };
    shown->run(events);
    if (closed && close_stops_parent && ::getppid() == parent && parent > 1) {
        ce::log_line("Screen", "the screen was closed: the unit stops");
        {
            std::lock_guard guard(display_mu);
            display.reset();
        }
        ::kill(parent, SIGTERM);
    } else {
        ce::ui::server::stop();
    }
    server.join();
    ce::log_line("Screen", "stopped");
    return 0;
}
