#include "standin_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ce/runtime.h"
#include "ce/window.h"

extern char** environ;

namespace standin::test {

StandinProcess::StandinProcess(const std::filesystem::path& exe,
                               const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> all{exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    lines_.reset(from_);
}

StandinProcess::~StandinProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
}

std::optional<std::string> StandinProcess::command(const std::string& line, int timeout_ms) {
    std::string l = line + "\n";
    if (to_ < 0 || ::write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
        return std::nullopt;
    return read_line(timeout_ms);
}

std::optional<std::string> StandinProcess::read_line(int timeout_ms) {
    return lines_.next(std::chrono::milliseconds(timeout_ms));
}

int StandinProcess::wait(int timeout_ms) {
    if (reaped_) return status_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

void StandinProcess::close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
}

HWND wait_for_window(const char16_t* title, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (HWND h = FindWindowW(nullptr, title)) return h;
        if (std::chrono::steady_clock::now() > end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool wait_for_visible(HWND window, bool visible, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if ((IsWindowVisible(window) != FALSE) == visible) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::optional<std::string> wait_for_line(const std::filesystem::path& file,
                                         const std::function<bool(const std::string&)>& pred,
                                         int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (const auto& l : read_lines(file))
            if (pred(l)) return l;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::function<bool(const std::string&)> fields_are(
    std::vector<std::pair<std::string, std::string>> wanted) {
    return [wanted = std::move(wanted)](const std::string& line) {
        for (const auto& [k, v] : wanted) {
            auto f = json_field(line, k);
            if (!f || *f != v) return false;
        }
        return true;
    };
}

std::filesystem::path scratch(const std::string& name) {
    return ce::runtime::root_dir().parent_path() / name;
}

}  // namespace standin::test
