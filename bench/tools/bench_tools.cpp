// The factory tools' costs, each as a ratio against a peer measured in the same run:
//  - voiceprobe's handling of one 16 KiB buffer (its left and right levels) against the
//    buffer's own length (about 93 ms of 44.1 kHz stereo) and against
//    `sox -t raw ... -n remix 1 stat` on the same PCM (a process of its own; skipped without
//    sox), whose "Mean norm" x 16384 is the left level, printed beside ours;
//  - ramprobe's CPU load (GetIdleTime and GetTickCount over 2 s) against vmstat's
//    100 - id - wa over the same 2 s. BENCH_BURN=N burns N cores meanwhile (by hand, 0 to
//    the machine's count).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioCtrl.h"
#include "bench_main.h"
#include "CpuLoad.h"
#include "ce/clock.h"
#include "ce/memory.h"

namespace {

namespace fs = std::filesystem;

constexpr double kBufferMs = 1000.0 * TCAudioCtrlAPI::kBufferBytes / 4 / 44100;
double g_levels_ms = 0, g_sox_ms = 0;
DWORD g_left = 0;
double g_sox_left = -1;

// A 1 kHz sine of amplitude 10000 on the left, silence on the right.
std::vector<char> Pcm() {
    std::vector<char> pcm(TCAudioCtrlAPI::kBufferBytes);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (size_t i = 0; i < pcm.size() / 4; ++i) {
        s[2 * i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
        s[2 * i + 1] = 0;
    }
    return pcm;
}

void BM_VoiceprobeBuffer(benchmark::State& state) {
    const std::vector<char> pcm = Pcm();
    DWORD left = 0, right = 0;
    for (auto _ : state) {
        TCAudioCtrlAPI::Levels(pcm.data(), static_cast<DWORD>(pcm.size()), &left, &right);
        benchmark::DoNotOptimize(left);
    }
    g_left = left;
}
BENCHMARK(BM_VoiceprobeBuffer)->Unit(benchmark::kMicrosecond);

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

void BM_SoxStat(benchmark::State& state) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) return state.SkipWithError("no sox");
    const fs::path raw = fs::temp_directory_path() / ("hu-bench-pcm-" + std::to_string(getpid()));
    const std::vector<char> pcm = Pcm();
    std::ofstream(raw, std::ios::binary)
        .write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
    const std::string cmd =
        "sox -t raw -r 44100 -e signed -b 16 -c 2 '" + raw.string() + "' -n remix 1 stat 2>&1";
    std::string out;
    for (auto _ : state) out = Run(cmd);
    size_t at = out.find("Mean    norm:");
    if (at != std::string::npos) g_sox_left = std::atof(out.c_str() + at + 13) * 16384;
    fs::remove(raw);
}
BENCHMARK(BM_SoxStat)->Unit(benchmark::kMillisecond)->Iterations(20);

double g_ramprobe = -1, g_vmstat = -1;

void BM_RamprobeAgainstVmstat(benchmark::State& state) {
    const char* burn_env = std::getenv("BENCH_BURN");
    const int burn = burn_env ? std::atoi(burn_env) : 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> burners;
    for (int i = 0; i < burn; ++i)
        burners.emplace_back([&] {
            volatile unsigned long x = 0;
            while (!stop) x = x + 1;
        });
    for (auto _ : state) {
        std::string vm;
        std::thread vmstat([&] { vm = Run("vmstat 2 2"); });
        DWORD t1 = GetTickCount(), i1 = GetIdleTime();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        DWORD t2 = GetTickCount(), i2 = GetIdleTime();
        vmstat.join();
        CCpuLoadMeter meter;
        g_ramprobe = meter.Measure(t1, i1, t2, i2);
        // The last line: the 2 s just measured; columns "us sy id wa st" near its end.
        std::istringstream lines(vm);
        std::string line, last;
        while (std::getline(lines, line))
            if (!line.empty()) last = line;
        std::istringstream cols(last);
        std::vector<double> v;
        for (double d; cols >> d;) v.push_back(d);
        if (v.size() >= 17) g_vmstat = 100 - v[14] - v[15];
    }
    stop = true;
    for (auto& t : burners) t.join();
    state.counters["ramprobe"] = g_ramprobe;
    state.counters["vmstat"] = g_vmstat;
}
BENCHMARK(BM_RamprobeAgainstVmstat)->Iterations(1)->Unit(benchmark::kMillisecond);

int report(bench::Run& run) {
    for (const auto& [name, f] : run.figures()) {
        if (name.starts_with("BM_VoiceprobeBuffer")) g_levels_ms = f.time / 1000;
        if (name.starts_with("BM_SoxStat")) g_sox_ms = f.time;
    }
    std::printf("voiceprobe per buffer / the buffer's %.1f ms = %.6f\n", kBufferMs,
                g_levels_ms / kBufferMs);
    if (g_sox_ms > 0)
        std::printf("voiceprobe per buffer / sox stat on it = %.6f (left level %lu, sox %.0f)\n",
                    g_levels_ms / g_sox_ms, static_cast<unsigned long>(g_left), g_sox_left);
    if (g_vmstat >= 0)
        std::printf("ramprobe load %.0f%% / vmstat 100-id-wa %.0f%% = %.2f\n", g_ramprobe, g_vmstat,
                    g_vmstat > 0 ? g_ramprobe / g_vmstat : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::bench_main(argc, argv, {.report = report});
}
