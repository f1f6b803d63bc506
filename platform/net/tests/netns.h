#pragma once
// Tests that change network links do it in a network namespace of their own, where only
// their processes see the links, and keep the links down, so nothing is ever sent.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace ce::net::testing {

// Moves this process (and what it starts from now on) into a new network namespace; false
// with the reason when the host does not allow it.
inline bool enter_own_namespace(std::string* why) {
    if (::unshare(CLONE_NEWNET) == 0) return true;
    if (why)
        *why = std::string("no network namespace can be made here (unshare: ") +
               std::strerror(errno) + "; it needs CAP_SYS_ADMIN)";
    return false;
}

// Runs iproute2's `ip` with `args`; true when it succeeds.
inline bool ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Where iproute2 puts it, whether or not the search path has the system folders.
    pid_t pid = 0;
    bool started = false;
    for (const char* exe : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (!started && ::access(exe, X_OK) == 0)
            started = posix_spawn(&pid, exe, nullptr, nullptr, argv.data(), environ) == 0;
    if (!started) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ce::net::testing
