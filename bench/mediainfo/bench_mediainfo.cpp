// The readers over the whole corpus in one process (files per second, bytes read per file),
// beside ffprobe and mediainfo over the same files (one process per file, as they are used),
// printed as ratios; then the slowest file and the largest read, against the unit's budget
// of 50 ms and 64 MB per file.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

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

extern "C" char** environ;

// Runs `tool args... path` for every file (no shell) and returns files per second, 0 when
// the tool is missing.
double ToolFilesPerSecond(const std::vector<std::string>& args) {
    const auto& c = Files();
    if (c.paths.empty()) return 0;
    auto t0 = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (const auto& p : c.paths) {
        std::vector<std::string> a = args;
        a.push_back(p.string());
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&quiet);
            return 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            posix_spawn_file_actions_destroy(&quiet);
            return 0;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(c.paths.size()) / s;
}

// The slowest single file and the most bytes one file made the readers read.
struct Worst {
    double ms = 0;
    uint64_t bytes = 0;
    std::string slowest, largest;
};
Worst WorstFile() {
    Worst w;
    for (const auto& p : Files().paths) {
        auto t0 = std::chrono::steady_clock::now();
        auto src = mediainfo::OpenHostFile(p.string());
        if (!src) continue;
        mediainfo::MediaFile file(*src);
        CMediaInfo info;
        info.Parse(file);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        if (ms > w.ms) w.ms = ms, w.slowest = p.filename().string();
        if (file.bytes_read() > w.bytes) w.bytes = file.bytes_read(), w.largest = p.filename();
    }
    return w;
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
    double ours = ReaderFilesPerSecond();
    double ffprobe = ToolFilesPerSecond({"ffprobe", "-v", "error", "-show_format", "-show_streams"});
    double mediainfo_tool = ToolFilesPerSecond({"mediainfo"});
    uint64_t total = 0;
    for (const auto& b : Files().bytes) total += b.size();
    std::printf(
        "corpus: %zu files, %.1f KB average\n", Files().paths.size(),
        Files().paths.empty() ? 0.0 : double(total) / 1024.0 / double(Files().paths.size()));
    std::printf("readers %.0f files/s\n", ours);
    if (ffprobe > 0) std::printf("ffprobe %.1f files/s: ratio %.1fx\n", ffprobe, ours / ffprobe);
    else std::printf("ffprobe not installed: no ratio\n");
    if (mediainfo_tool > 0)
        std::printf("mediainfo %.1f files/s: ratio %.1fx\n", mediainfo_tool, ours / mediainfo_tool);
    else std::printf("mediainfo not installed: no ratio (apt-get install mediainfo)\n");
    Worst w = WorstFile();
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("slowest file %.2f ms (%s), largest read %.1f KB (%s), peak memory %.1f MB; "
                "budget 50 ms and 64 MB per file: %s\n",
                w.ms, w.slowest.c_str(), double(w.bytes) / 1024.0, w.largest.c_str(),
                double(ru.ru_maxrss) / 1024.0,
                w.ms <= 50.0 && w.bytes <= 64u * 1024 * 1024 ? "within" : "EXCEEDED");
    return 0;
}
