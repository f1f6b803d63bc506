#pragma once
// What the benchmarks that hold a window server of their own share: a runtime folder of the
// run's own, so a benchmark never meets a running simulated unit, and a peer process that is
// the benchmark's own program started afresh in a role (a fork would share the connection).
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ce/winuser.h"

extern char** environ;

namespace benchunit {

// A folder of the run's own in the system's temp folder, removed with everything in it at
// the end, so a benchmark leaves nothing behind.
class ScratchDir {
public:
    explicit ScratchDir(const char* prefix) {
        dir_ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        ok_ = mkdtemp(dir_.data()) != nullptr;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (ok_) std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    bool ok() const { return ok_; }
    std::filesystem::path path() const { return dir_; }

private:
    std::string dir_;
    bool ok_ = false;
};

// Points HEADUNIT_RUNTIME at a new folder, removed with everything in it at the end.
class OwnRuntime {
public:
    OwnRuntime() {
        if (dir_.ok()) setenv("HEADUNIT_RUNTIME", dir_.path().c_str(), 1);
    }
    bool ok() const { return dir_.ok(); }

private:
    ScratchDir dir_{"hu-bench-"};
};

// A unit of the run's own: its file system (HEADUNIT_ROOT, `root/`, made) and its runtime
// folder (HEADUNIT_RUNTIME, `runtime/`) in one scratch folder, removed at the end.
class OwnUnit {
public:
    explicit OwnUnit(const char* prefix) : dir_(prefix) {
        if (!dir_.ok()) std::abort();
        std::filesystem::create_directories(root());
        setenv("HEADUNIT_ROOT", root().c_str(), 1);
        setenv("HEADUNIT_RUNTIME", (dir_.path() / "runtime").c_str(), 1);
    }
    std::filesystem::path root() const { return dir_.path() / "root"; }

private:
    ScratchDir dir_;
};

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
