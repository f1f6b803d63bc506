#pragma once
// What the tests of the whole unit share: bounded waits, the processes a test left behind
// (the test process is their subreaper) and a part of a screenshot.
#include <fcntl.h>
#include <spawn.h>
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

#include "Spawn.h"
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

// The parent of the process whose /proc folder is `entry`; 0 when it is no process, has
// ended (a zombie) or cannot be read.
inline pid_t running_parent(const std::filesystem::path& entry) {
    if (entry.filename().string().find_first_not_of("0123456789") != std::string::npos) return 0;
    std::ifstream in(entry / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos || end + 4 >= stat.size() || stat[end + 2] == 'Z') return 0;
    return std::atoi(stat.c_str() + end + 4);
}

// Running processes that are children of this one: whatever a test left behind.
inline std::vector<pid_t> children() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec))
        if (running_parent(e.path()) == ::getpid())
            out.push_back(std::atoi(e.path().filename().c_str()));
    return out;
}

// Starts `exe` with `args` and `env` added, its output (both streams) appended to `log`;
// -1 when it cannot be started.
inline pid_t spawn_logged(const std::string& exe, const std::vector<std::string>& args,
                          const std::filesystem::path& log,
                          const std::vector<std::string>& env = {}) {
    return standin::spawn(exe, args, env, -1, -1, log);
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
