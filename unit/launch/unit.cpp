#include "unit.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "ce/debug.h"

extern char** environ;

namespace launch {
namespace {

sigset_t watched() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1}) sigaddset(&s, sig);
    return s;
}

sigset_t g_old_mask;  // the mask the launcher was started with, which its children get
bool g_held = false;

timespec until_now(std::chrono::steady_clock::time_point until) {
    auto left = std::max(until - std::chrono::steady_clock::now(),
                         std::chrono::steady_clock::duration::zero());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The parent of a running process from /proc/PID/stat ("pid (name) state ppid ..."); 0 when
// it has gone or is a zombie.
pid_t running_parent(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return 0;
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= stat.size()) return 0;
    const char state = stat[name_end + 2];
    if (state == 'Z' || state == 'X') return 0;
    return static_cast<pid_t>(std::atoi(stat.c_str() + name_end + 4));
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool exited_well(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The unit's guard: the first process of the unit's process group, which every process of
// the unit joins (the programs the children start are born in it). It waits on a socket the
// launcher holds; when it closes without the launcher's word (the launcher was
// killed), it ends the whole group: SIGTERM, a moment, then SIGKILL, itself included.
// Only async-signal-safe calls here: it is forked from a process that may have threads.
[[noreturn]] void guard_the_group(int link) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_IGN);
    // It holds nothing of the launcher's: no lock, no end of a pipe someone reads to EOF.
    int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3 && none >= 0; ++fd) ::dup2(none, fd);
    if (link > 3) ::close_range(3, static_cast<unsigned>(link) - 1, 0);
    ::close_range(static_cast<unsigned>(link) + 1, ~0U, 0);
    char word = 0;
    ssize_t n;
    do {
        n = ::read(link, &word, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) ::_exit(0);  // the launcher stopped the unit itself
    ::kill(0, SIGTERM);
    timespec grace{1, 0};
    while (::nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    ::kill(0, SIGKILL);
    ::_exit(0);
}

}  // namespace

void hold_signals() {
    if (g_held) return;
    sigset_t s = watched();
    sigprocmask(SIG_BLOCK, &s, &g_old_mask);
    g_held = true;
}

std::optional<int> take_early_stop() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
    const timespec none{0, 0};
    int sig = ::sigtimedwait(&stop, nullptr, &none);
    if (sig <= 0) return std::nullopt;
    return sig;
}

Unit::Unit() {
    // The signals are taken with sigtimedwait, so they are blocked; children get the old mask.
    hold_signals();
    // A program whose parent ends comes to the launcher rather than to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int p[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) {
        ce::log_line("Launch", "Warning: no guard for the unit: %s", strerror(errno));
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[1]);
        ::setpgid(0, 0);
        sigprocmask(SIG_SETMASK, &g_old_mask, nullptr);
        guard_the_group(p[0]);
    }
    ::close(p[0]);
    if (pid < 0) {
        ce::log_line("Launch", "Warning: no guard for the unit: %s", strerror(errno));
        ::close(p[1]);
        return;
    }
    ::setpgid(pid, pid);
    group_ = pid;
    guard_link_ = p[1];
}

Unit::~Unit() {
    stop_all();
    if (guard_link_ >= 0) {
        // The unit is stopped: the guard leaves the group alone.
        const char done = 1;
        [[maybe_unused]] ssize_t n = ::send(guard_link_, &done, 1, MSG_NOSIGNAL);
        ::close(guard_link_);
        ::waitpid(group_, nullptr, 0);
    }
    // A second reboot request of the stopped unit, still pending, would end the launcher
    // once unblocked: it is dropped.
    sigset_t reboot;
    sigemptyset(&reboot);
    sigaddset(&reboot, SIGUSR1);
    const timespec none{0, 0};
    while (::sigtimedwait(&reboot, nullptr, &none) > 0) {
    }
    // The signals stay held: one sent before the next start (a reboot's) waits for it.
}

void Unit::set_output(const std::filesystem::path& dir, int stderr_fd) {
    log_dir_ = dir;
    stderr_fd_ = stderr_fd;
}

pid_t Unit::start(const std::string& name, const std::filesystem::path& exe,
                  const std::vector<std::string>& args, const std::vector<std::string>& given_env,
                  bool helper) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env(given_env);
    int out = -1;
    if (!log_dir_.empty() && stderr_fd_ >= 0) {
        env.push_back("HEADUNIT_LOG_DIR=" + log_dir_.string());
        out = ::open((log_dir_ / (name + ".log")).c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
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
    if (pid != 0 && out >= 0) ::close(out);
    if (pid < 0) {
        ce::log_line("Launch", "ERROR: cannot start %s: %s", name.c_str(), strerror(errno));
        return 0;
    }
    if (pid == 0) {
        // The child ends with the launcher, however the launcher ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        // In the unit's group, out of the terminal's foreground group: Ctrl+C is the
        // launcher's to handle, no program of the unit reads the terminal (it would be
        // stopped for it), and the guard can end the whole group.
        ::setpgid(0, group_);
        int none = ::open("/dev/null", O_RDONLY);
        if (none > 0) {
            ::dup2(none, 0);
            ::close(none);
        }
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(stderr_fd_, 2);
        }
        sigprocmask(SIG_SETMASK, &g_old_mask, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, group_);  // whichever of the two comes first
    procs_[pid] = Proc{name, helper};
    order_.push_back(pid);
    if (!helper) ce::log_line("Launch", "started %s (pid %d)", name.c_str(), pid);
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
        // The stop's SIGTERM ends a program that keeps nothing (the popup screen, the
        // interface manager) as it should.
        const bool stopped = stopping_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        if (exited_well(status) && (stopping_ || it->second.helper)) continue;
        if (stopped) continue;
        ce::log_line("Launch", "%s ended (%s)", it->second.name.c_str(), describe(status).c_str());
    }
}

