// unit-exercise: a seeded random walk over a whole simulated unit, as a restless driver and
// the car would make it, with the unit's promises checked after every step. It starts the
// unit with the launcher (headless, a root and runtime folder of its own, paced file audio),
// works it through unitctl's commands (the probe), the main menu's and unit-devices' control
// sockets, and reports a JSON line per step in the runtime folder. A fault prints the seed and
// step that replay it: --seed N --until STEP stops before that step with the unit kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ControlChannel.h"
#include "JsonText.h"
#include "Spawn.h"
#include "Walk.h"
#include "ce/line_reader.h"
#include "ce/usage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr char kUsage[] =
    "usage: ./headunit exercise [OPTIONS]   (build/unit/exercise/unit-exercise)\n"
    "\n"
    "Starts a simulated unit of its own (headless, its own root and runtime folder, paced\n"
    "audio) and walks it at random for a while: taps on the top window's controls, unit and\n"
    "steering-wheel keys, the main menu's commands, storages put in and pulled, calls,\n"
    "a tool, ignition off and a new start. After every step it checks that every program\n"
    "answers within 1 s and none ended unasked, the top window is the one the step brings,\n"
    "the screen and the status strip's clock move, the state kept over a restart is kept,\n"
    "no unexplained ERROR line is logged, memory, threads and descriptors stay flat, and\n"
    "no program's sanitizer wrote a report (./headunit exercise --sanitize runs the\n"
    "AddressSanitizer build; the reports are in the run's sanitizer-reports folder).\n"
    "\n"
    "  --seed N          the walk's seed (default: a new one, printed)\n"
    "  --seconds S       how long the walk runs (default 120)\n"
    "  --programs LIST   the applications and tools it may visit, comma-separated\n"
    "                    (radio,music,video,bluetooth,viewer and the tools fixreader,\n"
    "                    tapcheck, ramprobe, wheelkeys, drillbot, zonepick; default all)\n"
    "  --until STEP      replay: run the steps before STEP, then stop with the unit kept\n"
    "  --keep            leave the unit running at the end (its stop command is printed)\n"
    "  --help            this text\n"
    "\n"
    "A JSON line per step goes to exercise.jsonl in the runtime folder; the last line is\n"
    "\"N steps, N faults\". A fault names its invariant, the step list and the command that\n"
    "replays it. Ctrl+C ends the walk as its time does. Exit status: 0 no fault, 1 a fault\n"
    "(or the unit did not start), 2 a usage error.\n";

volatile sig_atomic_t g_stop = 0;

struct Options {
    uint64_t seed = 0;
    bool seed_given = false;
    double seconds = 120;
    bool seconds_given = false;
    std::vector<std::string> apps, tools;
    bool keep = false;
    unsigned until = 0;
};

bool parse_unsigned(const char* s, uint64_t& out) {
    if (!*s || *s == '-') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, 10);
    return errno == 0 && *end == 0;
}

int parse(int argc, char** argv, Options& o) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    bool programs_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        uint64_t n = 0;
        if (a == "--seed" && has_value) {
            if (!parse_unsigned(argv[++i], o.seed))
                return ce::usage::refuse("unit-exercise", "--seed takes a whole number", kUsage);
            o.seed_given = true;
        } else if (a == "--seconds" && has_value) {
            if (!parse_unsigned(argv[++i], n) || n < 1 || n > 7 * 24 * 3600)
                return ce::usage::refuse("unit-exercise", "--seconds takes 1 or more", kUsage);
            o.seconds = static_cast<double>(n);
            o.seconds_given = true;
        } else if (a == "--until" && has_value) {
            if (!parse_unsigned(argv[++i], n) || n < 1 || n > 1000000)
                return ce::usage::refuse("unit-exercise", "--until takes a step number", kUsage);
            o.until = static_cast<unsigned>(n);
        } else if (a == "--keep") {
            o.keep = true;
        } else if (a == "--programs" && has_value) {
            programs_given = true;
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) {
                auto in = [&](auto& table) {
                    return std::find(std::begin(table), std::end(table), name) != std::end(table);
                };
                if (in(exercise::kApps))
                    o.apps.push_back(name);
                else if (in(exercise::kTools))
                    o.tools.push_back(name);
                else
                    return ce::usage::refuse("unit-exercise", "--programs: no program " + name,
                                             kUsage);
            }
        } else {
            return ce::usage::unknown_option("unit-exercise", a, kUsage);
        }
    }
    if (!programs_given) {
        for (auto a : exercise::kApps) o.apps.emplace_back(a);
        for (auto t : exercise::kTools) o.tools.emplace_back(t);
    }
    if (o.until) o.keep = true;
    if (!o.seed_given) o.seed = std::random_device{}() % 1000000;
    return -1;
}

// The folder the exerciser was built in, where the launcher and the probe are.
fs::path build_root() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : (exe.parent_path() / HU_EXERCISE_TO_BUILD_ROOT).lexically_normal();
}


