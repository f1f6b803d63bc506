// Costs of the kit's screen work on the demonstration screen, each against memcpy of one
// 800 x 480 XRGB frame: a full paint through the back buffer, a selection step inside
// the page (two rows), a page scroll (the whole list) and one text field.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "DemoScreen.h"
#include "ce/runtime.h"
#include "ce/winuser.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kFrame = 800 * 480;

CDemoScreen& Demo() {
    static CDemoScreen demo;
    static const bool made = [] {
        namespace fs = std::filesystem;
        fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0" / "skinkit";
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        fs::copy(fs::path(HU_SKIN_IMG_ROOT) / "skinkit", to,
                 fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
        bool ok = demo.Create(0);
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
    for (auto _ : state) w.SetText(0, k++ % 2 ? u"Skin kit" : u"Набор скинов");
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FullPaint);
BENCHMARK(BM_SelectInsidePage);
BENCHMARK(BM_PageScroll);
BENCHMARK(BM_SetText);

}  // namespace

int main(int argc, char** argv) {
    // A unit of its own, so the bench never touches a real one.
    std::string unit = "/tmp/hu-bench-skinkit-" + std::to_string(getpid());
    setenv("HEADUNIT_ROOT", (unit + "/root").c_str(), 1);
    setenv("HEADUNIT_RUNTIME", (unit + "/runtime").c_str(), 1);
    setenv("HEADUNIT_DISPLAY", "headless", 1);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ref = reporter.times.find("BM_Memcpy");
    if (ref != reporter.times.end() && ref->second > 0) {
        std::printf("\nratios against memcpy of one 800 x 480 XRGB frame (%.1f us):\n",
                    ref->second / 1000.0);
        for (const auto& [name, t] : reporter.times) {
            if (name != "BM_Memcpy")
                std::printf("  %-24s %8.2f x\n", name.c_str(), t / ref->second);
        }
    }
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(unit, ec);
    return 0;
}
