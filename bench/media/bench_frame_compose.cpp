// Composing a video frame into the screen (a 320 x 240 picture scaled to fill the 800 x 480
// video rectangle where the windows paint the key colour) against copying the same screen
// with memcpy. Prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_main.h"
#include "ce/video_plane.h"

namespace {

constexpr int kW = 800, kH = 480;
constexpr uint32_t kKey = 0x100010;

void BM_ComposeFrame(benchmark::State& state) {
    std::vector<uint32_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    std::vector<uint32_t> windows(kW * kH, kKey), screen(kW * kH);
    // A control strip at the bottom is the window's own.
    for (int y = 400; y < kH; ++y)
        for (int x = 0; x < kW; ++x) windows[size_t(y) * kW + x] = 0x303030;
    for (auto _ : state) {
        std::memcpy(screen.data(), windows.data(), screen.size() * 4);  // the windows' pass
        ce::ui::video::compose(screen.data(), kW, RECT{0, 0, kW, kH}, RECT{0, 0, kW, kH}, kKey,
                               ce::ui::video::Pixels{frame.data(), 320, 240},
                               ce::ui::video::Pixels{}, POINT{});
        benchmark::DoNotOptimize(screen.data());
    }
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint32_t> windows(kW * kH, kKey), screen(kW * kH);
    for (auto _ : state) {
        std::memcpy(screen.data(), windows.data(), screen.size() * 4);
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("ComposeFrame", BM_ComposeFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Memcpy", BM_Memcpy)->Unit(benchmark::kMicrosecond);
    auto report = [](bench::Run& run) {
        if (double r = run.ratio("ComposeFrame"); r > 0)
            std::printf("\nComposing a video frame, ratio to memcpy of the screen: %.2fx\n", r);
        return 0;
    };
    return bench::bench_main(argc, argv, {.peer = "Memcpy", .report = report});
}
