// The readers over the whole corpus in one process (files per second, bytes read per file),
// beside ffprobe over the same files, printed as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"

namespace fs = std::filesystem;

namespace {

struct Corpus {
    std::vector<fs::path> paths;
    std::vector<std::vector<uint8_t>> bytes;
};

const Corpus& Files() {
    static Corpus c = [] {
        Corpus out;
        const char* env = std::getenv("MEDIAINFO_CORPUS");
        fs::path dir = env ? env : MEDIAINFO_CORPUS_DEFAULT;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
            std::ifstream in(e.path(), std::ios::binary);
            out.paths.push_back(e.path());
            out.bytes.emplace_back(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return c;
}

void ParseAll(benchmark::State& state, bool fromDisk) {
    const auto& c = Files();
    if (c.paths.empty()) {
        state.SkipWithError("no corpus: build the mediainfo_corpus target");
        return;
    }
    mediainfo::SetDebugOutput(false);
    uint64_t read = 0, files = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < c.paths.size(); ++i) {
            std::unique_ptr<mediainfo::MediaSource> src;
            if (fromDisk)
                src = mediainfo::OpenHostFile(c.paths[i].string());
            else
                src =
                    std::make_unique<mediainfo::MemorySource>(std::span<const uint8_t>(c.bytes[i]));
            if (!src) continue;
            mediainfo::MediaFile file(*src);
            CMediaInfo info;
            info.Parse(file);
            benchmark::DoNotOptimize(info.m_info.format);
            read += file.bytes_read();
            ++files;
        }
    }
    state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
    state.counters["bytes_read/file"] = double(read) / double(files ? files : 1);
}

void BM_ReadersFromMemory(benchmark::State& state) {
    ParseAll(state, false);
}
void BM_ReadersFromDisk(benchmark::State& state) {
    ParseAll(state, true);
}
BENCHMARK(BM_ReadersFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadersFromDisk)->Unit(benchmark::kMillisecond);

// ffprobe, one process per file as it is used, over the same files.
double FfprobeFilesPerSecond() {
    const auto& c = Files();
    if (c.paths.empty() || std::system("command -v ffprobe >/dev/null 2>&1") != 0) return 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : c.paths) {
        std::string cmd =
            "ffprobe -v error -show_format -show_streams '" + p.string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) < 0) return 0;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(c.paths.size()) / s;
}

double ReaderFilesPerSecond() {
    const auto& c = Files();
    auto t0 = std::chrono::steady_clock::now();
    int rounds = 0;
    do {
        for (const auto& p : c.paths) {
            auto src = mediainfo::OpenHostFile(p.string());
            if (!src) continue;
            mediainfo::MediaFile file(*src);
            CMediaInfo info;
            info.Parse(file);
        }
        ++rounds;
    } while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(c.paths.size()) * rounds / s;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    mediainfo::SetDebugOutput(false);
    double ours = ReaderFilesPerSecond(), ref = FfprobeFilesPerSecond();
    uint64_t total = 0;
    for (const auto& b : Files().bytes) total += b.size();
    std::printf(
        "corpus: %zu files, %.1f KB average\n", Files().paths.size(),
        Files().paths.empty() ? 0.0 : double(total) / 1024.0 / double(Files().paths.size()));
    if (ref > 0) {
        std::printf("readers %.0f files/s, ffprobe %.1f files/s: ratio %.1fx\n", ours, ref,
                    ours / ref);
    } else {
        std::printf("readers %.0f files/s; ffprobe not available for the ratio\n", ours);
    }
    return 0;
}
