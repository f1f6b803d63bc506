// Costs of the kit's screen work on the demonstration screen, each against memcpy of one
// 800 x 480 XRGB frame: a full paint through the back buffer, a selection step inside
// the page (two rows), a page scroll (the whole list) and one text field.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_main.h"
#include "DemoScreen.h"
#include "ce/runtime.h"
#include "ce/winuser.h"

namespace {

// One demonstration window, made by Demo() on first use, serves the four kit benchmarks, and a
// plain memcpy serves as the peer their times are divided by. The window keeps its state between
// benchmarks, so list position, selection and text carry over from one to the next. main hands
// bench_main a step that selects the headless display and a report that prints the ratios.
constexpr size_t kFrame = 800 * 480;

CDemoScreen& Demo() {
    static CDemoScreen demo;
    // The static initialiser runs once, so the skin folder is copied and the window created on the
    // first call only.
    static const bool made = [] {
        namespace fs = std::filesystem;
        fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0" / "skinkit";
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        fs::copy(fs::path(HU_SKIN_IMG_ROOT) / "skinkit", to,
                 fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
        bool ok = demo.Create(0);
        // Messages queued during creation are dispatched here, so that their handling does not
        // fall into a measured iteration.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        return ok;
    }();
    (void)made;
    return demo;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint32_t> a(kFrame, 0x123456), b(kFrame);
    for (auto _ : state) {
        // 384000 pixels of 4 bytes make 1536000 bytes per copy.
        std::memcpy(b.data(), a.data(), kFrame * 4);
        benchmark::DoNotOptimize(b.data());
    }
}

void BM_FullPaint(benchmark::State& state) {
    CBrowserWnd& w = Demo().Screen();
    for (auto _ : state) w.OnPaint();
}

void BM_SelectInsidePage(benchmark::State& state) {
    CBrowserWnd& w = Demo().Screen();
    w.List_SetTopIndex(0);
    int k = 0;
    // k starts at 0, so the selection goes 4, 3, 4 and so on: each step after the first leaves one
    // row and enters its neighbour.
    for (auto _ : state) w.List_SetCurSel(k++ % 2 ? 3 : 4);
}

void BM_PageScroll(benchmark::State& state) {
    CBrowserWnd& w = Demo().Screen();
    int k = 0;
    for (auto _ : state) w.List_SetTopIndex(k++ % 2 ? 0 : 8);
}

void BM_SetText(benchmark::State& state) {
    CBrowserWnd& w = Demo().Screen();
    int k = 0;
    // Two texts alternate, so that no call repeats the text set just before it.
    for (auto _ : state) w.SetText(0, k++ % 2 ? u"Skin kit" : u"Набор скинов");
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FullPaint);
BENCHMARK(BM_SelectInsidePage);
BENCHMARK(BM_PageScroll);
BENCHMARK(BM_SetText);

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run&) {
        // The last argument, 1, replaces a value already in the environment.
        setenv("HEADUNIT_DISPLAY", "headless", 1);
        return 0;
    };
    auto report = [](bench::Run& run) {
        run.print_against(
            bench::format("\nratios against memcpy of one 800 x 480 XRGB frame (%.1f us):\n",
                          run.time(run.peer()) / 1000.0),
            "  %-24s %8.2f x\n");
        return 0;
    };
    return bench::bench_main(argc, argv,
                             {.peer = "BM_Memcpy", .prepare = prepare, .report = report});
}
