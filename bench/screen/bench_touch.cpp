// Touch to pixels: a touch given to the window server as its display gives one, routed to a
// program in another process whose button redraws itself in another colour when pressed,
// until the composed frame of the display holds the new colour. Reported as p50 and p99
// against one frame of a 60 Hz screen (16.7 ms): a ratio under 1 is a press seen within the
// frame it was made in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ce/gdi.h"
#include "ce/headless_display.h"
#include "ce/ui_server.h"
#include "ce/winuser.h"
#include "peer_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using ce::ui::server::Screen;

constexpr double kFrameMs = 1000.0 / 60;
constexpr RECT kButton{300, 190, 500, 290};
// A pixel of the button clear of its caption: where the new colour is looked for.
constexpr int kProbeX = kButton.left + 4, kProbeY = kButton.top + 4;
constexpr COLORREF kColours[2] = {RGB(40, 60, 120), RGB(200, 120, 30)};

uint32_t xrgb(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The button's program: each press swaps its colour and repaints it, caption and all.
LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    static int shown = 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
            shown ^= 1;
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT all{};
            GetClientRect(h, &all);
            HBRUSH b = CreateSolidBrush(kColours[shown]);
            FillRect(dc, &all, b);
            DeleteObject(b);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0xF0, 0xF0, 0xF0));
            DrawTextW(dc, u"Seek", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_CLOSE:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

int run_button_peer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = button_proc;
    wc.lpszClassName = u"BenchButton";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"BenchButton", nullptr, WS_POPUP | WS_VISIBLE, kButton.left,
                             kButton.top, kButton.right - kButton.left,
                             kButton.bottom - kButton.top, nullptr, nullptr, nullptr, nullptr);
    if (!h) return 1;
    SetWindowTextW(h, u"BENCH_BUTTON");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

// The window server of this process, composing into a headless display; each composed
// frame's probe pixel is compared with the colour awaited.
struct Unit {
    ce::ui::display::HeadlessDisplay display;
    std::thread server;
    std::atomic<uint32_t> awaited{0xFFFFFFFFu};
    std::atomic<int64_t> seen_ns{0};

    bool start() {
        int fd = ce::ui::server::claim_socket(nullptr);
        if (fd < 0) return false;
        ce::ui::server::Options o;
        o.update = [this](const RECT& r, const ce::ui::server::Options::Compose& compose) {
            display.update(r, [&](Screen& s) {
                compose(s);
                uint32_t p = s.pixels[size_t(kProbeY) * Screen::kWidth + kProbeX] & 0xFFFFFF;
                if (p == awaited.load() && seen_ns.load() == 0)
                    seen_ns = Clock::now().time_since_epoch().count();
            });
        };
        server = std::thread([fd, o] { ce::ui::server::run(fd, o); });
        return true;
    }
    void stop() {
        if (!server.joinable()) return;
        ce::ui::server::stop();
        server.join();
    }
    // Waits until a frame held the watched colour at the probe; the time it was composed, or 0.
    int64_t wait_seen(int limit_ms) {
        auto until = Clock::now() + std::chrono::milliseconds(limit_ms);
        while (seen_ns.load() == 0 && Clock::now() < until) display.wait_frame(display.frames(), 1);
        return seen_ns.load();
    }
    // From now on, the first composed frame with `colour` at the probe is stamped.
    void watch(uint32_t colour) {
        seen_ns = 0;
        awaited = colour;
    }
};
Unit g_unit;
std::vector<double> g_samples_ms;

void BM_TouchToPixels(benchmark::State& state) {
    static bool started = g_unit.start();
    if (!started) return state.SkipWithError("the window server did not start");
    int shown = 0;
    // Watched before the peer starts: its first paint may be composed before its window is
    // found, and no frame shows that colour again.
    g_unit.watch(xrgb(kColours[shown]));
    benchunit::Peer peer = benchunit::start_peer("--button-peer", u"BENCH_BUTTON");
    if (!peer.window) return state.SkipWithError("the button's window did not appear");
    if (!g_unit.wait_seen(10000)) {
        benchunit::close_peer(peer);
        return state.SkipWithError("the button was never shown");
    }
    const int x = (kButton.left + kButton.right) / 2, y = (kButton.top + kButton.bottom) / 2;
    for (auto _ : state) {
        shown ^= 1;
        g_unit.watch(xrgb(kColours[shown]));
        int64_t t0 = Clock::now().time_since_epoch().count();
        ce::ui::server::input_touch(ce::ui::control::Touch::Down, x, y);
        int64_t t1 = g_unit.wait_seen(10000);
        ce::ui::server::input_touch(ce::ui::control::Touch::Up, x, y);
        if (!t1) {
            state.SkipWithError("the new colour never reached the screen");
            break;
        }
        double ms = std::chrono::duration<double, std::milli>(Clock::duration(t1 - t0)).count();
        g_samples_ms.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    benchunit::close_peer(peer);
}

BENCHMARK(BM_TouchToPixels)->UseManualTime()->Iterations(2000);

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--button-peer") return run_button_peer();
    auto report = [](bench::Run&) {
        g_unit.stop();
        if (!g_samples_ms.empty()) {
            double p50 = percentile(g_samples_ms, 0.50), p99 = percentile(g_samples_ms, 0.99);
            std::printf(
                "touch to pixels over %zu presses: p50 %.3f ms, p99 %.3f ms; against one 60 Hz "
                "frame (%.1f ms): p50 ratio %.3f, p99 ratio %.3f\n",
                g_samples_ms.size(), p50, p99, kFrameMs, p50 / kFrameMs, p99 / kFrameMs);
        }
        return 0;
    };
    return bench::bench_main(argc, argv, {.report = report});
}
