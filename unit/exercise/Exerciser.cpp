// The exerciser's walk over the starts of one unit: the unit started and stopped, what it
// shows, each step acted, the window it should bring to the top, the report and the run.
#include "Exerciser.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "ControlChannel.h"
#include "JsonText.h"

namespace exercise {
namespace {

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

std::string window_of_app(const std::string& app) {
    if (app == "radio") return "ZAL_RADIO";
    if (app == "music" || app == "video") return "ZAL_MULTIMEDIA";
    if (app == "bluetooth") return "ZAL_BLUETOOTH";
    if (app == "viewer") return "ZAL_MANUAL";
    return {};
}

}  // namespace

void end_process(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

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
    for (const auto& [name, file] :
         {std::pair{"ASAN_OPTIONS", "asan"}, std::pair{"UBSAN_OPTIONS", "ubsan"},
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
            // So is the player's for music or video: a change of its mode starts it anew (the
            // check forgets that close once the main menu has settled with the player running).
            for (const auto& [pid, name] : known_)
                if (is_app_program(name) &&
                    (name != program_of_app(s.target) || name == "clipdeck"))
                    closing_.insert(pid);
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

void Exerciser::record(const exercise::Step& s, const std::vector<Fault>& faults, long long ms) {
    ce::JsonArray list;
    for (const auto& f : faults)
        list.add(ce::JsonObject().add("invariant", f.invariant).add("detail", f.detail));
    report_ << ce::JsonObject()
                   .add("step", s.number)
                   .add("kind", exercise::name_of(s.kind))
                   .add("what", s.describe())
                   .add("top", top_)
                   .add("ms", static_cast<int64_t>(ms))
                   .add("faults", list)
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
    if (!start_unit()) {
        std::printf("the run's folder is kept: %s\n", base_.c_str());
        return 1;
    }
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
        std::printf("the run's folder is kept: %s\n", base_.c_str());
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
        // A run without a fault leaves nothing; a fault's logs and screens stay to be read.
        report_.close();
        std::error_code ec;
        if (!faults_)
            fs::remove_all(base_, ec);
        else
            std::printf("the run's folder is kept: %s\n", base_.c_str());
    }
    std::printf("%u steps, %u faults\n", steps, faults_);
    return faults_ ? 1 : 0;
}

}  // namespace exercise