bool Unit::take_signal(std::chrono::steady_clock::time_point until) {
    sigset_t s = watched();
    timespec ts = until_now(until);
    siginfo_t info{};
    int sig = ::sigtimedwait(&s, &info, &ts);
    if (sig < 0) return errno != EAGAIN;
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        if (!stop_asked_) {
            if (sig == SIGTERM && closer_ && info.si_pid == closer_)
                ce::log_line("Launch", "stopping the unit (its screen was closed)");
            else
                ce::log_line("Launch", "stopping the unit (%s)", strsignal(sig));
        }
        stop_asked_ = true;
    } else if (sig == SIGUSR1) {
        if (!stop_asked_) {
            ce::log_line("Launch", "reboot requested: ignition off, then the unit starts again");
            reboot_asked_ = true;
        }
        stop_asked_ = true;
    }
    return true;
}

bool Unit::wait(std::chrono::steady_clock::time_point until, const std::vector<pid_t>& essential) {
    for (;;) {
        reap();
        for (pid_t p : essential)
            if (!running(p)) return true;
        if (stop_asked_) return true;
        if (!take_signal(until)) return false;
    }
}

std::optional<int> Unit::wait_for(pid_t pid, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        reap();
        auto it = procs_.find(pid);
        if (it == procs_.end()) return std::nullopt;
        if (it->second.ended) return it->second.status;
        if (!take_signal(until)) return std::nullopt;
    }
}

void Unit::stop_first(pid_t pid, std::chrono::milliseconds grace) {
    first_ = pid;
    first_grace_ = grace;
}

std::vector<pid_t> Unit::started_by_children() const {
    std::map<pid_t, pid_t> parent;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid_t pp = running_parent(pid)) parent[pid] = pp;
    }
    const pid_t self = ::getpid();
    std::vector<pid_t> out;
    for (const auto& [pid, pp] : parent) {
        if (procs_.count(pid) || pid == group_) continue;
        // Below this process: some ancestor is this process.
        pid_t up = pp;
        for (int depth = 0; up > 1 && up != self && depth < 64; ++depth) {
            auto it = parent.find(up);
            up = it == parent.end() ? 0 : it->second;
        }
        if (up == self) out.push_back(pid);
    }
    return out;
}

void Unit::stop_started_by_children(std::chrono::milliseconds grace) {
    std::vector<pid_t> others = started_by_children();
    if (others.empty()) return;
    for (pid_t p : others) ::kill(p, SIGTERM);
    // Their parent may be a child of ours that reaps them, or this process once it has
    // adopted them: gone or a zombie both count as ended.
    auto until = std::chrono::steady_clock::now() + grace;
    auto left = [&] {
        reap();
        return std::any_of(others.begin(), others.end(),
                           [](pid_t p) { return running_parent(p) != 0; });
    };
    while (left() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (pid_t p : others)
        if (running_parent(p)) {
            ce::log_line("Launch", "Warning: process %d did not stop; killed", p);
            ::kill(p, SIGKILL);
        }
}

void Unit::stop_group(const std::vector<pid_t>& group, std::chrono::milliseconds grace) {
    bool any = false;
    for (pid_t p : group)
        if (running(p)) {
            ::kill(p, SIGTERM);
            any = true;
        }
    if (!any) return;
    auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        reap();
        bool left = std::any_of(group.begin(), group.end(), [&](pid_t p) { return running(p); });
        if (!left) return;
        if (!take_signal(until)) break;
    }
    for (pid_t p : group) {
        if (!running(p)) continue;
        ce::log_line("Launch", "Warning: %s did not stop; killed", procs_[p].name.c_str());
        ::kill(p, SIGKILL);
        int status = 0;
        ::waitpid(p, &status, 0);
        procs_[p].ended = true;
        procs_[p].status = status;
    }
}

void Unit::stop_all(std::chrono::milliseconds grace) {
    reap();
    const bool any = std::any_of(order_.begin(), order_.end(), [&](pid_t p) { return running(p); });
    stopping_ = true;
    if (running(first_)) {
        // The shell ends the applications it started, saving what they keep.
        ::kill(first_, SIGTERM);
        if (!wait_for(first_, first_grace_)) {
            ce::log_line("Launch", "Warning: %s did not stop within %lld ms; killed",
                         procs_[first_].name.c_str(), static_cast<long long>(first_grace_.count()));
            ::kill(first_, SIGKILL);
            wait_for(first_, std::chrono::milliseconds(1000));
        }
    }
    stop_started_by_children(grace);
    // The others, then the closer (the window server) they draw on, last.
    std::vector<pid_t> rest;
    for (auto it = order_.rbegin(); it != order_.rend(); ++it)
        if (*it != closer_) rest.push_back(*it);
    stop_group(rest, grace);
    if (closer_) stop_group({closer_}, grace);
    reap();  // what was adopted on the way
    stopping_ = false;
    if (any) ce::log_line("Launch", "the unit stopped");
}

}  // namespace launch
