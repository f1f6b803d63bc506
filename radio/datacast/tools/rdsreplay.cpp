// rdsreplay [--realtime] FILE...: plays recorded RDS logs, one after the other, through the
// simulated driver's ring into Datacast, started as the radio starts it, and prints the
// settled station data of each as one JSON line when its log ends.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Datacast.h"
#include "RdsCharset.h"
#include "RdsDriverSim.h"
#include "RdsSpyLog.h"
#include "ce/json.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/temp_dir.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: rdsreplay [--realtime] FILE...\n"
    "Plays each recorded RDS log (RDS Spy text: a group a line, four hex blocks) through the\n"
    "simulated RDS driver into the RDS decoder, started as the radio starts it, and prints one\n"
    "JSON line per file, in order: the station data it settled on (pi, ps, pty, pty_name, tp,\n"
    "ta, ms, rt, ct) and the number of groups played.\n"
    "  --realtime  play at the broadcast's own rate on the real clock (a group each 87.6 ms),\n"
    "              as long as the recording lasts; by default the decoder runs on a simulated\n"
    "              clock moved a group at a time as soon as it has taken the last one: the\n"
    "              same result, as fast as it decodes\n"
    "The decoder's own lines (its debug output, and a first start's \"CConfig::Load - File\n"
    "Open Fail!\" on the run's empty flash) are no result: they go to rdsreplay.log in\n"
    "$HEADUNIT_LOG_DIR when that is set, else nowhere; stderr has rdsreplay's errors alone.\n"
    "Exit status: 0 every file replayed; 1 a file was not an RDS log (it is named, the others\n"
    "are still replayed); 2 usage error.\n";

std::mutex g_ct_lock;
std::optional<std::pair<CT_TIME, CT_DATE>> g_ct;

int OnClockTime(CT_TIME t, CT_DATE d) {
    std::lock_guard guard(g_ct_lock);
    g_ct = std::make_pair(t, d);
    return 1;
}

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The frequency a log names ("% Freq 102300" in kHz), else 87.5 MHz.
uint32_t log_frequency(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 5 && std::getline(in, line); ++i) {
        auto at = line.find("Freq ");
        if (line.rfind("%", 0) == 0 && at != std::string::npos) {
            long khz = std::strtol(line.c_str() + at + 5, nullptr, 10);
            if (khz >= 64000 && khz <= 108000) return static_cast<uint32_t>(khz / 10);
        }
    }
    return 8750;
}

// Where a private unit goes: memory when the system has a folder in it (the unit's
// registry and state files are flushed as they are written, and thrown away at the end),
// else the temporary folder.
std::filesystem::path scratch_dir() {
    std::error_code ec;
    if (!std::getenv("TMPDIR") && access("/dev/shm", W_OK | X_OK) == 0 &&
        std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A private unit for this run unless the caller gave one; removed again at the end. Not the
// tests' ce::testing::ScratchUnit: that lives in the test library, which a program does
// not link, and makes both folders where this keeps whichever of the two the caller named.
std::vector<std::filesystem::path> private_unit() {
    std::vector<std::filesystem::path> made;
    for (const char* var : {"HEADUNIT_ROOT", "HEADUNIT_RUNTIME"}) {
        if (std::getenv(var)) continue;
        if (auto dir = ce::make_temp_dir(scratch_dir(), "rdsreplay-"); !dir.empty()) {
            setenv(var, dir.c_str(), 1);
            made.push_back(dir);
        }
    }
    if (const char* root = std::getenv("HEADUNIT_ROOT")) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(root) / "NAND Flash", ec);
    }
    return made;
}

// The fast replay's time: the platform's manual clock, moved only by this program. The
// decoder sees the broadcast's timing while the replay runs as fast as it decodes: neither
// the driver nor the library starts a thread, and after each step of the clock this thread
// writes the blocks that came due and does what their threads would do before the clock
// moves on (the decoder's pass, the parser's dispatch, the library's housekeeping), in
// that order, with no hand-over between threads.
class SimulatedTime {
public:
    explicit SimulatedTime(bool on) : on_(on) {
        if (!on_) return;
        ce::clock::use_manual();
        Datacast_UseCallerThread(TRUE);
    }
    bool on() const { return on_; }
    unit::rdsdrv::Pace pace() const {
        return on_ ? unit::rdsdrv::Pace::kStepped : unit::rdsdrv::Pace::kRealtime;
    }

