// unit-launch: starts a simulated head unit. It prepares the unit's file system (kept, or
// fresh), a runtime folder of its own and the registry's defaults, starts the window server
// and the unit's programs of the process table (programs.cpp), opens an application through
// the main menu when asked, and stops every one of them, and whatever they started, when it
// ends: on Ctrl+C or SIGTERM, when the screen is closed, or after a screenshot. The stop is
// the unit's ignition off: the main menu first, which puts the applications to sleep, closes
// them and waits for them (so what they keep is saved), then the rest, the window server last.
// Its options are read in options.cpp, the unit's files put in place in install.cpp and the
// registry seeded in seed.cpp; the run is here.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControlChannel.h"
#include "JsonText.h"
#include "StorageLink.h"
#include "ce/audio_output.h"
#include "ce/debug.h"
#include "ce/runtime.h"
#include "ce/systime.h"
#include "ce/temp_dir.h"
#include "install.h"
#include "options.h"
#include "programs.h"
#include "relay.h"
#include "runtime_claim.h"
#include "seed.h"
#include "unit.h"

namespace fs = std::filesystem;

using launch::attach_storages;
using launch::check_registry;
using launch::install_card_media;
using launch::install_gps_log;
using launch::install_manual;
using launch::install_player_settings;
using launch::install_unit_files;
using launch::install_update_card;
using launch::Options;
using launch::parse;
using launch::register_unit_servers;
using launch::seed_registry;
using launch::write_program_table;
using launch::write_settings;

namespace {

// The folder the launcher was built in, where the other programs of the build are.
fs::path build_root() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path() / HU_LAUNCH_TO_BUILD_ROOT).lexically_normal();
}
// A program's arguments with the runtime folder put in, and those the options add.
std::vector<std::string> arguments(const launch::Program& p, const fs::path& runtime,
                                   const Options& o) {
    std::vector<std::string> out;
    for (std::string_view a : p.args) {
        std::string arg(a);
        for (size_t at; (at = arg.find(launch::kRuntimeToken)) != std::string::npos;)
            arg.replace(at, launch::kRuntimeToken.size(), runtime.string());
        out.push_back(std::move(arg));
    }
    auto extra = o.extra_args.find(std::string(p.name));
    if (extra != o.extra_args.end())
        out.insert(out.end(), extra->second.begin(), extra->second.end());
    return out;
}

// A program of the build as a person types it from here: relative to the current folder
// when it lies below it (build/unit/screen/unitctl from the project), else its whole path.
std::string tool_path(const fs::path& exe) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    const fs::path rel = ec ? fs::path() : exe.lexically_relative(here);
    if (rel.empty() || *rel.begin() == "..") return exe.string();
    return rel.string();
}

// True once the main menu's log shows an application's report that it is active.
bool app_reported_active(const fs::path& shell_log) {
    std::ifstream in(shell_log);
    std::string line;
    while (std::getline(in, line))
        if (standin::json_field(line, "dir") == "in" &&
            standin::json_field(line, "msg") == "UM_APP_ACTIVE_REPORT")
            return true;
    return false;
}

// Asks the main menu to open `app`, as a touch on its home screen does, and waits until the
// application has reported itself active. False when the unit ended or it did not come up.
bool open_app(const std::string& app, const fs::path& runtime, launch::Unit& unit, pid_t screen,
              pid_t shell) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path control = standin::ControlChannel::socket_for(std::string(launch::kShell));
    auto pause = [&] {
        return !unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(20),
                          {screen, shell});
    };
    // The main menu listens once its window is up.
    std::optional<std::string> reply;
    while (!reply) {
        standin::ControlClient menu(control);
        if (menu.connected()) {
            reply = menu.ask("show " + app);
            if (!reply) break;
        } else if (std::chrono::steady_clock::now() > until || !pause()) {
            break;
        }
    }
    // A stop asked meanwhile (Ctrl+C) is no fault of the application's.
    if (unit.stop_asked()) return false;
    if (reply != "ok") {
        ce::log_line("Launch", "ERROR: the main menu did not open %s (%s)", app.c_str(),
                     reply ? reply->c_str() : "no answer");
        return false;
    }
    const fs::path log = runtime / launch::kShellLog;
    while (!app_reported_active(log)) {
        if (std::chrono::steady_clock::now() > until || !pause()) {
            if (unit.stop_asked()) return false;
            ce::log_line("Launch", "ERROR: %s did not report itself active", app.c_str());
            return false;
        }
    }
    ce::log_line("Launch", "%s opened", app.c_str());
    return true;
}

