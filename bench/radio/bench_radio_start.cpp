// Cold start of the radio program against the floor under it and against its tuner: the peers
// empty-program (bench/) and bench-tuner-program (beside this file), started the same way.
// Every program is started as the unit starts its programs, through the program table with
// CreateProcess, and is shown with UM_SHOWWINDOW (1, 0) as soon as its window exists.
//
//   first frame  this process holds the window server; its present hook stamps the first
//                composed frame after the start in which the screen is no longer blank (black
//                while no window shows), i.e. the moment the program's paint reached the screen
//   tuned        unit-devices hosts the simulated tuner; its JSON-lines log records each tune
//                of the chip ("op":"tuned"). The radio's start-up tunes once, in
//                Tunerlink_SetBand (Tunerlink_Init boots the chip without tuning it); the
//                bench stamps the moment that line appears
//   own share    most of the radio's start is the tuner library's own waits (Tunerlink_Init
//                and Tunerlink_SetBand), kept in the radio's start order. The tuner peer makes
//                the same calls with the same arguments and paints one colour; the radio's
//                first frame less the peer's, in pairs of starts one after the other (the
//                tuner's waits drift with the machine's load), is what the radio adds: its
//                median is set against the 20 ms the radio may add and against the empty
//                program's whole start
//
// Each program is started once before it is measured, so the unit's files exist (the radio
// saves its memory on the first close) and the host's caches are warm alike for all.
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
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/registry_seed.h"
#include "ce/ui_server.h"
#include "ce/winuser.h"
#include "program_start.h"
#include "system/UnitProtocol.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace benchstart;

constexpr const char16_t* kRadioPath = u"\\ZAL\\System\\Radio.exe";
constexpr const char16_t* kTunerPath = u"\\ZAL\\System\\BenchTuner.exe";
// Pairs of a tuner peer's and a radio's start, a third of a second each.
constexpr int kRadioPairs = 15;
// What the radio may add to its tuner's start.
constexpr double kOwnShareTargetMs = 20;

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
        if (!start_window_server(server)) return false;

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
        stop_window_server(server);
    }
};
Unit g_unit;
bool g_unit_up = false;

Totals g_empty, g_radio, g_tuner;
std::vector<double> g_own_ms;  // per pair: the radio's first frame less the tuner peer's

void BM_EmptyProgramStart(benchmark::State& state) {
    run_starts(state, g_unit_up ? "" : "the unit did not start", kEmptyPath, u"BENCH_EMPTY",
               FirstFrame::kFilled, WM_CLOSE, nullptr, g_empty);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration starts the tuner peer, then the radio (the radio's tune followed in the
// tuner's log); the iteration's time is the radio's first frame.
void BM_RadioColdStart(benchmark::State& state) {
    auto skip = [&state](const std::string& why) {
        g_failed = true;
        state.SkipWithError(why.c_str());
    };
    if (!g_unit_up) return skip("the unit did not start");
    LogTail tail(g_unit.devices_log);
    std::string error;
    auto start = [&](const char16_t* path, const char16_t* title, FirstFrame first, LogTail* log) {
        ProgramRun run(path, title, first);
        return run.Start(log, error);
    };
    if (!start(kTunerPath, u"BENCH_TUNER", FirstFrame::kFilled, nullptr))
        return skip("tuner peer warm-up: " + error);
    if (!start(kRadioPath, ZAL_RADIO, FirstFrame::kNotBlank, &tail))
        return skip("radio warm-up: " + error);
    g_radio = g_tuner = {};
    g_own_ms.clear();
    for (auto _ : state) {
        auto peer = start(kTunerPath, u"BENCH_TUNER", FirstFrame::kFilled, nullptr);
        if (!peer) return skip("tuner peer: " + error);
        auto radio = start(kRadioPath, ZAL_RADIO, FirstFrame::kNotBlank, &tail);
        if (!radio) return skip("radio: " + error);
        state.SetIterationTime(radio->first_frame_ms / 1000);
        g_radio.first_frame_ms += radio->first_frame_ms;
        g_radio.tuned_ms += radio->tuned_ms;
        ++g_radio.runs;
        g_tuner.first_frame_ms += peer->first_frame_ms;
        ++g_tuner.runs;
        g_own_ms.push_back(radio->first_frame_ms - peer->first_frame_ms);
    }
    state.counters["first_frame_ms"] = g_radio.first_frame_ms / g_radio.runs;
    state.counters["tuned_ms"] = g_radio.tuned_ms / g_radio.runs;
    state.counters["tuner_peer_ms"] = g_tuner.first_frame_ms / g_tuner.runs;
    state.counters["own_share_ms"] = median(g_own_ms);
}

BENCHMARK(BM_EmptyProgramStart)
    ->Iterations(kEmptyStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioColdStart)
    ->Iterations(kRadioPairs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

fs::path g_programs_log_file;

// A fresh file system with the files the launcher installs and the registry's defaults.
int prepare(bench::Run& run) {
    std::error_code ec;
    fs::copy(HU_UNIT_FILES, run.root(), fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "bench_radio_start: cannot install %s: %s\n", HU_UNIT_FILES,
                     ec.message().c_str());
        return 1;
    }
    if (auto r = ce::registry::load_seed(HU_REGISTRY_SEED); !r.ok) {
        std::fprintf(stderr, "bench_radio_start: registry defaults: %s\n", r.error.c_str());
        return 1;
    }
    ce::kernel::register_program(kRadioPath, HU_RADIO_PROGRAM);
    ce::kernel::register_program(kEmptyPath, HU_EMPTY_PROGRAM);
    ce::kernel::register_program(kTunerPath, HU_TUNER_PROGRAM);
    g_programs_log_file = open_programs_log(run.dir());
    g_unit_up = g_unit.start(run.runtime());
    return 0;
}

int report(bench::Run& run) {
    g_unit.stop();
    if (g_programs_log >= 0) close(g_programs_log);
    if (g_empty.runs > 0 && g_radio.runs > 0) {
        const double ref = g_empty.first_frame_ms / g_empty.runs;
        const double frame = g_radio.first_frame_ms / g_radio.runs;
        const double tuned = g_radio.tuned_ms / g_radio.runs;
        const double peer = g_tuner.first_frame_ms / g_tuner.runs;
        const double own = median(g_own_ms);
        std::printf(
            "empty program, start to first frame:  %.1f ms\n"
            "tuner peer, start to first frame:     %.1f ms\n"
            "radio, start to first frame:          %.1f ms, ratio %.2f\n"
            "radio, start to tuned station:        %.1f ms, ratio %.2f\n"
            "radio's own share (radio less tuner peer, median of %zu pairs): %.1f ms,\n"
            "  ratio %.2f against the %.0f ms target, %.2f against the empty program\n",
            ref, peer, frame, frame / ref, tuned, tuned / ref, g_own_ms.size(), own,
            own / kOwnShareTargetMs, kOwnShareTargetMs, own / ref);
    }
    if (g_failed) {
        std::printf("the programs' logs are in %s\n", g_programs_log_file.c_str());
        run.keep();
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A unit of its own: the files the launcher installs, the registry's defaults, and a
    // runtime folder that meets no running simulated unit.
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