    // Lets `ms` pass in steps of at most `step_ms`; after each, what came due is written,
    // decoded and parsed before the clock moves on.
    void pass(uint64_t ms, uint64_t step_ms) {
        if (!on_) return std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        for (uint64_t done = 0; done < ms; done += step_ms) {
            ce::clock::advance(std::min(step_ms, ms - done));
            run_due();
        }
    }

    // A step of the broadcast, `groups` group times.
    void play(uint64_t groups) { pass(kGroupMs * groups, kGroupMs * groups); }

    // A call of the library (start, stop), then what its threads would do after it.
    template <class Call>
    auto call(Call call) {
        auto result = call();
        if (on_) run_due();
        return result;
    }

private:
    static constexpr uint64_t kGroupMs = 88;  // four blocks of 21.9 ms

    static void run_due() {
        if (auto d = unit::rdsdrv::active_driver()) d->write_due();
        Datacast_RunDue();
    }

    bool on_;
};

// Groups a step of the fast replay, and the groups at the end played one a step: more than
// the flags' freshness (5 s) and the drain after the log (300 ms) hold.
constexpr uint64_t kGroupsPerStep = 8;
constexpr uint64_t kGroupsAtTheEnd = 72;

// Why a file cannot be replayed, empty when it is an RDS log; the log itself in `log`.
std::string read_log(const std::filesystem::path& path, unit::rds::SpyLog& log) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return "no such file";
    if (std::filesystem::is_directory(status)) return "is a directory, not an RDS log";
    if (!std::filesystem::is_regular_file(status)) return "not a regular file";
    if (std::filesystem::file_size(path, ec) == 0) return "empty file, not an RDS log";
    auto read = unit::rds::read_spy_log(path);
    if (!read) return std::string("cannot read: ") + std::strerror(errno);
    // A log may carry a few lines of other text; one that is mostly other text is no log.
    if (read->groups.empty() || read->skipped_lines > read->groups.size())
        return "not an RDS log (" + std::to_string(read->groups.size()) + " group lines, " +
               std::to_string(read->skipped_lines) + " other lines)";
    log = std::move(*read);
    return {};
}