// What a first start of the unit prints as errors and is none: the radio and its RDS library
// find no files of theirs in the flash yet.
std::vector<launch::Quiet> first_start_lines() {
    const fs::path flash = ce::runtime::root_dir() / "NAND Flash";
    struct Expected {
        const char* file;
        const char* line;
        const char* note;
    };
    constexpr Expected kExpected[] = {
        {"Radio.DB", "CFreqMem::Load - File Open Fail",
         "a first start: the radio has no stored stations yet and begins with its defaults"},
        {"Rds.cfg", "CConfig::Load - File Open Fail",
         "a first start: the RDS settings begin with their defaults"},
    };
    std::vector<launch::Quiet> out;
    std::error_code ec;
    for (const Expected& e : kExpected)
        if (!fs::exists(flash / e.file, ec)) out.push_back({e.line, e.note});
    return out;
}

// Whether the window server chose the headless display (it says so in its log), also when
// an SDL window was wanted and could not be opened.
bool screen_is_headless(const fs::path& runtime, launch::Unit& unit, pid_t screen,
                        bool asked_headless) {
    const fs::path log = runtime / "unit-screen.log";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in(log);
        std::string line;
        bool headless = asked_headless;
        while (std::getline(in, line)) {
            if (line.find("display: ") != std::string::npos)
                headless = line.find("display: headless") != std::string::npos;
            if (line.find("serving on") != std::string::npos) return headless;
        }
        if (std::chrono::steady_clock::now() > until) return asked_headless;
        if (unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen}))
            return asked_headless;
    }
}

// --tool: the stand-ins it talks to, then the tool itself.
bool start_tool(const Options& o, const fs::path& build, const fs::path& runtime,
                launch::Unit& unit) {
    const launch::Tool* tool = launch::find_tool(o.tool);
    // The main menu's window first (it listens once that is up): coming up after the tool,
    // its home screen covered it.
    const fs::path menu = runtime / (std::string(launch::kShell) + ".control");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!o.left_out(launch::kShell) && !launch::socket_answers(menu) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const launch::Program& p : tool->standins) {
        if (!fs::exists(build / p.path)) {
            ce::log_line("Launch", "Warning: %s is not built", std::string(p.name).c_str());
            continue;
        }
        unit.start(std::string(p.name), build / p.path, arguments(p, runtime, o));
    }
    const fs::path exe = build / tool->path;
    if (!fs::exists(exe) || !unit.start(o.tool, exe, {})) {
        ce::log_line("Launch", "ERROR: the tool %s is not built (%s)", o.tool.c_str(), exe.c_str());
        return false;
    }
    ce::log_line("Launch", "%s started", o.tool.c_str());
    if (!tool->note.empty()) ce::log_line("Launch", "%s", std::string(tool->note).c_str());
    return true;
}

// A reboot request of any program of the unit (KernelIoControl IOCTL_HAL_REBOOT) reaches the
// launcher as SIGUSR1, sent by the platform's reboot command; the launcher then stops the
// unit and starts it again. A command the person set is kept.
void take_reboot_requests() {
    for (const char* kill : {"/bin/kill", "/usr/bin/kill"}) {
        if (::access(kill, X_OK) != 0) continue;
        const std::string command =
            std::string(kill) + " -USR1 " + std::to_string(static_cast<long>(::getpid()));
        setenv("HEADUNIT_REBOOT_COMMAND", command.c_str(), 0);
        return;
    }
    ce::log_line("Launch", "Warning: no kill(1) (package procps): a reboot request does nothing");
}

