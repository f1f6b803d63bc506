// Cold start of the radio program against the floor under it: empty-program (beside this
// file), started the same way. Both are started as the unit starts its programs, through the
// program table with CreateProcess, and are shown with UM_SHOWWINDOW (1, 0) as soon as their
// window exists.
//
//   first frame  this process holds the window server; its present hook stamps the first
//                composed frame after the start in which the screen is no longer blank (black
//                while no window shows), i.e. the moment the program's paint reached the screen
//   tuned        unit-devices hosts the simulated tuner; its JSON-lines log records each tune
//                of the chip ("op":"tuned"). The radio's start-up tunes once, in
//                Tunerlink_SetBand (Tunerlink_Init boots the chip without tuning it); the
//                bench stamps the moment that line appears
//
// Each program is started once before it is measured, so the unit's files exist (the radio
// saves its memory on the first close) and the host's caches are warm alike for both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/registry_seed.h"
#include "ce/ui_server.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using ce::ui::server::Screen;

constexpr const char16_t* kRadioPath = u"\\ZAL\\System\\Radio.exe";
constexpr const char16_t* kEmptyPath = u"\\ZAL\\System\\BenchEmpty.exe";
constexpr auto kLimit = std::chrono::seconds(15);  // a guard against a hang, not a measure
// The radio's starts take a third of a second each; the reference's few milliseconds vary
// more from start to start, so it is started more often.
constexpr int kRadioStarts = 5;
constexpr int kEmptyStarts = 20;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double ms_between(int64_t from_ns, int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

// What the window server presents: whether the screen is blank, and the first frame that is
// not since the watch was armed.
struct FrameWatch {
    std::atomic<bool> blank{true};
    std::atomic<bool> armed{false};
    std::atomic<int64_t> first_ns{0};

    void arm() {
        first_ns = 0;
        armed = true;
    }
    void on_present(const Screen& s) {
        const bool empty = std::all_of(s.pixels.begin(), s.pixels.end(),
                                       [](uint32_t p) { return (p & 0xFFFFFF) == 0; });
        blank = empty;
        if (!empty && armed.exchange(false)) first_ns = now_ns();
    }
};
FrameWatch g_frames;

// New lines of a JSON-lines log as they are appended.
class LogTail {
public:
    explicit LogTail(fs::path path) : path_(std::move(path)) {}
    // Skips what the log holds now.
    void skip() {
        std::error_code ec;
        offset_ = fs::exists(path_, ec) ? fs::file_size(path_, ec) : 0;
        pending_.clear();
    }
    // How many complete new lines contain `needle`.
    int count(const std::string& needle) {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return 0;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), {});
        offset_ += chunk.size();
        pending_ += chunk;
        int n = 0;
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            if (pending_.substr(0, nl).find(needle) != std::string::npos) ++n;
            pending_.erase(0, nl + 1);
        }
        return n;
    }

private:
    fs::path path_;
    uintmax_t offset_ = 0;
    std::string pending_;
};

// The programs' logs go to a file of the run rather than between the results: standard
// error points there while a program is started, which inherits it.
int g_programs_log = -1;

class ToProgramsLog {
public:
    ToProgramsLog() {
        if (g_programs_log < 0) return;
        saved_ = dup(2);
        dup2(g_programs_log, 2);
    }
    ~ToProgramsLog() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    ToProgramsLog(const ToProgramsLog&) = delete;
    ToProgramsLog& operator=(const ToProgramsLog&) = delete;

private:
    int saved_ = -1;
};

// Waits for the line unit-devices writes on its standard output once it serves.
bool read_ready(int fd) {
    std::string line;
    for (auto until = Clock::now() + kLimit; Clock::now() < until;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        if (c == '\n') return line == "{\"ready\":true}";
        line += c;
    }
    return false;
}

// The simulated unit around the programs: the window server in this process and
// unit-devices with its log.
struct Unit {
    std::thread server;
    pid_t devices = -1;
    int devices_out = -1;  // its standard output, open while it runs
    fs::path devices_log;

    bool start(const fs::path& runtime) {
        int fd = ce::ui::server::claim_socket(nullptr);
        if (fd < 0) return false;
        ce::ui::server::Options o;
        o.present = [](const Screen& s, const RECT&) { g_frames.on_present(s); };
        server = std::thread([fd, o] { ce::ui::server::run(fd, o); });

        devices_log = runtime / "unit-devices.jsonl";
        std::string exe = UNIT_DEVICES_PATH, log = devices_log.string();
        char log_opt[] = "--log", no_stdin[] = "--no-stdin";
        char* args[] = {exe.data(), log_opt, log.data(), no_stdin, nullptr};
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_adddup2(&io, out[1], 1);
        if (g_programs_log >= 0) posix_spawn_file_actions_adddup2(&io, g_programs_log, 2);
        const int rc = posix_spawn(&devices, exe.c_str(), &io, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&io);
        close(out[1]);
        devices_out = out[0];
        if (rc != 0) devices = -1;
        return devices > 0 && read_ready(devices_out);
    }
    void stop() {
        if (devices > 0) {
            kill(devices, SIGTERM);
            waitpid(devices, nullptr, 0);
            devices = -1;
        }
        if (devices_out >= 0) close(devices_out);
        devices_out = -1;
        if (server.joinable()) {
            ce::ui::server::stop();
            server.join();
        }
    }
};
Unit g_unit;
bool g_unit_up = false;

// One start of a program: to its first frame, and for the radio to its tune.
struct StartTimes {
    double first_frame_ms = 0;
    double tuned_ms = 0;
};

class ProgramRun {
public:
    ProgramRun(const char16_t* ce_path, const char16_t* title) : path_(ce_path), title_(title) {}
    ~ProgramRun() { Close(); }

