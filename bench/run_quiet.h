#pragma once
// Runs a program of the host, as a benchmark's peer or subject, with its output thrown away.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

// The program's exit status, -1 when it did not start or did not exit. `env` is its
// environment (this process's by default); `quiet_errors` throws its error output away too;
// `input`, when given, is the descriptor it reads as its standard input.
inline int run_quiet(std::vector<std::string> args, char** env = environ, bool quiet_errors = false,
                     int input = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet_errors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While it lives, this process's error output (where its debug lines go) goes to `fd`
// (nowhere else when `fd` is -1), and back where it went before at the end.
class ErrorsTo {
public:
    explicit ErrorsTo(int fd) {
        if (fd < 0) return;
        saved_ = dup(2);
        dup2(fd, 2);
    }
    ~ErrorsTo() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    ErrorsTo(const ErrorsTo&) = delete;
    ErrorsTo& operator=(const ErrorsTo&) = delete;

private:
    int saved_ = -1;
};

// While it lives, this process's error output is thrown away.
class QuietErrors {
public:
    QuietErrors() : none_(open("/dev/null", O_WRONLY | O_CLOEXEC)), to_(none_) {}
    ~QuietErrors() {
        if (none_ >= 0) close(none_);
    }

private:
    int none_;
    ErrorsTo to_;
};

// Runs a program of the host with its standard output thrown away and returns what it wrote
// to standard error, or nothing when it did not start.
inline std::optional<std::string> run_error_output(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) != 0;) {
            if (n > 0)
                out.append(buf, static_cast<size_t>(n));
            else if (errno != EINTR)
                break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(pipe_fds[0]);
    if (rc != 0) return std::nullopt;
    return out;
}