// Runs the unit until it is stopped; `reboot` tells whether it stopped for a reboot.
int run_unit(const Options& o, const fs::path& runtime, bool& reboot) {
    fs::path build = build_root();
    if (!write_program_table(build, runtime)) return 1;
    install_unit_files(build);
    if (!attach_storages(build, o)) return 1;
    install_manual(build, o);
    install_card_media(build, o);
    install_update_card(build, o);
    install_gps_log(o);
    install_player_settings(o);
    register_unit_servers(build);
    // What the unit's sound plays into, e.g. the null output of a machine without a card:
    // the programs choose alike, each in its own log.
    ce::log_line("Launch", "%s", ce::audio::output_line().c_str());
    // The programs' own lines go to their logs; the terminal shows their errors.
    launch::Relay relay(first_start_lines());
    launch::Unit unit;
    unit.set_output(runtime, relay.write_fd());
    std::vector<std::string> missing;
    pid_t screen = 0, shell = 0;
    for (const launch::Program& p : launch::programs()) {
        if (!p.screen) continue;
        fs::path exe = build / p.path;
        std::vector<std::string> env;
        if (o.headless) env.push_back("HEADUNIT_DISPLAY=headless");
        if (!fs::exists(exe) ||
            !(screen = unit.start(std::string(p.name), exe, arguments(p, runtime, o), env))) {
            ce::log_line("Launch", "ERROR: the window server %s is not built (%s)",
                         std::string(p.name).c_str(), exe.c_str());
            return 1;
        }
    }
    // Closing its window asks for the stop, as Ctrl+C does.
    unit.set_closer(screen);
    bool headless = o.headless;
    // The others connect to the server: it must answer first.
    fs::path socket = runtime / "screen.sock";
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!launch::socket_answers(socket) && !unit.stop_asked()) {
        if (!unit.running(screen) || std::chrono::steady_clock::now() > limit) {
            ce::log_line("Launch", "ERROR: the window server did not come up");
            return 1;
        }
        unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen});
    }
    headless = screen_is_headless(runtime, unit, screen, o.headless);
    auto wanted = [&](const launch::Program& p) {
        return !o.left_out(p.name) && (p.until_built.empty() || !fs::exists(build / p.until_built));
    };
    for (const launch::Program& p : launch::programs())
        if (!p.screen && wanted(p) && !fs::exists(build / p.path)) missing.emplace_back(p.name);
    if (!missing.empty()) {
        std::string list;
        for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        ce::log_line("Launch", "not built yet: %s", list.c_str());
        fs::path home = build / launch::kHome.path;
        if (fs::exists(home)) unit.start(std::string(launch::kHome.name), home, missing);
    }
    for (const launch::Program& p : launch::programs()) {
        if (unit.stop_asked()) break;  // stopped while it starts: nothing more is started
        if (p.screen || !wanted(p) || !fs::exists(build / p.path)) continue;
        pid_t pid = unit.start(std::string(p.name), build / p.path, arguments(p, runtime, o));
        if (p.name == launch::kShell && pid) {
            shell = pid;
            // At the stop, the shell closes the applications before anything else stops.
            unit.stop_first(shell, launch::kShellStopGrace);
        }
        if (!pid || p.ready_socket.empty()) continue;
        // What it serves must be there before the programs that use it start.
        const fs::path ready = runtime / p.ready_socket;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!launch::socket_answers(ready)) {
            if (!unit.running(pid) || std::chrono::steady_clock::now() > until) {
                ce::log_line("Launch", "Warning: %s did not come up", std::string(p.name).c_str());
                break;
            }
            unit.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(10), {screen});
        }
    }

    if (!o.app.empty() && !(shell && open_app(o.app, runtime, unit, screen, shell)) &&
        !o.shot.empty()) {
        unit.stop_all();
        return 1;
    }

    if (!o.tool.empty() && !start_tool(o, build, runtime, unit) && !o.shot.empty()) {
        unit.stop_all();
        return 1;
    }

    if (o.shot.empty()) {
        // Stopped while it started: the stop follows, and no hint.
        if (!unit.stop_asked()) {
            // The tools find the unit by themselves unless the folder was given.
            const std::string tools =
                (o.runtime_given ? "HEADUNIT_RUNTIME=" + runtime.string() + " " : "") +
                tool_path(build / launch::kUnitctl.path);
            if (headless)
                ce::log_line("Launch", "the unit runs headless: %s shot FILE.png", tools.c_str());
            else
                ce::log_line("Launch",
                             "the unit runs; close its screen or press Ctrl+C (%s windows)",
                             tools.c_str());
        }
        unit.wait(std::chrono::steady_clock::time_point::max(), {screen});
        unit.stop_all();
        reboot = unit.reboot_asked();
        return 0;
    }
    auto when = std::chrono::steady_clock::now() +
                std::chrono::milliseconds(static_cast<long long>(o.after * 1000));
    if (unit.wait(when, {screen})) {
        if (unit.stop_asked())
            ce::log_line("Launch", "no screenshot: the unit was stopped first");
        else
            ce::log_line("Launch", "ERROR: the unit ended before the screenshot");
        unit.stop_all();
        return 1;
    }
    fs::path file = fs::absolute(o.shot);
    pid_t ctl = unit.start(std::string(launch::kUnitctl.name), build / launch::kUnitctl.path,
                           {"shot", file.string()}, {}, true);
    auto status = ctl ? unit.wait_for(ctl, std::chrono::seconds(10)) : std::nullopt;
    bool ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (ok)
        ce::log_line("Launch", "screen written to %s", file.c_str());
    else
        ce::log_line("Launch", "ERROR: the screenshot %s failed", file.c_str());
    unit.stop_all();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    launch::hold_signals();
    Options o;
    if (int rc = parse(argc, argv, o)) return rc < 0 ? 0 : rc;
    // The unit's files, sockets and tables are its user's alone, whatever umask it was
    // started under; every program of the unit inherits this.
    ::umask(077);

    fs::path fresh_root;
    if (o.fresh) {
        fresh_root = ce::make_temp_dir(fs::temp_directory_path(), "headunit-root-");
        if (fresh_root.empty()) {
            ce::log_line("Launch", "ERROR: cannot make a fresh file system");
            return 1;
        }
        setenv("HEADUNIT_ROOT", fresh_root.c_str(), 1);
    } else if (!o.root.empty()) {
        setenv("HEADUNIT_ROOT", fs::absolute(o.root).c_str(), 1);
    }
    // The unit's runtime folder: the one every tool finds with no variables set.
    const char* given = std::getenv("HEADUNIT_RUNTIME");
    o.runtime_given = given && *given;
    const fs::path runtime = ce::runtime::runtime_dir();
    std::error_code ec;
    if (!fs::is_directory(runtime, ec)) {
        ce::log_line("Launch", "ERROR: cannot make the runtime folder %s", runtime.c_str());
        return 1;
    }
    launch::RuntimeClaim claim(runtime);
    if (!claim.ok()) {
        std::fprintf(stderr, "%s", claim.refusal().c_str());
        return 1;
    }
    setenv("HEADUNIT_RUNTIME", runtime.c_str(), 1);
    if (!standin::publish_unit_root())
        ce::log_line("Launch", "Warning: cannot name the unit's file system in %s",
                     runtime.c_str());
    // The mirroring plug-in's EGL renders off screen and needs no display of the desk's.
    setenv("EGL_PLATFORM", "surfaceless", 0);

    // Each start begins on the desk's clock: a clock a tool set in the last run (ramprobe's
    // 2011) stays with that run.
    ce::systime::use_host_clock();
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ce::log_line("Launch", "unit file system: %s%s", ce::runtime::root_dir().c_str(),
                 o.fresh ? " (fresh)" : "");
    ce::log_line("Launch", "runtime folder: %s", ce::runtime::runtime_dir().c_str());
    ce::log_line("Launch", "unit clock: %04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                 now.wDay, now.wHour, now.wMinute, now.wSecond);

    if (o.recorded) ce::log_line("Launch", "stations: every FM station plays a recorded broadcast");
    take_reboot_requests();
    int rc = 1;
    for (bool reboot = check_registry(); reboot;) {
        reboot = false;
        if (auto sig = launch::take_early_stop()) {
            ce::log_line("Launch", "stopping the unit (%s) before it started", strsignal(*sig));
            rc = 0;
            break;
        }
        rc = seed_registry(HU_REGISTRY_DEFAULTS) && write_settings(o) ? run_unit(o, runtime, reboot)
                                                                      : 1;
        if (!reboot) break;
        // The new start is the unit's own: the tool that was asked for ran before the reboot.
        o.tool.clear();
        o.update_card.clear();
        ce::log_line("Launch", "reboot: a new start on the same file system %s",
                     ce::runtime::root_dir().c_str());
    }

    // Between runs the unit's own SD card is in its slot.
    if (!o.card.empty()) launch::put_back_own_card();
    if (!fresh_root.empty()) fs::remove_all(fresh_root, ec);
    return rc;
}
