// unit-screen: the unit's window server and its screen. One per runtime folder; programs of
// the unit find it by its socket there. The server runs on a thread of its own; the display
// (HEADUNIT_DISPLAY: sdl, headless, or a comma-separated fallback list) runs its loop on
// the main thread, as window systems want.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ce/debug.h"
#include "ce/display.h"
#include "ce/ui_server.h"
#include "ce/unit_keys.h"

namespace {

void on_signal(int) {
    ce::ui::server::stop();
}

void usage() {
    std::printf(
        "usage: unit-screen\n"
        "  serves the unit's windows on %s\n\n"
        "  HEADUNIT_DISPLAY  the display: ",
        ce::ui::server::socket_path().c_str());
    for (auto& b : ce::ui::display::backends())
        std::printf("%.*s ", int(b.name.size()), b.name.data());
    std::printf(
        "(or a comma-separated list to try in order;\n"
        "                    unset: the first of these that can be opened)\n\n"
        "keys of the unit on the SDL screen (host key, unit key):\n");
    ce::ui::keys::print_help(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage();
        return 0;
    }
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
