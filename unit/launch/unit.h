#pragma once
// The running unit: the processes the launcher started, and the way they are stopped. Every
// child is started with a parent-death signal, so none outlives a launcher that is killed,
// and in a process group of its own, so a Ctrl+C in the terminal reaches the launcher
// alone and the unit stops in order. The programs those start (the applications the main
// menu starts) are the launcher's too: it is their subreaper.
//
// The stop is the unit's ignition off: the shell first (the main menu puts the
// applications it started to sleep, closes them and waits for them), then whatever is
// left of the programs the children started, then the children, the last started first.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launch {

// Blocks SIGINT, SIGTERM, SIGHUP, SIGCHLD and SIGUSR1 for the rest of the launcher's life
// (they are taken with sigtimedwait), so a stop sent while it is still starting waits for
// it instead of ending it half-way, or being lost when it came in as ignored. The first
// line of main; the programs it starts get the mask it was started with.
void hold_signals();
// A stop signal (SIGINT, SIGTERM, SIGHUP) that came before the unit started, taken; empty
// when none did.
std::optional<int> take_early_stop();

class Unit {
public:
    Unit();
    ~Unit();  // stops whatever still runs
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // From here on a child writes its standard output and debug output to <dir>/<name>.log
    // and its errors to `stderr_fd` (HEADUNIT_LOG_DIR); until then both go where the
    // launcher's do.
    void set_output(const std::filesystem::path& dir, int stderr_fd);
    // Starts `exe` with `args`; `env` is added to the launcher's environment. 0 on failure.
    // A program's start is logged, and its end unless it is the stop's own (an exit 0, or the
    // SIGTERM of the stop); a `helper` (the launcher's own screenshot) is logged only when
    // it fails.
    pid_t start(const std::string& name, const std::filesystem::path& exe,
                const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                bool helper = false);
    bool running(pid_t pid) const;
    // The child stopped first, alone, given `grace` to end (the main menu).
    void stop_first(pid_t pid, std::chrono::milliseconds grace);
    // Waits for a signal or a child's end until `until`. A stop asked by SIGINT, SIGTERM or
    // SIGHUP returns true; so does the end of a child named in `essential`. A SIGTERM from
    // `closer` (the window server, when its window is closed) is logged as such.
    bool wait(std::chrono::steady_clock::time_point until, const std::vector<pid_t>& essential);
    void set_closer(pid_t pid) { closer_ = pid; }
    // Whether a stop (or a reboot) was asked by a signal taken so far.
    bool stop_asked() const { return stop_asked_; }
    // A SIGUSR1 (a program's reboot request, see main.cpp) asks for the stop too, as a reboot.
    bool reboot_asked() const { return reboot_asked_; }
    // Waits for one child to end (up to `limit`); its exit status, nullopt on time-out.
    std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit);
    // Stops every child that still runs: the one of stop_first() first, then the processes
    // the children started, then the others, the last started first, and the closer (the
    // window server) last: SIGTERM, then SIGKILL for those still there after their grace.
    void stop_all(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    // Running processes below this one that it did not start itself.
    std::vector<pid_t> started_by_children() const;
    void stop_started_by_children(std::chrono::milliseconds grace);
    // SIGTERM to each of the group that runs, SIGKILL to those left after `grace`.
    void stop_group(const std::vector<pid_t>& group, std::chrono::milliseconds grace);
    struct Proc {
        std::string name;
        bool helper = false;
        bool ended = false;
        int status = 0;
    };
    void reap();
    // Takes one signal of the watched set (until `until`); false on time-out.
    bool take_signal(std::chrono::steady_clock::time_point until);
    std::map<pid_t, Proc> procs_;
    std::vector<pid_t> order_;
    bool stop_asked_ = false;
    bool reboot_asked_ = false;
    bool stopping_ = false;  // in stop_all: the ends it brings are not news
    pid_t first_ = 0;
    std::chrono::milliseconds first_grace_{0};
    pid_t closer_ = 0;
    std::filesystem::path log_dir_;
    int stderr_fd_ = -1;
    // The unit's process group, led by its guard (0: each child leads a group of its own).
    pid_t group_ = 0;
    int guard_link_ = -1;  // its end closing without a word makes the guard end the group
};

}  // namespace launch
