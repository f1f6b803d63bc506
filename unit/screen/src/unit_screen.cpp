// unit-screen: the unit's window server. One per runtime folder; programs of the unit find
// it by its socket there. The screen is kept headless (composed on request for
// screenshots); HEADUNIT_DISPLAY names the display, and "headless" is the one there is.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/debug.h"
#include "ce/ui_server.h"

namespace {

void on_signal(int) {
    ce::ui::server::stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: unit-screen\n  serves the unit's windows on %s\n",
                    ce::ui::server::socket_path().c_str());
        return 0;
    }
    const char* display = std::getenv("HEADUNIT_DISPLAY");
    std::string wanted = display && *display ? display : "headless";
    if (wanted != "headless") {
        ce::log_line("Screen", "Warning: display \"%s\" is not available; using headless",
                     wanted.c_str());
    }
    bool running = false;
    int fd = ce::ui::server::claim_socket(&running);
    if (fd < 0) {
        ce::log_line("Screen", running ? "ERROR: a window server already runs for this unit"
                                       : "ERROR: cannot open the window server socket");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    ce::log_line("Screen", "serving on %s (display: headless)",
                 ce::ui::server::socket_path().c_str());
    ce::ui::server::run(fd);
    ce::log_line("Screen", "stopped");
    return 0;
}