void end_process(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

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
        pid_ = standin::spawn(exe, {}, {"HEADUNIT_RUNTIME=" + runtime.string()}, to[0], from[1], {});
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

std::optional<Window> parse_window(const std::string& line) {
    Window w;
    std::istringstream in(line);
    in >> w.handle >> w.pid >> w.cls;
    if (!in || w.handle.rfind("0x", 0) != 0) return std::nullopt;
    const size_t q1 = line.find('"'), q2 = line.rfind('"');
    if (q1 == std::string::npos || q2 == q1) return std::nullopt;
    w.title = line.substr(q1 + 1, q2 - q1 - 1);
    std::istringstream rest(line.substr(q2 + 1));
    std::string rect;
    int visible = 0, topmost = 0;
    rest >> rect >> visible >> topmost;
    if (std::sscanf(rect.c_str(), "%d,%d,%d,%d", &w.left, &w.top, &w.right, &w.bottom) != 4)
        return std::nullopt;
    w.visible = visible != 0;
    w.topmost = topmost != 0;
    return w;
}

// A process of the unit, from /proc.
struct Process {
    pid_t pid = 0, parent = 0;
    std::string name;
};

std::vector<Process> processes() {
    std::vector<Process> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string n = e.path().filename().string();
        if (n.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        if (stat[close + 2] == 'Z') continue;
        out.push_back({std::atoi(n.c_str()), std::atoi(stat.c_str() + close + 4),
                       stat.substr(open + 1, close - open - 1)});
    }
    return out;
}

// Every process that descends from `root`.
std::vector<Process> descendants(pid_t root) {
    auto all = processes();
    std::set<pid_t> in{root};
    std::vector<Process> out;
    for (bool more = true; more;) {
        more = false;
        for (const auto& p : all)
            if (in.count(p.parent) && !in.count(p.pid)) {
                in.insert(p.pid);
                out.push_back(p);
                more = true;
            }
    }
    return out;
}

// The unit's programs that run for as long as the unit does (or, for an application, from
// its first show on): a frozen or ended one of these is a fault.
bool long_lived(const std::string& name) {
    static const std::set<std::string> kNames = {
        "unit-screen", "unit-devices", "popupscreen", "intmgr",   "mainmenu",
        "bluetooth",   "linkprep",     "radio",       "clipdeck", "leafshow"};
    return kNames.count(name) > 0;
}

struct Figures {
    long long rss_kb = 0, threads = 0, fds = 0;
};

std::optional<Figures> figures_of(pid_t pid) {
    Figures f;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return std::nullopt;
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("VmRSS:", 0) == 0) f.rss_kb = std::atoll(l.c_str() + 6);
        if (l.rfind("Threads:", 0) == 0) f.threads = std::atoll(l.c_str() + 8);
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++f.fds;
    return f;
}

std::string window_of_app(const std::string& app) {
    if (app == "radio") return "ZAL_RADIO";
    if (app == "music" || app == "video") return "ZAL_MULTIMEDIA";
    if (app == "bluetooth") return "ZAL_BLUETOOTH";
    if (app == "viewer") return "ZAL_MANUAL";
    return {};
}

// The program that shows an application, and the programs the main menu starts and closes.
std::string program_of_app(const std::string& app) {
    if (app == "radio") return "radio";
    if (app == "music" || app == "video") return "clipdeck";
    if (app == "bluetooth") return "bluetooth";
    if (app == "viewer") return "leafshow";
    return {};
}

