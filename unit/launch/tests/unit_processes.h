#pragma once
// What the tests of the whole unit share: bounded waits, the processes a test left behind
// (the test process is their subreaper) and a part of a screenshot.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/gdi_image.h"
#include "ce/types.h"

namespace launchtest {

// Every wait is bounded by this; it guards against a hang and measures nothing. Generous:
// an announcement followed on another network comes some 20 s in, later on a busy machine.
inline constexpr auto kPatience = std::chrono::seconds(45);

inline bool until(const std::function<bool()>& done,
                  std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Running processes that are children of this one: whatever a test left behind.
inline std::vector<pid_t> children() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 4 >= stat.size() || stat[end + 2] == 'Z') continue;
        if (std::atoi(stat.c_str() + end + 4) == ::getpid()) out.push_back(std::atoi(name.c_str()));
    }
    return out;
}

// Starts `exe` with `args` and `env` added, its output (both streams) appended to `log`.
inline pid_t spawn_logged(const std::string& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& log,
                          const std::vector<std::string>& env = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

inline ce::gdi::Image crop(const ce::gdi::Image& image, const RECT& r) {
    ce::gdi::Image out;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.pixels.push_back(image.at(x, y));
    return out;
}

}  // namespace launchtest
