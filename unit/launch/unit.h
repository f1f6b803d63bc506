#pragma once
// The running unit: the processes the launcher started, and the way they are stopped. Every
// child is started with a parent-death signal, so none outlives a launcher that is killed.
// The programs those start (the applications the main menu starts) are the launcher's too:
// it is their subreaper, and stops them first.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launch {

class Unit {
public:
    Unit();
    ~Unit();  // stops whatever still runs
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    // Starts `exe` with `args`; `env` is added to the launcher's environment. 0 on failure.
    pid_t start(const std::string& name, const std::filesystem::path& exe,
                const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    bool running(pid_t pid) const;
    // Waits for a signal or a child's end until `until`. A stop asked by SIGINT, SIGTERM or
    // SIGHUP returns true; so does the end of a child named in `essential`.
    bool wait(std::chrono::steady_clock::time_point until, const std::vector<pid_t>& essential);
    // Waits for one child to end (up to `limit`); its exit status, nullopt on time-out.
    std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit);
    // Stops every child that still runs, the last started first, after the processes the
    // children started: SIGTERM, then SIGKILL for those still there after `grace`.
    void stop_all(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    // Running processes below this one that it did not start itself.
    std::vector<pid_t> started_by_children() const;
    void stop_started_by_children(std::chrono::milliseconds grace);
    struct Proc {
        std::string name;
        bool ended = false;
        int status = 0;
    };
    void reap();
    std::map<pid_t, Proc> procs_;
    std::vector<pid_t> order_;
    bool stop_asked_ = false;
};

}  // namespace launch
