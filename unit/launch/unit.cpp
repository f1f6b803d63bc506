#include "unit.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ce/debug.h"

extern char** environ;

namespace launch {
namespace {

sigset_t watched() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&s, sig);
    return s;
}

sigset_t g_old_mask;

timespec until_now(std::chrono::steady_clock::time_point until) {
    auto left = std::max(until - std::chrono::steady_clock::now(),
                         std::chrono::steady_clock::duration::zero());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

Unit::Unit() {
    // The signals are taken with sigtimedwait, so they are blocked; children get the old mask.
    sigset_t s = watched();
    sigprocmask(SIG_BLOCK, &s, &g_old_mask);
}

Unit::~Unit() {
    stop_all();
    sigprocmask(SIG_SETMASK, &g_old_mask, nullptr);
}

pid_t Unit::start(const std::string& name, const std::filesystem::path& exe,
                  const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> argv_s{exe.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s(env);
    for (char** e = environ; *e; ++e) {
        std::string_view var(*e);
        std::string_view key = var.substr(0, var.find('='));
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
            return mine.compare(0, key.size() + 1, std::string(key) + "=") == 0;
        });
        if (!replaced) env_s.emplace_back(var);
    }
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        ce::log_line("Launch", "ERROR: cannot start %s: %s", name.c_str(), strerror(errno));
        return 0;
    }
    if (pid == 0) {
        // The child ends with the launcher, however the launcher ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        sigprocmask(SIG_SETMASK, &g_old_mask, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    procs_[pid] = Proc{name};
    order_.push_back(pid);
    ce::log_line("Launch", "started %s (pid %d)", name.c_str(), pid);
    return pid;
}

bool Unit::running(pid_t pid) const {
    auto it = procs_.find(pid);
    return it != procs_.end() && !it->second.ended;
}

void Unit::reap() {
    for (;;) {
        int status = 0;
        pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        auto it = procs_.find(pid);
        if (it == procs_.end()) continue;
        it->second.ended = true;
        it->second.status = status;
        ce::log_line("Launch", "%s ended (%s)", it->second.name.c_str(), describe(status).c_str());
    }
}

bool Unit::wait(std::chrono::steady_clock::time_point until, const std::vector<pid_t>& essential) {
    sigset_t s = watched();
    for (;;) {
        reap();
        for (pid_t p : essential)
            if (!running(p)) return true;
        if (stop_asked_) return true;
        timespec ts = until_now(until);
        siginfo_t info{};
        int sig = ::sigtimedwait(&s, &info, &ts);
        if (sig < 0 && errno == EAGAIN) return false;
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
            ce::log_line("Launch", "stopping the unit (%s)", strsignal(sig));
            stop_asked_ = true;
        }
    }
}

std::optional<int> Unit::wait_for(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    sigset_t s = watched();
    for (;;) {
        reap();
        auto it = procs_.find(pid);
        if (it == procs_.end()) return std::nullopt;
        if (it->second.ended) return it->second.status;
        timespec ts = until_now(until);
        siginfo_t info{};
        int sig = ::sigtimedwait(&s, &info, &ts);
        if (sig < 0 && errno == EAGAIN) return std::nullopt;
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) stop_asked_ = true;
    }
}

void Unit::stop_all(std::chrono::milliseconds grace) {
    reap();
    bool any = false;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        if (running(*it)) {
            ::kill(*it, SIGTERM);
            any = true;
        }
    if (!any) return;
    auto until = std::chrono::steady_clock::now() + grace;
    sigset_t s = watched();
    for (;;) {
        reap();
        bool left = std::any_of(order_.begin(), order_.end(), [&](pid_t p) { return running(p); });
        if (!left) return;
        timespec ts = until_now(until);
        siginfo_t info{};
        if (::sigtimedwait(&s, &info, &ts) < 0 && errno == EAGAIN) break;
    }
    for (pid_t p : order_) {
        if (!running(p)) continue;
        ce::log_line("Launch", "Warning: %s did not stop; killed", procs_[p].name.c_str());
        ::kill(p, SIGKILL);
        int status = 0;
        ::waitpid(p, &status, 0);
        procs_[p].ended = true;
        procs_[p].status = status;
    }
}

}  // namespace launch
