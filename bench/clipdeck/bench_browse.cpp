// The storage browser on big sticks: listing a folder of 10,000 files against `ls -f` of the
// same folder, and the first-file search of auto-play over a tree of 5,000 folders and
// 40,000 files (the only MP3 in the last folder) against `find -iname '*.mp3' -print -quit`.
// The peers are whole processes, as a shell would run them. The trees are left to settle
// first, as on a stick plugged in. Prints the ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench_main.h"
#include "FolderList.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;

// The sticks in the unit's file system.
int make_unit(bench::Run& run) {
    g_root = run.root();
    const fs::path big = g_root / "MUL_USB" / "big";
    fs::create_directories(big);
    for (int i = 0; i < 10000; ++i)
        std::ofstream(big / ("track" + std::to_string(i) + (i % 2 ? ".mp3" : ".txt")));
    const fs::path tree = g_root / "MUL_USB2";
    for (int d = 0; d < 5000; ++d) {
        const fs::path folder = tree / ("d" + std::to_string(d / 100)) / ("f" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 8; ++f)
            std::ofstream(folder /
                          ("x" + std::to_string(f) + (d == 4999 && f == 7 ? ".mp3" : ".dat")));
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    return 0;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

void BM_LsF(benchmark::State& state) {
    const std::string cmd = "ls -f '" + (g_root / "MUL_USB" / "big").string() + "' >/dev/null";
    for (auto _ : state) run(cmd);
}

void BM_ListFolder(benchmark::State& state) {
    for (auto _ : state) {
        T_FOLDER_LISTING l = ListFolder(u"\\MUL_USB\\big", LIST_SOURCE_MUSIC);
        if (l.fileCount != 5000) state.SkipWithError("listing");
        benchmark::DoNotOptimize(l);
    }
}

void BM_FindQuit(benchmark::State& state) {
    const std::string cmd =
        "find '" + (g_root / "MUL_USB2").string() + "' -iname '*.mp3' -print -quit >/dev/null";
    for (auto _ : state) run(cmd);
}

void BM_FindFirstMedia(benchmark::State& state) {
    for (auto _ : state) {
        auto found = FindFirstMedia(u"\\MUL_USB2", LIST_SOURCE_MUSIC);
        if (!found) state.SkipWithError("not found");
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindQuit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFirstMedia)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        if (run.time("BM_LsF") > 0 && run.time("BM_FindQuit") > 0) {
            std::printf("\nListFolder of 10,000 files / ls -f:        %6.2fx\n",
                        run.ratio("BM_ListFolder", "BM_LsF"));
            std::printf("FindFirstMedia over 40,000 files / find:   %6.2fx\n",
                        run.ratio("BM_FindFirstMedia", "BM_FindQuit"));
        }
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = make_unit, .report = report});
}
