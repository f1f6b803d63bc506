// The updater's job on a 200 MB tree: its copy and verification (with the flushes that put
// the new tree on the medium) against `cp -r` and against `cp -r` plus `sync`, and its
// verification alone against `rhash --crc32 -r`. Prints the ratios to the peers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_main.h"
#include "UpdateJob.h"

namespace {

namespace fs = std::filesystem;

// make_unit builds the source tree, its CRC list and the job file under the run's root, and the
// benchmarks reach them through these globals. Order matters: BM_JobVerify and BM_RhashCrc32 read
// the tree that BM_JobCopyAndVerify leaves in g_dest, so they need it to have run first. The
// report pairs each job figure with its peer by name.
fs::path g_root, g_source, g_dest, g_peer;

// 50 files of 4 MB in five folders, with the job file and the CRC list.
int make_unit(bench::Run& run) {
    g_root = run.root();
    const fs::path app = g_root / "SDMMC Card" / "RareziVed" / "APP";
    g_source = app / "Bench";
    g_dest = g_root / "ZAL" / "Bench";
    g_peer = g_root / "peer";
    fs::create_directories(g_root / "ZAL");
    std::string list, block(4 << 20, '\0');
    for (int i = 0; i < 50; ++i) {
        // The file number shifts the pattern, so no two files have the same content.
        for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((k * 31 + i) >> 3);
        std::string name = "d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin";
        fs::create_directories((g_source / name).parent_path());
        std::ofstream(g_source / name, std::ios::binary) << block;
        char line[64];
        // The CRC is written as eight hexadecimal digits after a colon, one CRLF line per file.
        std::snprintf(line, sizeof line, ":%08lX\r\n",
                      crc32(0, reinterpret_cast<const Bytef*>(block.data()), block.size()));
        // Index 2 is the slash after a two-character folder name, so d2/f7.bin is listed as
        // d2\f7.bin. This comes after the host file is written, which needs the forward slash, and
        // it holds only while the folder number has one digit.
        name[2] = '\\';
        list += name + line;
    }
    std::ofstream(app / "Bench.crc", std::ios::binary) << list;
    std::ofstream(app / "Upgrade.ini")
        << "[Destination]\ndst1=\\ZAL\\Bench\n[Source]\nsrc1=Bench\n";
    return 0;
}

void run(const std::string& command) {
    // A failed command stops the whole program, as its time would say nothing about the peer.
    if (std::system(command.c_str()) != 0) std::abort();
}

void BM_JobCopyAndVerify(benchmark::State& state) {
    CQuietUpdateScreen screen;
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the clock stopped, so each iteration copies the full tree to an empty
        // place.
        fs::remove_all(g_dest);
        state.ResumeTiming();
        T_UPDATE_JOB job{};
        job.screen = &screen;
        UpdateProc(job);
        if (!job.success) state.SkipWithError("the job failed");
    }
}

void BM_CpR(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // If the target were still there, cp -r would put the source inside it as peer/Bench
        // instead of making it anew.
        fs::remove_all(g_peer);
        state.ResumeTiming();
        run("cp -r '" + g_source.string() + "' '" + g_peer.string() + "'");
    }
}

void BM_CpRSync(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(g_peer);
        // Flushes what earlier work left unwritten, so that the timed sync pays only for this
        // copy.
        run("sync");
        state.ResumeTiming();
        run("cp -r '" + g_source.string() + "' '" + g_peer.string() + "' && sync");
    }
}

void BM_JobVerify(benchmark::State& state) {
    CQuietUpdateScreen screen;
    // The check is called without UpdateProc here, so the fields are filled by hand: the screen,
    // no log file, and the 50 files make_unit wrote.
    T_UPDATE_JOB job{};
    job.screen = &screen;
    job.log = INVALID_HANDLE_VALUE;
    job.sourceFiles = 50;
    for (auto _ : state) {
        // The same job object serves each iteration, so its count must start again from zero.
        job.checkedEntries = 0;
        int failures =
            UpdateCheckCrcFile(job, u"\\SDMMC Card\\RareziVed\\APP\\Bench.crc", u"\\ZAL\\Bench");
        if (failures) state.SkipWithError("the verification failed");
    }
}

void BM_RhashCrc32(benchmark::State& state) {
    for (auto _ : state) run("rhash --crc32 -r '" + g_dest.string() + "' > /dev/null");
}

BENCHMARK(BM_JobCopyAndVerify)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpR)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpRSync)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JobVerify)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RhashCrc32)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        auto ratio = [&](const char* a, const char* b) {
            if (double r = run.ratio(a, b); r > 0) std::printf("%-22s / %-16s = %.2f\n", a, b, r);
        };
        // Iterations(n) becomes part of a benchmark's name, so these strings must change together
        // with the registrations above. A ratio that is not positive prints nothing.
        ratio("BM_JobCopyAndVerify/iterations:3", "BM_CpR/iterations:3");
        ratio("BM_JobCopyAndVerify/iterations:3", "BM_CpRSync/iterations:3");
        ratio("BM_JobVerify/iterations:5", "BM_RhashCrc32/iterations:5");
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = make_unit, .report = report});
}
