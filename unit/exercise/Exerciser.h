#pragma once
// The exerciser's walk over the starts of one unit (Exerciser.cpp) and its checks
// (Checks.cpp), with the probe that works the unit through unitctl's commands.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Spawn.h"
#include "Walk.h"
#include "ce/line_reader.h"

namespace exercise {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    uint64_t seed = 0;
    bool seed_given = false;
    double seconds = 120;
    bool seconds_given = false;
    std::vector<std::string> apps, tools;
    bool keep = false;
    unsigned until = 0;
};

// Set by SIGINT and SIGTERM: the walk ends as its time does.
extern volatile sig_atomic_t g_stop;

void end_process(pid_t& pid);

// The probe: unitctl's commands against one start of the unit.
class Probe {
public:
    ~Probe() { stop(); }
    bool start(const fs::path& exe, const fs::path& runtime) {
        stop();
        int to[2], from[2];
        if (::pipe2(to, O_CLOEXEC) != 0) return false;
        if (::pipe2(from, O_CLOEXEC) != 0) {
            ::close(to[0]);
            ::close(to[1]);
            return false;
        }
        pid_ =
            standin::spawn(exe, {}, {"HEADUNIT_RUNTIME=" + runtime.string()}, to[0], from[1], {});
        ::close(to[0]);
        ::close(from[1]);
        in_ = to[1];
        out_ = from[0];
        lines_.reset(out_);
        return pid_ > 0;
    }
    void stop() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        in_ = out_ = -1;
        end_process(pid_);
    }
    // The command's output lines and status; empty when it did not answer in time (the
    // probe is then ended: the next command starts afresh only after start()).
    struct Answer {
        int status = -1;
        std::vector<std::string> lines;
    };
    std::optional<Answer> ask(const std::string& command, std::chrono::milliseconds limit) {
        if (in_ < 0) return std::nullopt;
        const std::string line = command + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            stop();
            return std::nullopt;
        }
        Answer a;
        const auto until = Clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            auto l = lines_.next(std::max(left, std::chrono::milliseconds(0)));
            if (!l) break;
            if (l->rfind("@end ", 0) == 0) {
                a.status = std::atoi(l->c_str() + 5);
                return a;
            }
            a.lines.push_back(std::move(*l));
        }
        stop();
        return std::nullopt;
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    ce::LineReader lines_;
};

// A top-level window as `unitctl windows` lists it.
struct Window {
    std::string handle, cls, title;
    unsigned pid = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool visible = false, topmost = false;
};

struct Figures {
    long long rss_kb = 0, threads = 0, fds = 0;
};

// The program that shows an application ("music": "clipdeck"), and the programs the main
// menu starts and closes.
std::string program_of_app(const std::string& app);
bool is_app_program(const std::string& name);
std::string read_file(const fs::path& p);

struct Fault {
    std::string invariant, detail;
};

// The walk and its checks over the starts of one unit.
class Exerciser {
public:
    Exerciser(const Options& o, fs::path build, fs::path base)
        : o_(o), build_(std::move(build)), base_(std::move(base)) {
        root_ = base_ / "root";
        runtime_ = base_ / "runtime";
        reports_ = base_ / "sanitizer-reports";
        fs::create_directories(root_);
        fs::create_directories(runtime_);
        fs::create_directories(reports_);
        report_.open(runtime_ / "exercise.jsonl", std::ios::trunc);
    }

    int run();

private:
    // The unit.
    bool start_unit(const std::string& tool = {});
    bool stop_unit();
    std::optional<std::string> menu(const std::string& command);
    std::optional<std::string> devices(const std::string& command);
    std::optional<Probe::Answer> probe(const std::string& command,
                                       std::chrono::milliseconds limit = 10s);

    // What the unit shows.
    std::vector<Window> windows();
    static std::optional<Window> top_window(const std::vector<Window>& list);
    std::vector<exercise::Control> controls_of(const std::string& title);
    std::string shot();

