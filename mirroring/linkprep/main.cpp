// The host's entry: the program proper is WinMain. The unit's stop (SIGTERM, SIGINT)
// sets the terminate event, as a second start answered Yes does, so the watch ends its way.
#include <signal.h>

#include <unistd.h>

#include <thread>

#include "LinkPrep.h"
#include "ce/kernel.h"

int main() {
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
