#pragma once
// A whole unit as `./headunit run` starts it, for the tests of the unit: one run of
// unit-launch with its output in a file, and the unit it started, worked through the main
// menu's control socket, unitctl and the programs' logs in its runtime folder. Needs
// UNIT_LAUNCH_EXE and UNITCTL_EXE defined.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "ce/gdi_image.h"
#include "ce/types.h"
#include "standin_process.h"
#include "unit_processes.h"

namespace launchtest {

namespace fs = std::filesystem;
using standin::test::fields_are;
using standin::test::json_field;
using standin::test::read_lines;

inline void reap_all() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Runs a program with `env` added and returns its exit status (-1 when it did not start).
inline int run_program(const std::string& exe, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const fs::path& output) {
    std::error_code ec;
    fs::remove(output, ec);
    const pid_t pid = launchtest::spawn_logged(exe, args, output, env);
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// One run of unit-launch, its output in a file.
class LauncherRun {
public:
    LauncherRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const fs::path& log)
        : log_(log) {
        std::error_code ec;
        fs::remove(log, ec);
        pid_ = launchtest::spawn_logged(UNIT_LAUNCH_EXE, args, log, env);
    }
    ~LauncherRun() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0 || ended_) return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) != pid_) return true;
        ended_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    // Its exit status once it has ended (-1: it did not, and was killed).
    int wait() {
        until([&] { return !running(); });
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            ended_ = true;
            return -1;
        }
        return status_;
    }
    std::string output() const {
        std::string all;
        for (const auto& l : read_lines(log_)) all += l + "\n";
        return all;
    }
    // The part of the first output line from `what` on; empty when there is none.
    std::string line(const std::string& what) const {
        for (const auto& l : read_lines(log_))
            if (l.find(what) != std::string::npos) return l.substr(l.find(what));
        return {};
    }
    bool said(const std::string& what) const { return !line(what).empty(); }
    // What the unit's programs said: the launcher's output and the logs in the runtime
    // folder. The part of the first line from `what` on; empty when there is none.
    std::string unit_line(const std::string& what) const {
        if (said(what)) return line(what);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime(), ec))
            if (e.path().extension() == ".log")
                for (const auto& l : read_lines(e.path()))
                    if (l.find(what) != std::string::npos) return l.substr(l.find(what));
        return {};
    }
    bool unit_said(const std::string& what) const { return !unit_line(what).empty(); }
    // Waits until the unit runs (for --app, once the application reported itself active).
    bool up() {
        until([&] { return said("the unit runs") || said("opened") || !running(); });
        return running() && (said("the unit runs") || said("opened"));
    }
    fs::path runtime() const {
        const std::string l = line("runtime folder: ");
        return l.empty() ? fs::path() : fs::path(l.substr(16));
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// The unit a run started, worked as a person works it.
class Unit {
public:
    explicit Unit(fs::path runtime) : runtime_(std::move(runtime)) {}

    std::string menu(const std::string& command) const {
        standin::ControlClient client(runtime_ / "mainmenu.control");
        return client.ask(command).value_or("no answer");
    }
    size_t popups() const { return popup_texts().size(); }
    // Waits until the popup screen shows `text` (a frequency) after the first `from` popups.
    bool popup(const std::string& text, size_t from) const {
        return until([&] {
            auto p = popup_texts();
            return std::find(p.begin() + std::min(from, p.size()), p.end(), text) != p.end();
        });
    }
    size_t menu_lines() const { return read_lines(runtime_ / "mainmenu.jsonl").size(); }
    // Waits for the radio's key notice to the main menu after its first `from` log lines.
    bool key_noticed(size_t from) const {
        auto match = fields_are({{"dir", "in"}, {"msg", "UM_KEY_TOUCH_NOTIFY"}});
        return until([&] {
            auto lines = read_lines(runtime_ / "mainmenu.jsonl");
            for (size_t i = from; i < lines.size(); ++i)
                if (match(lines[i])) return true;
            return false;
        });
    }
    bool tap(POINT p) const {
        return unitctl({"tap", std::to_string(p.x), std::to_string(p.y)}) == 0;
    }
    std::optional<ce::gdi::Image> screen(const RECT& area) const {
        const fs::path file = standin::test::scratch("unit-screen.png");
        if (unitctl({"shot", file.string()}) != 0) return std::nullopt;
        auto shot = ce::gdi::read_png(file);
        if (!shot || shot->width != 800 || shot->height != 480) return std::nullopt;
        return crop(*shot, area);
    }
    // The area once it holds still for a while (and differs from `other`, when given).
    std::optional<ce::gdi::Image> settled(const RECT& area,
                                          const std::optional<ce::gdi::Image>& other = {}) const {
        std::optional<ce::gdi::Image> last, found;
        auto since = std::chrono::steady_clock::now();
        until(
            [&] {
                auto now = screen(area);
                if (!now || (other && now->pixels == other->pixels)) {
                    last.reset();
                    return false;
                }
                if (!last || last->pixels != now->pixels) {
                    last = std::move(now);
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                if (std::chrono::steady_clock::now() - since < std::chrono::milliseconds(1000))
                    return false;
                found = last;
                return true;
            },
            std::chrono::milliseconds(100));
        return found;
    }
    bool shows(const RECT& area, const ce::gdi::Image& wanted) const {
        return until(
            [&] {
                auto now = screen(area);
                return now && now->pixels == wanted.pixels;
            },
            std::chrono::milliseconds(100));
    }

    // unitctl run against this unit; its exit status.
    int unitctl(const std::vector<std::string>& args) const {
        return run_program(UNITCTL_EXE, args, {"HEADUNIT_RUNTIME=" + runtime_.string()},
                           standin::test::scratch("unitctl.out"));
    }
    // The texts the popup screen was sent, without their padding.
    std::vector<std::string> popup_texts() const {
        std::vector<std::string> out;
        for (const auto& l : read_lines(runtime_ / "popupscreen.jsonl"))
            if (json_field(l, "msg") == "WM_COPYDATA") {
                std::string t = json_field(l, "text").value_or("");
                t.erase(0, t.find_first_not_of(' '));
                t.erase(t.find_last_not_of(' ') + 1);
                out.push_back(t);
            }
        return out;
    }
    const fs::path& runtime() const { return runtime_; }

private:
    fs::path runtime_;
};

}  // namespace launchtest
