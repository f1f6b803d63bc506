// Cold start of the media player to its first painted frame against the floor under it:
// empty-program, a window that paints once, started the same way (program_start.h): through
// the program table with CreateProcess, shown with UM_SHOWWINDOW (1, 0) once its window
// exists, the first frame stamped by the window server's present hook in this process.
//
// The unit around it is a new unit's flash: the skins, the registry's defaults and the
// player's settings file, and no media (the player's start-up check finds none). Each
// program is started once before it is measured, so the host's caches are warm alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "MultimediaConfig.h"
#include "ce/kernel.h"
#include "ce/registry_seed.h"
#include "program_start.h"
#include "system/UnitProtocol.h"

namespace fs = std::filesystem;

namespace {

using namespace benchstart;

constexpr const char16_t* kPlayerPath = u"\\ZAL\\System\\Clipdeck.exe";
constexpr int kPlayerStarts = 5;

std::thread g_server;
bool g_server_up = false;
Totals g_empty, g_player;

void BM_EmptyProgramStart(benchmark::State& state) {
    run_starts(state, g_server_up ? "" : "no window server", kEmptyPath, u"BENCH_EMPTY",
               FirstFrame::kFilled, WM_CLOSE, nullptr, g_empty);
}

void BM_ClipdeckColdStart(benchmark::State& state) {
    run_starts(state, g_server_up ? "" : "no window server", kPlayerPath, ZAL_MULTIMEDIA,
               FirstFrame::kNotBlank, UM_APP_CLOSE_REQ, nullptr, g_player);
}

BENCHMARK(BM_EmptyProgramStart)
    ->Iterations(kEmptyStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipdeckColdStart)
    ->Iterations(kPlayerStarts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

fs::path g_programs_log_file;

// A new unit's flash: the skins, the registry's defaults and the player's settings.
int prepare(bench::Run& run) {
    std::error_code ec;
    fs::create_directories(run.root() / "NAND Flash", ec);
    fs::create_directories(run.root() / "ZAL" / "System", ec);
    fs::copy(HU_SKIN_IMG_ROOT, run.root() / "ZAL" / "System" / "IMG_0", fs::copy_options::recursive,
             ec);
    if (ec) {
        std::fprintf(stderr, "bench_clipdeck_start: cannot install the skins: %s\n",
                     ec.message().c_str());
        return 1;
    }
    setenv("HEADUNIT_AUDIO", "file", 1);
    setenv("HEADUNIT_AUDIO_OUT", "/dev/null", 1);
    if (auto r = ce::registry::load_seed(HU_REGISTRY_SEED); !r.ok) {
        std::fprintf(stderr, "bench_clipdeck_start: registry defaults: %s\n", r.error.c_str());
        return 1;
    }
    if (!SaveMultimediaConfig(T_MULTIMEDIA_CONFIG{})) {
        std::fprintf(stderr, "bench_clipdeck_start: cannot write the player's settings\n");
        return 1;
    }
    ce::kernel::register_program(kPlayerPath, HU_CLIPDECK_PROGRAM);
    ce::kernel::register_program(kEmptyPath, HU_EMPTY_PROGRAM);
    g_programs_log_file = open_programs_log(run.dir());
    g_server_up = start_window_server(g_server);
    return 0;
}

int report(bench::Run& run) {
    stop_window_server(g_server);
    if (g_programs_log >= 0) close(g_programs_log);
    if (g_empty.runs > 0 && g_player.runs > 0) {
        const double ref = g_empty.first_frame_ms / g_empty.runs;
        const double player = g_player.first_frame_ms / g_player.runs;
        std::printf(
            "empty program, start to first frame: %.1f ms\n"
            "clipdeck, start to first frame:      %.1f ms, ratio %.2f\n",
            ref, player, player / ref);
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
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
