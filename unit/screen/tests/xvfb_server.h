/*
 * Finds an executable on the search path and runs it as a child X server for as long as an object
 * lives. start() hands the child a pipe as descriptor 3, waits for the display number to arrive
 * there and keeps it as a name such as ":5" for display(). The destructor ends the child and reaps
 * it, so the object must outlive the clients of that display.
 */
#pragma once
// An X server of a test's own (Xvfb), for the tests of the SDL screen: Xvfb picks a free
// display number and reports it. A test skips when Xvfb is not installed or cannot start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ce/line_reader.h"

extern char** environ;

namespace screentest {

inline std::optional<std::string> find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    // Setting pos to size() + 1 ends the loop after the last entry. Empty entries are skipped, so
    // "/a::/b" tries /a and then /b.
    while (pos <= dirs.size()) {
        size_t colon = dirs.find(':', pos);
        std::string dir = dirs.substr(pos, colon == std::string::npos ? colon : colon - pos);
        pos = colon == std::string::npos ? dirs.size() + 1 : colon + 1;
        std::string full = dir + "/" + name;
        if (!dir.empty() && ::access(full.c_str(), X_OK) == 0) return full;
    }
    return std::nullopt;
}

class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool start(const std::string& exe) {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 3);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {exe.c_str(),   "-displayfd", "3",   "-screen", "0",
                              "1024x768x24", "-nolisten",  "tcp", nullptr};
        int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        if (rc != 0) {
            ::close(p[0]);
            // The destructor acts on a positive pid_, so a failed spawn must leave -1 here.
            pid_ = -1;
            return false;
        }
        const std::string number = ce::LineReader(p[0]).next(std::chrono::seconds(10)).value_or("");
        ::close(p[0]);
        // After a timeout or an empty reply pid_ stays set, so the destructor still ends the
        // child.
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace screentest