bool is_app_program(const std::string& name) {
    return name == "radio" || name == "clipdeck" || name == "leafshow";
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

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
        std::string title;  // the window of that title
        pid_t pid = 0;      // else a window of this process (the tool's)
        std::string also;   // or the window of this title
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
    fs::path reports_;                  // the sanitizers' reports of the unit's programs
    std::set<std::string> reported_;    // report files already judged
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

bool Exerciser::start_unit(const std::string& tool) {
    std::vector<std::string> args{"--root", root_.string(), "--headless"};
    if (!tool.empty()) {
        args.push_back("--tool");
        args.push_back(tool);
    }
    std::vector<std::string> env{"HEADUNIT_RUNTIME=" + runtime_.string(),
                                 "HEADUNIT_DISPLAY=headless", "HEADUNIT_AUDIO=file",
                                 "HEADUNIT_AUDIO_OUT=/dev/null"};
    // From a sanitizer build the programs write their reports to files the checks read
    // (the options given to the exerciser kept, the report folder added).
    for (const auto& [name, file] : {std::pair{"ASAN_OPTIONS", "asan"},
                                     std::pair{"UBSAN_OPTIONS", "ubsan"},
                                     std::pair{"TSAN_OPTIONS", "race"}}) {
        const char* given = std::getenv(name);
        std::string value = given && *given ? std::string(given) + ":" : std::string();
        env.push_back(std::string(name) + "=" + value + "log_path=" + (reports_ / file).string());
    }
    const fs::path log = base_ / "launch.log";
    log_offset_ = fs::exists(log) ? fs::file_size(log) : 0;
    // The launcher removes the programs' logs of the last start: they are kept beside it.
    std::error_code ec;
    if (starts_) {
        const fs::path kept = base_ / ("start-" + std::to_string(starts_));
        fs::create_directories(kept, ec);
        for (const auto& e : fs::directory_iterator(runtime_, ec))
            if (e.path().extension() == ".log" || e.path().extension() == ".jsonl")
                if (e.path().filename() != "exercise.jsonl")
                    fs::copy_file(e.path(), kept / e.path().filename(),
                                  fs::copy_options::overwrite_existing, ec);
    }
    ++starts_;
    launcher_ = standin::spawn(build_ / "unit/launch/unit-launch", args, env, -1, -1, log);
    if (launcher_ <= 0) return false;
    tool_ = tool;
    const std::string ready = tool.empty() ? "the unit runs" : tool + " started";
    const auto until = Clock::now() + 60s;
    for (;;) {
        const std::string text = read_file(log).substr(std::min(log_offset_, fs::file_size(log)));
        if (text.find(ready) != std::string::npos) break;
        int st = 0;
        if (::waitpid(launcher_, &st, WNOHANG) == launcher_ || Clock::now() > until) {
            std::fprintf(stderr, "unit-exercise: the unit did not start (%s)\n", log.c_str());
            launcher_ = -1;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (!probe_.start(build_ / "unit/exercise/exercise-probe", runtime_)) return false;
    storages_in_ = 1u << 2;
    call_ = false;
    known_.clear();
    // The unit is up once the main menu answers.
    const auto menu_until = Clock::now() + 20s;
    while (!menu("ping") && Clock::now() < menu_until) std::this_thread::sleep_for(100ms);
    return true;
}

bool Exerciser::stop_unit() {
    probe_.stop();
    if (launcher_ <= 0) return true;
    ::kill(launcher_, SIGINT);
    const auto until = Clock::now() + 60s;
    int st = 0;
    while (::waitpid(launcher_, &st, WNOHANG) != launcher_) {
        if (Clock::now() > until) {
            end_process(launcher_);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    launcher_ = -1;
    return true;
}

std::optional<std::string> Exerciser::menu(const std::string& command) {
    standin::ControlClient c(runtime_ / "mainmenu.control");
    if (!c.connected()) return std::nullopt;
    return c.ask(command, 5000);
}

std::optional<std::string> Exerciser::devices(const std::string& command) {
    standin::ControlClient c(runtime_ / "unit-devices.ctl");
    if (!c.connected()) return std::nullopt;
    return c.ask(command, 5000);
}

std::optional<Probe::Answer> Exerciser::probe(const std::string& command,
                                              std::chrono::milliseconds limit) {
    if (!probe_.running() && !probe_.start(build_ / "unit/exercise/exercise-probe", runtime_))
        return std::nullopt;
    return probe_.ask(command, limit);
}

std::vector<Window> Exerciser::windows() {
    std::vector<Window> out;
    auto a = probe("windows", 3s);
    if (!a) server_silent_ = true;
    if (a)
        for (const auto& l : a->lines)
            if (auto w = parse_window(l)) out.push_back(*w);
    return out;
}

// The front-most visible window on the screen, passing over the popup screen's notices
// (they come and go by themselves) and the task bar below the screen's edge.
std::optional<Window> Exerciser::top_window(const std::vector<Window>& list) {
    for (const auto& w : list) {
        const int width = std::min(w.right, 800) - std::max(w.left, 0);
        const int height = std::min(w.bottom, 480) - std::max(w.top, 0);
        if (w.visible && width > 0 && height > 0 && w.title != "ZAL_POPUPSCREEN") return w;
    }
    return std::nullopt;
}

std::vector<exercise::Control> Exerciser::controls_of(const std::string& title) {
    std::vector<exercise::Control> out;
    if (title.empty()) return out;
    auto a = probe("controls \"" + title + "\"");
    if (!a || a->status != 0) return out;
    for (const auto& l : a->lines) {
        if (standin::json_field(l, "visible") != "true" ||
            standin::json_field(l, "enabled") != "true")
            continue;
        exercise::Control c;
        c.cls = standin::json_field(l, "class").value_or("");
        c.text = standin::json_field(l, "text").value_or("");
        const std::string rect = standin::json_field(l, "rect").value_or("");
        if (std::sscanf(rect.c_str(), "[%d,%d,%d,%d]", &c.left, &c.top, &c.right, &c.bottom) != 4)
            continue;
        c.left = std::max(c.left, 0);
        c.top = std::max(c.top, 0);
        c.right = std::min(c.right, 800);
        c.bottom = std::min(c.bottom, 480);
        if (c.right - c.left < 4 || c.bottom - c.top < 4) continue;
        out.push_back(std::move(c));
    }
    return out;
}

std::string Exerciser::shot() {
    const fs::path file = base_ / "shot.png";
    auto a = probe("shot \"" + file.string() + "\"");
    return a && a->status == 0 ? read_file(file) : std::string();
}

// Whether the phone has a link to the paired phone now: a call comes only over one (the
// phone hears a call's end only then). Its log says so.
bool Exerciser::phone_linked() {
    const std::string log = read_file(runtime_ / "bluetooth.log");
    const size_t up = log.rfind("BT_CONNECT_CMLT["), down = log.rfind("BT_DISCONNECT_IND");
    return up != std::string::npos && (down == std::string::npos || down < up);
}

exercise::View Exerciser::view() {
    exercise::View v;
    v.top = top_;
    if (!top_.empty()) v.controls = controls_of(top_);
    v.apps = o_.apps;
    v.tools = o_.tools;
    v.tool_running = !tool_.empty();
    v.call = call_;
    v.phone_linked = phone_linked();
    v.safe_drive = safe_drive_;
    v.setup = setup_;
    v.storages_in = storages_in_;
    return v;
}

void Exerciser::act(const exercise::Step& s) {
    using exercise::Kind;
    screen_before_.clear();
    restarted_ = false;
    switch (s.kind) {
        case Kind::Tap:
            windows_before_ = windows();
            tapped_pid_ = 0;
            if (auto t = top_window(windows_before_)) tapped_pid_ = t->pid;
            probe("tap " + std::to_string(s.x) + " " + std::to_string(s.y));
            std::this_thread::sleep_for(300ms);
            break;
        case Kind::UnitKey:
        case Kind::WheelKey:
            if (s.value) {
                probe("key " + s.target + " down");
                std::this_thread::sleep_for(1000ms);
                probe("key " + s.target + " up");
            } else {
                probe("key " + s.target);
            }
            std::this_thread::sleep_for(300ms);
            break;
        case Kind::ShowApp:
            if (window_of_app(s.target) != top_ && top_ != "BT_POPUP") screen_before_ = shot();
            // The application shown so far is closed: its end, now or later, was asked for.
            for (const auto& [pid, name] : known_)
                if (is_app_program(name) && name != program_of_app(s.target)) closing_.insert(pid);
            menu("show " + s.target);
            break;
        case Kind::Home:
            if (top_ != "ZAL_MAINMENU" && top_ != "BT_POPUP") screen_before_ = shot();
            menu("home");
            break;
        case Kind::Pip:
            menu("pip-available 1");
            menu("pip " + std::to_string(s.value));
            std::this_thread::sleep_for(300ms);
            break;
        case Kind::Setup:
            setup_ = s.value != 0;
            menu("setup " + std::to_string(s.value));
            std::this_thread::sleep_for(300ms);
            break;
        case Kind::SafeDrive:
            safe_drive_ = s.value != 0;
            menu("safe-drive " + std::to_string(s.value));
            std::this_thread::sleep_for(300ms);
            break;
        case Kind::Sleep:
            menu("sleep 1");
            std::this_thread::sleep_for(1000ms);
            menu("sleep 0");
            std::this_thread::sleep_for(500ms);
            break;
        case Kind::Lang:
            menu("lang " + std::to_string(s.value));
            std::this_thread::sleep_for(500ms);
            break;
        case Kind::StorageInsert: {
            const unsigned id = static_cast<unsigned>(std::stoul(s.target));
            const fs::path stick = build_ / "unit/launch/media";
            // Only a hidden player shows itself for it: one covered by another window stays.
            player_hidden_ = false;
            for (const auto& w : windows())
                if (w.title == "ZAL_MULTIMEDIA") player_hidden_ = !w.visible;
            // A storage the unit kept from an earlier start is there already: nothing comes.
            const auto answer = probe("storage insert " + s.target + " \"" + stick.string() + "\"");
            storage_came_ = answer && answer->status == 0;
            storages_in_ |= 1u << id;
            std::this_thread::sleep_for(500ms);
            break;
        }
        case Kind::StoragePull: {
            const unsigned id = static_cast<unsigned>(std::stoul(s.target));
            probe("storage remove " + s.target + (s.value ? " --fail-reads" : ""));
            storages_in_ &= ~(1u << id);
            std::this_thread::sleep_for(500ms);
            break;
        }
        case Kind::Call:
            call_top_ = top_;
            devices("bt-incoming 0105550123");
            call_ = true;
            std::this_thread::sleep_for(1000ms);
            if (s.value) {
                probe("key call");
                std::this_thread::sleep_for(500ms);
            }
            break;
        case Kind::RemoteHangup:
            devices("bt-hangup");
            call_ = false;
            std::this_thread::sleep_for(1000ms);
            break;
        case Kind::PhoneBook: {
            const fs::path book = base_ / "book.vcf";
            if (!fs::exists(book))
                std::ofstream(book) << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Walker;Ann\r\n"
                                       "TEL;CELL:0105550199\r\nEND:VCARD\r\n";
            devices("bt-book " + book.string());
            std::this_thread::sleep_for(300ms);
            break;
        }
        case Kind::Tool:
        case Kind::Ignition:
            kept_.clear();
            if (stop_unit()) kept_ = state_files();
            unit_down_ = !start_unit(s.kind == Kind::Tool ? s.target : std::string());
            restarted_ = true;
            std::this_thread::sleep_for(1500ms);
            break;
    }
}

// The window the step brings to the top; empty when the step may bring any (a tap or a key
// on the main menu or an application, which may open another).
std::optional<Exerciser::Want> Exerciser::expected_top(const exercise::Step& s) {
    auto want = wanted_top(s);
    if (want) want->call = call_;
    return want;
}

std::optional<Exerciser::Want> Exerciser::wanted_top(const exercise::Step& s) {
    using exercise::Kind;
    auto keep = [&]() -> std::optional<Want> {
        // The call's popup comes and goes with the call (a sleep hides it).
        if (top_.empty() || top_ == "BT_POPUP") return std::nullopt;
        return Want{top_};
    };
    // A tool runs in front of the unit: whatever the step, one of its windows stays on top.
    if (!tool_.empty() && (s.kind != Kind::Tool || !s.target.empty())) {
        if (const pid_t pid = tool_pid()) return Want{{}, pid};
        return std::nullopt;
    }
    switch (s.kind) {
        case Kind::ShowApp:
            return Want{window_of_app(s.target)};
        case Kind::Home:
            return Want{"ZAL_MAINMENU"};
        case Kind::UnitKey:
            if (s.target == "menu") return Want{"ZAL_MAINMENU"};
            return std::nullopt;
        case Kind::RemoteHangup:
            // The call is over: the unit shows what it showed before the call came.
            if (call_top_.empty()) return std::nullopt;
            return Want{call_top_};
        case Kind::StorageInsert:
            // A hidden player shows itself for a storage put in, unless a picture-in-picture
            // mode is on.
            // (One the main menu asked to close is on its way out.)
            if (std::any_of(known_.begin(), known_.end(), [&](const auto& p) {
                    return p.second == "clipdeck" && !closing_.count(p.first);
                })) {
                if (!player_hidden_ || !storage_came_) return keep();
                if (pip_mode() != 0 || top_ == "BT_POPUP") return std::nullopt;
                return Want{"ZAL_MULTIMEDIA"};
            }
            return keep();
        case Kind::StoragePull: {
            // A viewer whose open picture was on it closes the picture and shows itself
            // with its bars, also from behind the home screen.
            auto want = keep();
            if (want && std::any_of(known_.begin(), known_.end(),
                                    [](const auto& p) { return p.second == "leafshow"; }))
                want->also = "ZAL_MANUAL";
            return want;
        }
        case Kind::SafeDrive:
        case Kind::Sleep:
        case Kind::Lang:
        case Kind::PhoneBook:
            return keep();
        default:
            return std::nullopt;
    }
}

std::optional<long> Exerciser::pip_mode() {
    const std::string command = "HEADUNIT_ROOT='" + root_.string() + "' '" +
                                (build_ / "platform/registry/unit-reg").string() +
                                "' get 'HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\SystemInfo'"
                                " Pip_Mode 2>/dev/null";
    FILE* in = ::popen(command.c_str(), "r");
    if (!in) return std::nullopt;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, in) != nullptr;
    const int status = ::pclose(in);
    // "dword:00000002"
    if (!got || status != 0 || std::strncmp(line, "dword:", 6) != 0) return std::nullopt;
    return std::strtol(line + 6, nullptr, 16);
}

pid_t Exerciser::tool_pid() {
    if (tool_.empty() || launcher_ <= 0) return 0;
    for (const auto& p : descendants(launcher_))
        if (p.name == tool_.substr(0, 15)) return p.pid;
    return 0;
}

std::map<std::string, std::string> Exerciser::state_files() {
    std::map<std::string, std::string> out;
    for (const char* f : {"Radio.DB", "Rds.cfg", "Rds.DB", "Bluetooth.cfg", "Multimedia.cfg"}) {
        const fs::path p = root_ / "NAND Flash" / f;
        if (fs::exists(p)) out[f] = read_file(p);
    }
    return out;
}

void Exerciser::check_processes(std::vector<Fault>& faults) {
    std::map<pid_t, std::string> now;
    for (const auto& p : descendants(launcher_))
        if (long_lived(p.name)) now[p.pid] = p.name;
    if (!restarted_)
        for (const auto& [pid, name] : known_)
            if (!now.count(pid) && !closing_.count(pid))
                faults.push_back({std::string(exercise::invariant::kAlive),
                                  name + " (" + std::to_string(pid) + ") ended unasked"});
    // A second start of a running application (a show in another mode) hands over to the
    // first and ends.
    for (const auto& [pid, name] : now)
        if (!known_.count(pid) && is_app_program(name))
            for (const auto& [older, other] : known_)
                if (other == name && now.count(older)) closing_.insert(pid);
    known_ = now;
    // Each answers a send within 1 s: one titled window of each.
    std::set<unsigned> asked;
    for (const auto& w : windows()) {
        // An application asked to close may be busy closing.
        if (w.title.empty() || asked.count(w.pid) || !now.count(static_cast<pid_t>(w.pid)) ||
            closing_.count(static_cast<pid_t>(w.pid)))
            continue;
        asked.insert(w.pid);
        // WM_GETTEXTLENGTH: any window answers it from its own thread.
        auto a = probe("send \"" + w.title + "\" 0x000E 0 0", 1000ms);
        if (!a)
            faults.push_back({std::string(exercise::invariant::kResponsive),
                              now[static_cast<pid_t>(w.pid)] + " (window \"" + w.title +
                                  "\") did not answer within 1 s"});
    }
}

void Exerciser::check_logs(const exercise::Step& s, std::vector<Fault>& faults) {
    const fs::path log = base_ / "launch.log";
    const std::string text = read_file(log);
    if (log_offset_ > text.size()) log_offset_ = 0;
    std::istringstream in(text.substr(log_offset_));
    log_offset_ = text.size();
    for (std::string l; std::getline(in, l);) {
        if (l.find("ERROR") == std::string::npos) continue;
        if (exercise::explained(l, s.kind)) continue;
        faults.push_back({std::string(exercise::invariant::kLogErrors), l});
    }
}

void Exerciser::sample(std::vector<Fault>& faults) {
    if (Clock::now() < next_sample_) return;
    const bool first = next_sample_ == Clock::time_point{};
    next_sample_ = Clock::now() + 60s;
    // Memory, threads and descriptors of the long-lived processes.
    for (const auto& [pid, name] : known_) {
        auto f = figures_of(pid);
        if (!f) continue;
        auto& [n, list] = series_[pid];
        n = name;
        list.push_back(*f);
        std::vector<long long> rss, threads, fds;
        for (const auto& x : list) {
            rss.push_back(x.rss_kb);
            threads.push_back(x.threads);
            fds.push_back(x.fds);
        }
        auto flag = [&](const char* what, const std::vector<long long>& v, long long slack) {
            if (exercise::grows(v, slack))
                faults.push_back({std::string(exercise::invariant::kResources),
                                  name + " " + what + " grew from " + std::to_string(v.front()) +
                                      " to " + std::to_string(v.back())});
        };
        flag("memory (kB)", rss, 16 * 1024);
        flag("threads", threads, 3);
        flag("descriptors", fds, 12);
    }
    // The status strip's clock moves: a minute on, the same screen shows another strip.
    const std::string screen = shot();
    if (!first && !strip_shot_.empty() && strip_top_ == top_ &&
        (top_ == "ZAL_MAINMENU" || top_ == "ZAL_RADIO") && screen == strip_shot_)
        faults.push_back({std::string(exercise::invariant::kClockMoves),
                          "the screen of " + top_ + " is the same a minute later"});
    strip_top_ = top_;
    strip_shot_ = screen;
}

void Exerciser::check(const exercise::Step& s, std::vector<Fault>& faults) {
    // The top window: wait for the one the step brings (an application's first start takes
    // a while), then judge.
    server_silent_ = false;
    // A tool that ended by its own exit is closed.
    if (!tool_.empty() && !tool_pid()) tool_.clear();
    const auto wanted = expected_top(s);
    std::optional<Window> top;
    std::vector<Window> list;
    // An application's first start, a tool's, or a tool that brings itself back takes a while.
    const bool slow =
        s.kind == exercise::Kind::ShowApp || s.kind == exercise::Kind::Tool || !tool_.empty();
    const auto until = Clock::now() + (slow ? 10s : 2s);
    for (;;) {
        list = windows();
        top = top_window(list);
        if (!wanted || wanted->met(list) || Clock::now() > until) break;
        std::this_thread::sleep_for(100ms);
    }
    if (server_silent_) {
        // Nothing else can be looked at: the walk starts the unit anew.
        faults.push_back({std::string(exercise::invariant::kResponsive),
                          "unit-screen (the window server) did not list its windows within 3 s"});
        return;
    }
    if (wanted && !wanted->met(list))
        faults.push_back({std::string(exercise::invariant::kTopWindow),
                          "\"" + (top ? top->title : std::string("(none)")) + "\" is on top, not " +
                              wanted->describe()});
    // A dialog opened later than another of its program's, its owner, is in front of it:
    // handles only grow, so the later dialog has the higher one.
    bool behind = false;
    if (top && top->cls == "Dialog") {
        auto number = [](const Window& w) { return std::strtoull(w.handle.c_str(), nullptr, 16); };
        for (const auto& w : list)
            if (w.cls == "Dialog" && w.pid == top->pid && w.handle != top->handle &&
                number(w) > number(*top) && top_window({w})) {
                faults.push_back({std::string(exercise::invariant::kTopWindow),
                                  "the dialog \"" + w.title + "\" is behind \"" + top->title +
                                      "\", which was open before it"});
                behind = true;
                break;
            }
    }
    // A window a tap opened comes in front of the one tapped (a dialog above its owner).
    if (s.kind == exercise::Kind::Tap && top && !behind) {
        for (const auto& w : list) {
            const bool fresh = std::none_of(windows_before_.begin(), windows_before_.end(),
                                            [&](const Window& b) { return b.handle == w.handle; });
            if (fresh && w.visible && w.pid == tapped_pid_ && w.handle != top->handle &&
                top_window({w}) && top->pid == tapped_pid_) {
                faults.push_back(
                    {std::string(exercise::invariant::kTopWindow),
                     "the new window \"" + w.title + "\" opened behind \"" + top->title + "\""});
                break;
            }
        }
    }
    top_ = top ? top->title : std::string();
    // What the call's popup covers: the screen to come back once the call ends.
    if (call_) {
        std::vector<Window> under;
        for (const auto& w : list)
            if (w.title != "BT_POPUP") under.push_back(w);
        if (auto u = top_window(under)) call_top_ = u->title;
    }
    if (!screen_before_.empty() && wanted && top && top->title == wanted->title) {
        // The step changed what is shown: the screen follows (once it has painted).
        std::string after;
        const auto paint_until = Clock::now() + 3s;
        do {
            after = shot();
        } while (after == screen_before_ && Clock::now() < paint_until &&
                 (std::this_thread::sleep_for(100ms), true));
        if (after == screen_before_)
            faults.push_back({std::string(exercise::invariant::kScreenChanges),
                              "the screen did not change for " + s.describe()});
    }
    if (restarted_) {
        // The unit's clock goes on from where it was at the stop, never back.
        const std::string text = read_file(base_ / "launch.log");
        const size_t at = text.rfind("unit clock: ");
        const std::string clock = at == std::string::npos ? "" : text.substr(at + 12, 19);
        if (!unit_clock_.empty() && !clock.empty() && clock < unit_clock_)
            faults.push_back({std::string(exercise::invariant::kClockMoves),
                              "the unit's clock went back from " + unit_clock_ + " to " + clock +
                                  " over the restart"});
        if (!clock.empty()) unit_clock_ = clock;
    }
    if (restarted_ && !kept_.empty()) {
        const auto now = state_files();
        for (const auto& [file, bytes] : kept_) {
            auto it = now.find(file);
            if (it == now.end() || it->second != bytes)
                faults.push_back(
                    {std::string(exercise::invariant::kPersistent),
                     file + (it == now.end() ? " is gone" : " changed") + " over the restart"});
        }
    }
    check_processes(faults);
    check_logs(s, faults);
    check_reports(faults);
    sample(faults);
}

void Exerciser::check_reports(std::vector<Fault>& faults) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(reports_, ec)) {
        const std::string name = e.path().filename().string();
        if (reported_.count(name)) continue;
        // A report is whole once its program has ended (the file's pid suffix).
        const std::string suffix = e.path().extension().string();
        const pid_t pid = suffix.size() > 1 && suffix.find_first_not_of("0123456789", 1) ==
                                                   std::string::npos
                              ? static_cast<pid_t>(std::atol(suffix.c_str() + 1))
                              : 0;
        if (pid > 0 && ::kill(pid, 0) == 0) continue;
        reported_.insert(name);
        if (auto finding = exercise::sanitizer_finding(read_file(e.path())))
            faults.push_back({std::string(exercise::invariant::kSanitizer),
                              e.path().string() + ": " + *finding});
    }
}

void Exerciser::record(const exercise::Step& s, const std::vector<Fault>& faults, long long ms) {
    std::string list = "[";
    for (const auto& f : faults) {
        if (list.size() > 1) list += ",";
        list += standin::JsonObject().add("invariant", f.invariant).add("detail", f.detail).str();
    }
    list += "]";
    report_ << standin::JsonObject()
                   .add("step", s.number)
                   .add("kind", exercise::name_of(s.kind))
                   .add("what", s.describe())
                   .add("top", top_)
                   .add("ms", static_cast<int64_t>(ms))
                   .add_raw("faults", list)
                   .str()
            << "\n";
    report_.flush();
}

void Exerciser::print_fault(const exercise::Step& s, const Fault& f) {
    std::printf("FAULT at step %u (%s): invariant %s: %s\n", s.number, s.describe().c_str(),
                f.invariant.c_str(), f.detail.c_str());
    std::printf("  steps:\n");
    const size_t from = history_.size() > 12 ? history_.size() - 12 : 0;
    if (from) std::printf("    ... %zu earlier steps\n", from);
    for (size_t i = from; i < history_.size(); ++i) std::printf("    %s\n", history_[i].c_str());
    // The screen as the fault left it.
    const std::string screen = shot();
    if (!screen.empty()) {
        const fs::path file = base_ / ("fault-" + std::to_string(s.number) + ".png");
        std::ofstream(file, std::ios::binary) << screen;
        std::printf("  screen: %s\n", file.c_str());
    }
    std::printf("  replay: ./headunit exercise --seed %llu --until %u\n",
                static_cast<unsigned long long>(o_.seed), s.number);
    std::fflush(stdout);
}

int Exerciser::run() {
    std::printf("unit-exercise: seed %llu; unit file system %s; runtime folder %s\n",
                static_cast<unsigned long long>(o_.seed), root_.c_str(), runtime_.c_str());
    std::fflush(stdout);
    if (!start_unit()) return 1;
    {
        std::vector<Fault> none;
        exercise::Step start;
        check(start, none);  // the first look: the top window, the processes, the samples
    }
    const auto end =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(o_.seconds * 1000));
    const bool timed = !o_.until || o_.seconds_given;
    unsigned number = 0;
    while (!g_stop) {
        ++number;
        if (o_.until && number >= o_.until) break;
        if (timed && Clock::now() >= end) {
            --number;
            break;
        }
        const exercise::Step s = exercise::choose(o_.seed, number, view());
        const auto began = Clock::now();
        history_.push_back(std::to_string(number) + " " + s.describe());
        act(s);
        std::vector<Fault> faults;
        if (unit_down_)
            faults.push_back(
                {std::string(exercise::invariant::kAlive),
                 "the unit did not start again (" + (base_ / "launch.log").string() + ")"});
        else
            check(s, faults);
        ++per_kind_[std::string(exercise::name_of(s.kind))];
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        record(s, faults, ms);
        bool broken = false;
        std::set<std::string> these;
        for (const auto& f : faults) {
            // A fault that stays (a window left on top) is reported at the step it came.
            const std::string key = f.invariant + " " + f.detail;
            these.insert(key);
            if (last_faults_.count(key)) continue;
            print_fault(s, f);
            ++faults_;
            broken = broken || f.invariant == exercise::invariant::kResponsive ||
                     f.invariant == exercise::invariant::kAlive;
        }
        last_faults_ = std::move(these);
        if (unit_down_) break;
        if (broken) {
            // A frozen or ended program: a new start, so the walk goes on over a whole unit.
            std::printf("  the unit is started anew\n");
            stop_unit();
            if (!start_unit()) break;
            top_.clear();
        }
    }
    const unsigned steps = o_.until ? std::min(number, o_.until - 1) : number;
    std::printf("steps per kind:");
    for (const auto& [kind, n] : per_kind_) std::printf(" %s %u", kind.c_str(), n);
    std::printf("\n");
    // Each long-lived program's figures at its first and its last sample of the run (a
    // restart starts it anew: the process may differ).
    struct Summary {
        Figures first, last;
        size_t samples = 0, processes = 0;
    };
    std::map<std::string, Summary> by_name;
    for (const auto& [pid, entry] : series_) {
        const auto& [name, list] = entry;
        if (list.empty()) continue;
        Summary& m = by_name[name];
        if (!m.processes) m.first = list.front();
        m.last = list.back();
        m.samples += list.size();
        ++m.processes;
    }
    std::printf("figures (first and last sample):\n");
    for (const auto& [name, m] : by_name)
        std::printf(
            "  %-12s memory %lld -> %lld kB, threads %lld -> %lld, descriptors %lld -> %lld"
            " (%zu samples of %zu processes)\n",
            name.c_str(), m.first.rss_kb, m.last.rss_kb, m.first.threads, m.last.threads,
            m.first.fds, m.last.fds, m.samples, m.processes);
    if (o_.keep && launcher_ > 0) {
        probe_.stop();
        if (o_.until)
            std::printf("stopped before step %u: %s\n", o_.until,
                        exercise::choose(o_.seed, o_.until, view()).describe().c_str());
        std::printf("the unit runs: HEADUNIT_RUNTIME=%s %s windows; stop it with kill -INT %d\n",
                    runtime_.c_str(), (build_ / "unit/screen/unitctl").c_str(), launcher_);
    } else {
        stop_unit();
        // What the programs' sanitizers found up to their end (the leak checks run then).
        std::vector<Fault> last;
        check_reports(last);
        for (const auto& f : last) {
            std::printf("FAULT at the stop: invariant %s: %s\n", f.invariant.c_str(),
                        f.detail.c_str());
            ++faults_;
        }
        std::error_code ec;
        if (!faults_) fs::remove_all(root_, ec);
    }
    std::printf("%u steps, %u faults\n", steps, faults_);
    return faults_ ? 1 : 0;
}

void on_signal(int) {
    g_stop = 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int rc = parse(argc, argv, o); rc >= 0) return rc;
    const fs::path build = build_root();
    if (!fs::exists(build / "unit/launch/unit-launch")) {
        std::fprintf(stderr, "unit-exercise: no launcher in %s (build first)\n", build.c_str());
        return 1;
    }
    std::string tmpl =
        (fs::temp_directory_path() / ("headunit-exercise-" + std::to_string(o.seed) + "-XXXXXX"))
            .string();
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "unit-exercise: cannot make a folder in %s\n",
                     fs::temp_directory_path().c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    Exerciser e(o, build, tmpl);
    return e.run();
}
