// Compose-and-present of a full-screen change against the floor under it: one memcpy of the
// same 800 x 480 frame. A change travels as it does in the unit: a window's damage reaches
// the window server, which recomposes what changed into the display's own frame (headless
// here, which keeps it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ce/headless_display.h"
#include "ce/ui_server.h"
#include "ce/window_surface.h"
#include "ce/winuser.h"

namespace {

using ce::ui::server::Screen;

double g_memcpy_rate = 0;
double g_compose_rate = 0;

double rate(benchmark::IterationCount n, std::chrono::steady_clock::time_point t0) {
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    return s.count() > 0 ? static_cast<double>(n) / s.count() : 0;
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint32_t> a(Screen::kWidth * Screen::kHeight, 0x123456), b(a.size());
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    g_memcpy_rate = rate(state.iterations(), t0);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The window server of this process with its headless display and two full-screen windows,
// made once: the process's one connection lives as long as the server it first met.
struct Unit {
    ce::ui::display::HeadlessDisplay display;
    std::thread server;
    HWND back = nullptr;
    HWND front = nullptr;
    bool start() {
        int fd = ce::ui::server::claim_socket(nullptr);
        if (fd < 0) return false;
        ce::ui::server::Options o;
        o.update = [this](const RECT& r, const ce::ui::server::Options::Compose& compose) {
            display.update(r, compose);
        };
        server = std::thread([fd, o] { ce::ui::server::run(fd, o); });
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"Bench";
        RegisterClassW(&wc);
        // Two full-screen windows, so every change composes both.
        back = CreateWindowExW(0, u"Bench", u"BACK", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr,
                               nullptr, nullptr, nullptr);
        front = CreateWindowExW(0, u"Bench", u"FRONT", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                nullptr, nullptr, nullptr, nullptr);
        return back && front;
    }
    void stop() {
        if (!server.joinable()) return;
        DestroyWindow(front);
        DestroyWindow(back);
        ce::ui::server::stop();
        server.join();
    }
};
Unit g_unit;

void BM_ComposeAndPresentFullScreen(benchmark::State& state) {
    static bool started = g_unit.start();
    if (!started) return state.SkipWithError("the window server did not start");
    auto px = ce::ui::window_pixels(g_unit.front);
    RECT all{0, 0, Screen::kWidth, Screen::kHeight};
    uint32_t colour = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint64_t seen = g_unit.display.frames();
        px.pixels[0] = ++colour;
        ce::ui::pixels_changed(g_unit.front, all);
        if (!g_unit.display.wait_frame(seen, 10000)) {
            state.SkipWithError("no frame");
            break;
        }
    }
    g_compose_rate = rate(state.iterations(), t0);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MemcpyFrame)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ComposeAndPresentFullScreen)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run&) {
        g_unit.stop();
        if (g_memcpy_rate > 0 && g_compose_rate > 0)
            std::printf(
                "full-screen compose-and-present: %.0f frames/s, memcpy of the frame: "
                "%.0f/s, ratio %.3f (a frame takes %.2f x the memcpy's time)\n",
                g_compose_rate, g_memcpy_rate, g_compose_rate / g_memcpy_rate,
                g_memcpy_rate / g_compose_rate);
        return 0;
    };
    return bench::bench_main(argc, argv, {.report = report});
}
