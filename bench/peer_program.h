#pragma once
// A benchmark's peer process: the benchmark's own program started afresh in a role (a fork
// would share the window server's connection), found by its window.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ce/winuser.h"

extern char** environ;

namespace benchunit {

// This program started again with the one argument `role`, and the window it shows.
struct Peer {
    pid_t pid = -1;
    HWND window = nullptr;
};

// Starts the peer and waits up to five seconds for its window titled `title`; a peer whose
// window does not come is killed and reaped (window null).
inline Peer start_peer(const char* role, const char16_t* title) {
    Peer p;
    std::string self = "/proc/self/exe", arg = role;
    char* args[] = {self.data(), arg.data(), nullptr};
    if (posix_spawn(&p.pid, self.c_str(), nullptr, nullptr, args, environ) != 0) {
        p.pid = -1;
        return p;
    }
    for (int i = 0; i < 5000 && !p.window; ++i) {
        p.window = FindWindowW(nullptr, title);
        if (!p.window) usleep(1000);
    }
    if (!p.window) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
        p.pid = -1;
    }
    return p;
}

// Asks the peer to close its window and waits for its end.
inline void close_peer(Peer& p) {
    if (p.pid < 0) return;
    PostMessageW(p.window, WM_CLOSE, 0, 0);
    waitpid(p.pid, nullptr, 0);
    p.pid = -1;
}

}  // namespace benchunit
