// The host's entry: the program proper is WinMain. The unit's stop (SIGTERM, SIGINT)
// sets the terminate event, as a second start answered Yes does, so the watch ends its way.
#include <signal.h>

#include <unistd.h>

#include <thread>

#include "LinkPrep.h"
#include "ce/kernel.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: linkprep\n"
    "Writes the NCM driver's registry settings, then watches the phone's USB network link:\n"
    "when it comes up the mirroring client starts, when it goes the client is closed.\n"
    "It runs until the unit stops (SIGTERM, SIGINT) or a second start ends it.\n";

}  // namespace

// Options are looked at before anything starts: help must not begin the watch.
int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    for (int i = 1; i < argc; ++i) {
        if (ce::usage::is_option(argv[i]))
            return ce::usage::unknown_option("linkprep", argv[i], kUsage);
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    std::thread([stops] {
        int sig = 0;
        if (sigwait(&stops, &sig) != 0) return;
        if (HANDLE running = OpenEventW(EVENT_ALL_ACCESS, FALSE, kLinkTermEventName)) {
            SetEvent(running);
            CloseHandle(running);
        } else {
            _exit(0);  // not watching yet: nothing to end but the process
        }
    }).detach();
    return WinMain(nullptr, nullptr, nullptr, 0);
}
