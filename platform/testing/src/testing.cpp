#include "ce/testing.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

extern char** environ;

namespace ce::testing {
namespace {

std::map<std::string, ChildMain>& roles() {
    static std::map<std::string, ChildMain> r;
    return r;
}

std::string self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

ChildRole::ChildRole(const char* name, ChildMain main) {
    roles()[name] = main;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    old_cur_ = old.rlim_cur;
    old_max_ = old.rlim_max;
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(bytes), old.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

std::string capture_stream(FILE* stream, int fd, const std::function<void()>& run) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    std::fflush(stream);
    const int saved = ::dup(fd);
    ::dup2(fds[1], fd);
    run();
    std::fflush(stream);
    ::dup2(saved, fd);
    ::close(saved);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    return out;
}

}  // namespace

std::string capture_stderr(const std::function<void()>& run) {
    return capture_stream(stderr, 2, run);
}

std::string capture_stdout(const std::function<void()>& run) {
    return capture_stream(stdout, 1, run);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit old{static_cast<rlim_t>(old_cur_), static_cast<rlim_t>(old_max_)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler_);
}

Child Child::spawn(const std::string& role, const std::vector<std::string>& args) {
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::string exe = self_exe();
    std::vector<std::string> argv_s{exe, "--hu-child=" + role};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        child.pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    child.to_child_ = in_pipe[1];
    child.from_child_ = out_pipe[0];
    child.from_.reset(out_pipe[0]);
    return child;
}

Child::Child(Child&& o) noexcept {
    *this = std::move(o);
}

Child& Child::operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(to_child_, o.to_child_);
    std::swap(from_child_, o.from_child_);
    std::swap(from_, o.from_);
    std::swap(reaped_, o.reaped_);
    std::swap(status_, o.status_);
    return *this;
}

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait(5000);
    }
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
}

bool Child::send_line(const std::string& line) {
    std::string s = line + "\n";
    return ::write(to_child_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

std::optional<std::string> Child::read_line(int timeout_ms) {
    return from_.next(std::chrono::milliseconds(timeout_ms));
}

int Child::wait(int timeout_ms) {
    if (reaped_) return status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void Child::kill(int signal) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
}

std::optional<std::string> read_parent_line() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

void tell_parent(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

namespace {
std::atomic<bool> g_exiting{false};
}

int loop_while_exiting(void (*step)()) {
    std::atexit([] {
        g_exiting = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::thread([step] {
        while (!g_exiting) std::this_thread::yield();
        for (;;) step();
    }).detach();
    tell_parent("exiting");
    return 0;
}

bool library_mapped(std::string_view library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos) return true;
    return false;
}

std::filesystem::path source_dir() {
    const char* v = std::getenv("HEADUNIT_SOURCE_DIR");
    return v && *v ? std::filesystem::path(v) : std::filesystem::path(HU_SOURCE_DIR);
}

std::filesystem::path testdata_dir() {
    if (const char* v = std::getenv("HEADUNIT_TESTDATA"); v && *v)
        return std::filesystem::exists(v) ? std::filesystem::path(v) : std::filesystem::path();
    auto p = source_dir().parent_path() / "shared" / "testdata";
    return std::filesystem::exists(p) ? p : std::filesystem::path();
}

// Called by the test main: runs a child role when asked to, else returns -1.
int run_child_role_if_asked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--hu-child=", 11) == 0) {
            auto it = roles().find(argv[i] + 11);
            if (it == roles().end()) {
                std::fprintf(stderr, "unknown child role %s\n", argv[i] + 11);
                return 127;
            }
            return it->second(argc - i, argv + i);
        }
    }
    return -1;
}

}  // namespace ce::testing
