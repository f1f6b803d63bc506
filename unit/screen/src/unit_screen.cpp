// unit-screen: the unit's window server and its screen. One per runtime folder; programs of
// the unit find it by its socket there. The server runs on a thread of its own; the display
// (HEADUNIT_DISPLAY: sdl, headless, or a comma-separated fallback list) runs its loop on
// the main thread, as window systems want.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    std::string text = "usage: unit-screen\n  serves the unit's windows on " +
                       ce::ui::server::socket_path().string() +
                       "\n\n  HEADUNIT_DISPLAY  the display: ";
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
    if (argc > 1)
        return ce::usage::refuse("unit-screen", std::string("unknown argument ") + argv[1],
                                 usage_text());
    bool running = false;
    int fd = ce::ui::server::claim_socket(&running);
    if (fd < 0) {
        ce::log_line("Screen", running ? "ERROR: a window server already runs for this unit"
                                       : "ERROR: cannot open the window server socket");
        return 1;
    }
    auto opened = ce::ui::display::open(std::getenv("HEADUNIT_DISPLAY"));
    if (!opened.display) return 1;
    ce::ui::display::Display& display = *opened.display;

    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    ce::log_line("Screen", "serving on %s", ce::ui::server::socket_path().c_str());

    ce::ui::server::Options options;
    options.present = [&](const ce::ui::server::Screen& s, const RECT& r) {
        display.present(s, r);
    };
    std::thread server([&] {
        ce::ui::server::run(fd, options);
        display.quit();
    });
    ce::ui::display::Events events;
    events.touch = ce::ui::server::input_touch;
    events.key = ce::ui::server::input_key;
    events.closed = ce::ui::server::stop;
    display.run(events);
    ce::ui::server::stop();
    server.join();
    ce::log_line("Screen", "stopped");
    return 0;
}