    // A step and its checks.
    void act(const exercise::Step& s);
    struct Want {
        std::string title;   // the window of that title
        pid_t pid = 0;       // else a window of this process (the tool's)
        std::string also{};  // or the window of this title
        std::string describe() const {
            return pid ? "a window of " + std::string("the tool (") + std::to_string(pid) + ")"
                       : "\"" + title + "\"" + (also.empty() ? "" : " or \"" + also + "\"");
        }
        bool call = false;  // a call rings or runs: the phone's call popup may be in front
        bool is(const Window& w) const {
            return pid ? static_cast<pid_t>(w.pid) == pid
                       : w.title == title || (!also.empty() && w.title == also);
        }
        // The wanted window on top, or, during a call, right under the call's popup.
        bool met(const std::vector<Window>& list) const {
            // A tool without a window left is ending (its exit button was pressed): its
            // process may take a while yet, the leak check of a sanitizer build above all.
            if (pid && std::none_of(list.begin(), list.end(), [&](const Window& w) {
                    return static_cast<pid_t>(w.pid) == pid;
                }))
                return true;
            std::vector<Window> rest = list;
            if (call) std::erase_if(rest, [](const Window& w) { return w.title == "BT_POPUP"; });
            auto top = top_window(rest);
            return top && is(*top);
        }
    };
    std::optional<Want> expected_top(const exercise::Step& s);
    std::optional<Want> wanted_top(const exercise::Step& s);
    pid_t tool_pid();
    // The unit's picture-in-picture mode ("Pip_Mode", which the main menu keeps), read from
    // its registry; none when it cannot be read.
    std::optional<long> pip_mode();
    void check(const exercise::Step& s, std::vector<Fault>& faults);
    void check_processes(std::vector<Fault>& faults);
    void check_logs(const exercise::Step& s, std::vector<Fault>& faults);
    void check_reports(std::vector<Fault>& faults);
    void sample(std::vector<Fault>& faults);
    std::map<std::string, std::string> state_files();
    exercise::View view();
    bool phone_linked();
    void record(const exercise::Step& s, const std::vector<Fault>& faults, long long ms);
    void print_fault(const exercise::Step& s, const Fault& f);

    const Options& o_;
    fs::path build_, base_, root_, runtime_;
    fs::path reports_;                // the sanitizers' reports of the unit's programs
    std::set<std::string> reported_;  // report files already judged
    std::ofstream report_;
    pid_t launcher_ = -1;
    Probe probe_;
    size_t log_offset_ = 0;

    // What the walk has done that the checks expect.
    std::string top_;                     // the top window after the last step
    std::map<pid_t, std::string> known_;  // long-lived processes seen running
    std::set<pid_t> closing_;             // applications the main menu was asked to close
    bool player_hidden_ = false;          // the player's window was hidden before a storage came
    bool storage_came_ = false;           // the storage put in was not there already
    std::vector<Window> windows_before_;  // before a tap
    unsigned tapped_pid_ = 0;             // the process of the window tapped
    std::string tool_;                    // the tool of this start
    bool call_ = false, safe_drive_ = false, setup_ = false;
    std::string call_top_;                     // the top window when the call came
    bool server_silent_ = false;               // a window list did not come
    std::set<std::string> last_faults_;        // the faults of the last step
    std::string unit_clock_;                   // the unit's clock at its last start
    unsigned starts_ = 0;                      // starts of the unit so far
    bool unit_down_ = false;                   // a new start failed: the walk ends
    unsigned storages_in_ = 1u << 2;           // USB 1 holds the build's stick at each start
    std::map<std::string, std::string> kept_;  // state files at the last stop
    bool restarted_ = false;                   // the last step started the unit anew
    std::string screen_before_;                // a step that should change the screen

    // Sampled every 60 s.
    Clock::time_point next_sample_{};
    std::map<pid_t, std::pair<std::string, std::vector<Figures>>> series_;
    std::string strip_top_, strip_shot_;  // the top window and screen at the last sample

    std::vector<std::string> history_;  // each step's description
    std::map<std::string, unsigned> per_kind_;
    unsigned faults_ = 0;
};

}  // namespace exercise