// Plays one log through a freshly started Datacast; the JSON line, or empty with `error`
// set when the decoder did not start.
std::string replay(const std::filesystem::path& file, unit::rds::SpyLog log, SimulatedTime& time,
                   std::string& error) {
    const bool realtime = !time.on();
    namespace drv = unit::rdsdrv;
    const uint32_t freq = log_frequency(file);
    const uint64_t groups = log.groups.size();
    {
        std::lock_guard guard(g_ct_lock);
        g_ct.reset();
    }
    drv::set_programme_for_frequency(freq, drv::log_source(std::move(log.groups)));
    drv::tune(0);  // nothing on air until decoding runs
    // The broadcast's own rate either way: on the real clock or on the simulated one.
    drv::install(time.pace());

    // Decoding starts first and the tuner arrives on the station after it, so that the
    // recording's first group is already decoded.
    if (!time.call([] { return Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0); })) {
        drv::set_programme_for_frequency(freq, nullptr);
        error = "the RDS decoder did not start";
        return {};
    }
    Datacast_RegisterCallBackFuncCtNotification(&OnClockTime);
    time.call([&] { return Datacast_RdsStart(freq, 0); });

    // Settle on what the station said last: the latest values read while it plays.
    std::string ps, rt;
    auto poll = [&] {
        char buf[64];
        if (Datacast_CheckNewPsReady() && Datacast_GetPs(buf, 8) == 1) ps.assign(buf, 8);
        if (Datacast_CheckNewRtReady() && Datacast_GetRt(buf, 64) == 1) rt.assign(buf, 64);
    };
    auto d = drv::active_driver();
    // The decoder notices the start at its next pass (within 300 ms) and skips what the ring
    // held before; the AF thread takes the start at once.
    time.pass(350, 50);
    drv::tune(freq);
    while (d && !d->finished()) {
        poll();
        if (realtime) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // A few groups a step: a name or text the decoder takes stays new until it is read,
        // so a poll misses one only when a reset (a new station) drops it within the step;
        // at eight groups none of the recorded logs does, at sixteen one does. The last
        // seconds go a group a step, as the flags' freshness at the end depends on when each
        // group was parsed.
        const uint64_t left = groups > d->groups_written() ? groups - d->groups_written() : 0;
        time.play(left > kGroupsAtTheEnd ? kGroupsPerStep : 1);
    }
    time.pass(300, 50);  // the parser drains its ring
    poll();

    WORD pi = 0;
    BYTE tp = 0, ta = 0, ms = 0, pty = 0;
    char ptyName[8] = {};
    std::string out = "{";
    auto add = [&](const std::string& key, const std::string& value) {
        if (out.size() > 1) out += ",";
        out += "\"" + key + "\":" + value;
    };
    add("file", ce::json_string(file.string()));
    if (Datacast_GetPi(&pi) == 1 || Datacast_GetFastPi(&pi) == 1) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\"%04X\"", pi);
        add("pi", buf);
    }
    if (!ps.empty()) add("ps", ce::json_string(drv::to_utf8(ps)));
    if (Datacast_GetFastPty(&pty) == 1) {
        add("pty", std::to_string(pty));
        Datacast_GetPtyName(ptyName, 8, nullptr);
        std::string name = trim_right(std::string(ptyName, 8));
        add("pty_name", ce::json_string(name.empty() ? " " : name));
    }
    if (Datacast_GetTp(&tp) == 1) add("tp", std::to_string(tp));
    if (Datacast_GetTa(&ta, nullptr) == 1) add("ta", std::to_string(ta));
    if (Datacast_GetMS(&ms) == 1) add("ms", std::to_string(ms));
    if (!rt.empty()) add("rt", ce::json_string(trim_right(drv::to_utf8(std::string(rt.c_str())))));
    {
        std::lock_guard guard(g_ct_lock);
        if (g_ct) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d %02d:%02d\"",
                          1900 + g_ct->second.byYear, g_ct->second.byMonth, g_ct->second.byDay,
                          g_ct->first.byHour, g_ct->first.byMinute);
            add("ct", buf);
        }
    }
    add("groups", std::to_string(d ? d->groups_written() : 0));
    out += "}";

    time.call([] { return Datacast_RdsStop(); });
    time.call([] { return Datacast_DeInit(); });
    drv::tune(0);
    drv::set_programme_for_frequency(freq, nullptr);
    return error.empty() ? out : std::string();
}

// The decoder writes its lines to stderr (its errors also when they go to a log): from here
// on they go nowhere there, and rdsreplay's own errors go to the stream returned.
FILE* own_stderr() {
    const int own = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FILE* out = own >= 0 && none >= 0 ? ::fdopen(own, "w") : nullptr;
    if (!out) {
        // The decoder's lines then stay on stderr, with ours.
        if (own >= 0) ::close(own);
        if (none >= 0) ::close(none);
        return stderr;
    }
    ::dup2(none, 2);
    ::close(none);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    std::vector<std::filesystem::path> files;
    bool realtime = false;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a == "--realtime") {
            realtime = true;
        } else if (!options_done && ce::usage::is_option(a)) {
            return ce::usage::unknown_option("rdsreplay", a, kUsage);
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) return ce::usage::refuse("rdsreplay", "no FILE given", kUsage);

    const auto made = private_unit();
    FILE* errors = own_stderr();
    SimulatedTime time(!realtime);
    int status = 0;
    for (const auto& file : files) {
        unit::rds::SpyLog log;
        if (std::string why = read_log(file, log); !why.empty()) {
            std::fprintf(errors, "rdsreplay: ERROR: %s: %s\n", file.c_str(), why.c_str());
            std::fflush(errors);
            status = 1;
            continue;
        }
        std::string error;
        std::string line = replay(file, std::move(log), time, error);
        if (line.empty()) {
            std::fprintf(errors, "rdsreplay: ERROR: %s: %s\n", file.c_str(), error.c_str());
            std::fflush(errors);
            status = 1;
            continue;
        }
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    for (const auto& dir : made) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return status;
}
