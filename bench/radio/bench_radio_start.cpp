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
#include "program_start.h"
#include "system/UnitProtocol.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace benchstart;

constexpr const char16_t* kRadioPath = u"\\ZAL\\System\\Radio.exe";
// The radio's starts take a third of a second each.
constexpr int kRadioStarts = 5;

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

Totals g_empty, g_radio;

// The tuner's log is followed for the radio's starts only.
void RunStarts(benchmark::State& state, const char16_t* ce_path, const char16_t* title, bool tuner,
               Totals& totals) {
    LogTail tail(g_unit.devices_log);
    run_starts(state, g_unit_up ? "" : "the unit did not start", ce_path, title, WM_CLOSE,
               tuner ? &tail : nullptr, totals);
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

    const fs::path programs_log = open_programs_log(dir);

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
