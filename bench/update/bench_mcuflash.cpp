// The flash programmer's write over the pseudo-terminal to the simulated boot loader: the
// milliseconds per 256-byte data frame (MU_STATE_WRITE to MU_STATE_VERIFY over the frames
// written), against the frame's wire time at 153600 baud (260 bytes of 10 bits, ~17 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_main.h"
#include "MicomBootSim.h"
#include "ce/storage.h"
#include "ce/winuser.h"
#include "mcuflash.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A small host window starts the flash programmer against a simulated boot loader and runs a
// message loop until a result arrives. HostProc stamps the write and verify states into globals,
// and BM_FrameWrite divides the span between them by the frames the simulator counted. The prepare
// step writes the image that StartUpdateMicom is given.
constexpr size_t kImage = 0x10000;  // 256 frames
constexpr double kWireMs = 260.0 * 10 / 153600 * 1000;

Clock::time_point g_write, g_verify;
bool g_done = false;

LRESULT HostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The message number is assigned by name at run time, so it is looked up once and compared
    // with if rather than in a switch.
    static UINT update = RegisterWindowMessageW(MICOM_UPDATE_MSG_NAME);
    if (msg == update) {
        if (wp == MU_STATE_WRITE) g_write = Clock::now();
        if (wp == MU_STATE_VERIFY) g_verify = Clock::now();
        // A failure ends the wait as well as a success, or the loop would hang on a failed update.
        if (wp == MU_RESULT_SUCCESS || wp == MU_RESULT_FAIL) {
            g_done = true;
            PostQuitMessage(0);  // the result is sent: wake the loop
        }
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void make_image(const fs::path& root) {
    fs::create_directories(root / "NAND Flash");
    std::vector<char> image(kImage);
    // The factor 7 is odd, so each 256-byte frame holds every byte value once: 3, 10, 17 and so
    // on, wrapping at 256.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(root / "NAND Flash" / "micom.bin", std::ios::binary)
        .write(image.data(), image.size());
}

void BM_FrameWrite(benchmark::State& state) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"BenchFlashHost";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"BenchFlashHost", u"bench flash host", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        unit::sim::MicomBootConfig cfg;
        cfg.chip = 1;
        // The address is inclusive: 0xFFFF for a 0x10000-byte image.
        cfg.last_address = kImage - 1;
        cfg.block_count = 0;
        cfg.blank = true;
        auto sim = unit::sim::MicomBootSim::start(u"COM3:", cfg);
        if (!sim) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        // Reset before the update starts; a value left from the previous iteration would end the
        // loop below at once.
        g_done = false;
        StartUpdateMicom(u"COM3:", u"\\NAND Flash\\micom.bin", 1);
        // A sent message is handled inside GetMessageW without making it return, so g_done alone
        // could not end the wait. The WM_QUIT posted by HostProc makes the call return 0.
        MSG m;
        while (!g_done && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        StopUpdateMicom();
        double ms = std::chrono::duration<double, std::milli>(g_verify - g_write).count();
        int frames = sim->write_frames();
        // The unit is seconds per frame: 4608 ms over 256 frames gives 0.018. With no frames
        // counted the divisor is 1.
        state.SetIterationTime(ms / 1000.0 / (frames ? frames : 1));
        state.counters["frames"] = frames;
    }
    DestroyWindow(hwnd);
}
// With manual time only the value given to SetIterationTime counts, so starting the simulator and
// the programmer stays out of the figure.
BENCHMARK(BM_FrameWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        make_image(run.root());
        return 0;
    };
    auto report = [](bench::Run& run) {
        for (const auto& [name, f] : run.figures())
            std::printf("ms per frame / wire time at 153600 baud (%.1f ms) = %.2f\n", kWireMs,
                        f.time / kWireMs);
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