    // Starts the program and waits for its first frame and, with `tail`, its tune.
    std::optional<StartTimes> Start(LogTail* tail, std::string& error) {
        auto fail = [&error](const char* what) {
            error = what;
            return std::nullopt;
        };
        for (auto until = Clock::now() + kLimit; !g_frames.blank;) {
            if (Clock::now() > until) return fail("the screen did not clear");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (tail) tail->skip();
        std::u16string args;
        g_frames.arm();
        const int64_t t0 = now_ns();
        BOOL created;
        {
            ToProgramsLog to_log;
            created = CreateProcessW(path_, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, nullptr, &pi_);
        }
        if (!created) return fail("CreateProcess failed");
        started_ = true;
        int64_t tuned_ns = 0;
        for (auto until = Clock::now() + kLimit;;) {
            if (!hwnd_ && (hwnd_ = FindWindowW(nullptr, title_)))
                PostMessageW(hwnd_, UM_SHOWWINDOW, 1, 0);
            if (tail && !tuned_ns && tail->count("\"op\":\"tuned\"") > 0) tuned_ns = now_ns();
            const bool framed = g_frames.first_ns != 0;
            if (framed && (!tail || tuned_ns)) break;
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0)
                return fail("the program ended during start-up");
            if (Clock::now() > until)
                return fail(framed ? "the tuner was never tuned" : "no frame");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        StartTimes t;
        t.first_frame_ms = ms_between(t0, g_frames.first_ns);
        if (tail) t.tuned_ms = ms_between(t0, tuned_ns);
        return t;
    }

    // Ends the program with WM_CLOSE (killed when it does not end) and waits for its end.
    void Close() {
        if (!started_) return;
        if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        started_ = false;
        hwnd_ = nullptr;
    }

private:
    const char16_t* path_;
    const char16_t* title_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    HWND hwnd_ = nullptr;
};

struct Totals {
    double first_frame_ms = 0;
    double tuned_ms = 0;
    int runs = 0;
};
Totals g_empty, g_radio;
bool g_failed = false;

void RunStarts(benchmark::State& state, const char16_t* ce_path, const char16_t* title, bool tuner,
               Totals& totals) {
    auto skip = [&state](const std::string& why) {
        g_failed = true;
        state.SkipWithError(why.c_str());
    };
    if (!g_unit_up) return skip("the unit did not start");
    LogTail tail(g_unit.devices_log);
    std::string error;
    {
        ProgramRun warm(ce_path, title);
        if (!warm.Start(tuner ? &tail : nullptr, error)) return skip("warm-up: " + error);
    }
    totals = {};
    for (auto _ : state) {
        ProgramRun run(ce_path, title);
        auto t = run.Start(tuner ? &tail : nullptr, error);
        if (!t) {
            skip(error);
            break;
        }
        state.SetIterationTime(t->first_frame_ms / 1000);
        totals.first_frame_ms += t->first_frame_ms;
        totals.tuned_ms += t->tuned_ms;
        ++totals.runs;
    }
    if (totals.runs == 0) return;
    state.counters["first_frame_ms"] = totals.first_frame_ms / totals.runs;
    if (tuner) state.counters["tuned_ms"] = totals.tuned_ms / totals.runs;
}

void BM_EmptyProgramStart(benchmark::State& state) {
    RunStarts(state, kEmptyPath, u"BENCH_EMPTY", false, g_empty);
}

void BM_RadioColdStart(benchmark::State& state) {
    RunStarts(state, kRadioPath, ZAL_RADIO, true, g_radio);
}

BENCHMARK(BM_EmptyProgramStart)
    ->Iterations(kEmptyStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioColdStart)
    ->Iterations(kRadioStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A unit of its own: a fresh file system with the files the launcher installs and the
    // registry's defaults, and a runtime folder that meets no running simulated unit.
    std::string dir = (fs::temp_directory_path() / "hu-bench-radio-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const fs::path root = fs::path(dir) / "root", runtime = fs::path(dir) / "runtime";
    std::error_code ec;
    fs::create_directories(runtime, ec);
    fs::copy(HU_UNIT_FILES, root, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "bench_radio_start: cannot install %s: %s\n", HU_UNIT_FILES,
                     ec.message().c_str());
        return 1;
    }
    setenv("HEADUNIT_ROOT", root.c_str(), 1);
    setenv("HEADUNIT_RUNTIME", runtime.c_str(), 1);
    if (auto r = ce::registry::load_seed(HU_REGISTRY_SEED); !r.ok) {
        std::fprintf(stderr, "bench_radio_start: registry defaults: %s\n", r.error.c_str());
        return 1;
    }
    ce::kernel::register_program(kRadioPath, HU_RADIO_PROGRAM);
    ce::kernel::register_program(kEmptyPath, HU_EMPTY_PROGRAM);

    const fs::path programs_log = fs::path(dir) / "programs.log";
    g_programs_log = open(programs_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    g_unit_up = g_unit.start(runtime);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_unit.stop();

    if (g_programs_log >= 0) close(g_programs_log);
    if (g_empty.runs > 0 && g_radio.runs > 0) {
        const double ref = g_empty.first_frame_ms / g_empty.runs;
        const double frame = g_radio.first_frame_ms / g_radio.runs;
        const double tuned = g_radio.tuned_ms / g_radio.runs;
        std::printf(
            "empty program, start to first frame: %.1f ms\n"
            "radio, start to first frame:         %.1f ms, ratio %.2f\n"
            "radio, start to tuned station:       %.1f ms, ratio %.2f\n",
            ref, frame, frame / ref, tuned, tuned / ref);
    }
    if (g_failed) {
        std::printf("the programs' logs are in %s\n", programs_log.c_str());
        return 1;
    }
    fs::remove_all(dir, ec);
    return 0;
}
