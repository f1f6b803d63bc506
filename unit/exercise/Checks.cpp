// The exerciser's checks after every step: the unit's processes alive and answering, the
// top window the step brings, the logs, the state kept over a restart, the samples of
// memory, threads and descriptors, and the sanitizers' reports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Exerciser.h"

namespace exercise {
namespace {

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

}  // namespace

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
        auto flag = [&, &name = name](const char* what, const std::vector<long long>& v,
                                      long long slack) {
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
    // A start or restart the main menu has under way settles first: what is on top meanwhile
    // (the home screen while a player starts again in its other mode) is neither what this
    // step brings nor what the next one keeps.
    bool settled = false;
    for (const auto settled_by = Clock::now() + 10s; Clock::now() < settled_by;) {
        const auto starting = menu("starting");
        settled = starting && *starting == "ok none";
        if (settled || !starting || starting->rfind("ok ", 0) != 0) break;
        std::this_thread::sleep_for(100ms);
    }
    // A show of music or video closes the player only for a change of its mode, and the main
    // menu counts that restart under way until the player is back: settled, a player that
    // still runs was not closed.
    if (settled && s.kind == exercise::Kind::ShowApp && program_of_app(s.target) == "clipdeck") {
        std::set<pid_t> alive;
        for (const auto& p : descendants(launcher_)) alive.insert(p.pid);
        for (const auto& [pid, name] : known_)
            if (name == "clipdeck" && alive.count(pid)) closing_.erase(pid);
    }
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
        const pid_t pid =
            suffix.size() > 1 && suffix.find_first_not_of("0123456789", 1) == std::string::npos
                ? static_cast<pid_t>(std::atol(suffix.c_str() + 1))
                : 0;
        if (pid > 0 && ::kill(pid, 0) == 0) continue;
        reported_.insert(name);
        if (auto finding = exercise::sanitizer_finding(read_file(e.path())))
            faults.push_back({std::string(exercise::invariant::kSanitizer),
                              e.path().string() + ": " + *finding});
    }
}

}  // namespace exercise
