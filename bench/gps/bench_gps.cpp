// The GPS tools' costs, each as a ratio against a peer measured in the same run:
//  - the player's WM_COPYDATA round trip to the navigation stand-in (p50, p99) against a
//    bare cross-process SendMessage to the same window, and against the player's fastest
//    period (10 ms);
//  - both decoders' bytes a second (the player's CNmeaReader, the receiver test's
//    CNmeaDecoder) on the recorded logs against gpsd's `gpsdecode` on the same bytes
//    (Debian gpsd-clients, installed by hand; skipped when absent);
//  - the receiver test's CPU time (the whole process: reader, decoder and the simulated
//    receiver) per second of 115200-baud input against that second of wire time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "GpsLog.h"
#include "run_quiet.h"
#include "Playback.h"
#include "GpsReceiverSim.h"
#include "NmeaDecode.h"
#include "NmeaPort.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/serial.h"
#include "ce/winuser.h"
#include "system/GpsRecords.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Samples in one batch. With 2000 of them, 19 lie above the 99th percentile, so one stall cannot
// set that figure.
constexpr int kRoundTrips = 2000;
// In microseconds, the unit of the samples, so report() divides without converting: a p50 of 50 us
// prints as 0.0050.
constexpr double kPlayerPeriodUs = 10000;

struct Percentiles {
    double p50 = 0, p99 = 0;
};
// Results outlive the benchmarks here so that report() can combine them. Zero stands for not
// measured, as after a skipped benchmark, and report() tests for it before it divides.
Percentiles g_copydata, g_bare;
double g_reader_bps = 0, g_decoder_bps = 0, g_gpsdecode_bps = 0;
double g_cpu_per_wire = 0;

// Takes the samples by value because sorting reorders them, and needs at least one. Ranks come
// from integer division without interpolation: 2000 samples give the sorted entries 1000 and 1980.
Percentiles of(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

HWND navigation() {
    // The static runs the launch once, on the first call, and both message benchmarks then share
    // that process. A failed start is kept too: later calls return the same null window without
    // another try.
    static HWND nav = [] {
        ce::kernel::register_program(u"\\NAND Disk\\Trailsync.exe", NAVIGATION_EXE);
        PROCESS_INFORMATION pi{};
        // A named string rather than a literal, because CreateProcessW takes a writable command
        // line.
        std::u16string args = u"--log /dev/null";
        if (!CreateProcessW(u"\\NAND Disk\\Trailsync.exe", args.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, nullptr, &pi))
            return HWND{};
        // CreateProcessW returns before the new process has made its window, so the window is
        // polled for: up to 5000 tries with a pause of 1 ms, at least five seconds before giving
        // up.
        for (int i = 0; i < 5000; ++i) {
            if (HWND h = FindWindowW(u"TarnClass", u"Tarn")) return h;
            usleep(1000);
        }
        return HWND{};
    }();
    return nav;
}

HWND own_window() {
    // Made once and without WS_VISIBLE, so it is not shown. It only gives Send a window of this
    // process to name as the sender.
    static HWND h = CreateWindowExW(0, u"STATIC", u"bench gps", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
    return h;
}

void BM_PlayerCopyData(benchmark::State& state) {
    // Fetched before the timed loop, so the start of the other process is not in any sample.
    HWND nav = navigation();
    if (!nav) return state.SkipWithError("the navigation stand-in did not start");
    T_GPS_FIX fix{};
    fix.lLatitude = 135000000;
    fix.lLongitude = 450000000;
    CGpsTarget target;
    target.Set(nav);
    for (auto _ : state) {
        std::vector<double> us;
        for (int i = 0; i < kRoundTrips; ++i) {
            auto t0 = Clock::now();
            // Set is repeated inside the timed span, so a sample covers Set and Send together and
            // not the message alone.
            target.Set(nav);
            if (!target.Send(own_window(), CDS_GPS_FIX, &fix, sizeof fix))
                return state.SkipWithError("the target did not answer");
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        g_copydata = of(us);
    }
    state.counters["p50_us"] = g_copydata.p50;
    state.counters["p99_us"] = g_copydata.p99;
}
// One iteration is a whole batch of 2000 round trips. The figures that matter are the percentiles
// in the counters, and a further iteration would replace them with those of its own batch.
BENCHMARK(BM_PlayerCopyData)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareSendMessage(benchmark::State& state) {
    HWND nav = navigation();
    if (!nav) return state.SkipWithError("the navigation stand-in did not start");
    for (auto _ : state) {
        std::vector<double> us;
        for (int i = 0; i < kRoundTrips; ++i) {
            auto t0 = Clock::now();
            // WM_NULL asks nothing of the window, so the time left is that of reaching the other
            // process and getting its answer back.
            SendMessageW(nav, WM_NULL, 0, 0);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        g_bare = of(us);
    }
    state.counters["p50_us"] = g_bare.p50;
    state.counters["p99_us"] = g_bare.p99;
}
BENCHMARK(BM_BareSendMessage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The recorded logs' bytes, as stored.
std::string recorded_bytes(std::vector<fs::path>* files = nullptr) {
    std::string all;
    std::error_code ec;
    // The error_code overload makes a missing folder answer false instead of throwing. The empty
    // string returned then is what the callers turn into a skip.
    if (!fs::is_directory(NMEA_DATA_DIR, ec)) return all;
    for (const auto& e : fs::directory_iterator(NMEA_DATA_DIR)) {
        if (e.path().extension() != ".log") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        all += ss.str();
        // Listed in the order in which the bytes were joined, which is the directory's own order
        // and not sorted by name.
        if (files) files->push_back(e.path());
    }
    return all;
}

void BM_ReaderFeed(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the logs are read from disk only once.
    static const std::string bytes = recorded_bytes();
    if (bytes.empty()) return state.SkipWithError("no recorded logs");
    QuietErrors quiet;  // the logs' damaged stretches would time the terminal's warnings
    for (auto _ : state) {
        // A new reader for each pass, so no state left by the end of the logs carries into the
        // next pass.
        CNmeaReader reader;
        BYTE chunk[kNmeaChunk];
        for (size_t at = 0; at < bytes.size(); at += kNmeaChunk) {
            size_t n = std::min<size_t>(kNmeaChunk, bytes.size() - at);
            // Feed gets no length, so a short last piece must still fill a whole chunk. With 10
            // bytes left, n is 10 and the rest stays zero instead of holding bytes of the piece
            // before.
            std::memset(chunk, 0, sizeof chunk);
            std::memcpy(chunk, bytes.data() + at, n);
            reader.Feed(chunk);
        }
        benchmark::DoNotOptimize(reader.GetFix());
    }
    // Counts the logs' real bytes, without the zero padding of the last chunk, so the rate
    // compares with those of the other two decoders.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReaderFeed)->Unit(benchmark::kMillisecond);

void BM_DecoderPush(benchmark::State& state) {
    static const std::string bytes = recorded_bytes();
    if (bytes.empty()) return state.SkipWithError("no recorded logs");
    QuietErrors quiet;
    for (auto _ : state) {
        CNmeaDecoder decoder;
        // This decoder takes single bytes, so the cost of one call per byte is part of its figure.
        for (char c : bytes) decoder.PushByte(static_cast<BYTE>(c));
        benchmark::DoNotOptimize(decoder.GetRmcCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecoderPush)->Unit(benchmark::kMillisecond);

void BM_Gpsdecode(benchmark::State& state) {
    std::vector<fs::path> files;
    const std::string bytes = recorded_bytes(&files);
    if (bytes.empty()) return state.SkipWithError("no recorded logs");
    // The shell's "command -v" exits non-zero when the tool is not on the path, which skips this
    // peer and leaves its rate at zero.
    if (std::system("command -v gpsdecode >/dev/null 2>&1") != 0)
        return state.SkipWithError("gpsdecode absent (Debian gpsd-clients, by hand)");
    const fs::path all = fs::path(std::getenv("HEADUNIT_ROOT")) / "recorded.nmea";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the command reads it.
    std::ofstream(all, std::ios::binary) << bytes;
    // The quotes keep a path with spaces in one piece for the shell. Each iteration also pays for
    // starting the shell and gpsdecode, not for decoding alone.
    const std::string cmd = "gpsdecode < '" + all.string() + "' > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) == -1) return state.SkipWithError("gpsdecode did not run");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    fs::remove(all);
}
// The decoding runs in a child process: its time is the wall time, not this one's CPU.
BENCHMARK(BM_Gpsdecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// User and system time of all threads of this process, children not included. The two microsecond
// parts are added before dividing, so a sum above one million simply carries into the seconds.
double cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_FixreaderAt115200(benchmark::State& state) {
    std::vector<fs::path> files;
    recorded_bytes(&files);
    std::vector<std::string> lines;
    // A log that cannot be loaded adds no lines. The strings may be moved out because the vector
    // they come from is a temporary.
    for (const fs::path& f : files)
        for (std::string& l : unit::sim::load_nmea_log(f).value_or(std::vector<std::string>{}))
            lines.push_back(std::move(l));
    if (lines.empty()) return state.SkipWithError("no recorded logs");
    constexpr double kSeconds = 3;
    for (auto _ : state) {
        unit::sim::GpsReceiverConfig cfg;
        cfg.lines = lines;
        // The lines start over at their end, so logs shorter than the three measured seconds still
        // keep the port busy.
        cfg.loop = true;
        // The receiver is held back until the port is open and the decoder's thread has been
        // started; pause(false) then lets it send, just before the clocks are read.
        cfg.start_paused = true;
        auto sim = unit::sim::GpsReceiverSim::start(u"COM1:", cfg);
        if (!sim) return state.SkipWithError("no pseudo-terminal");
        CNmeaDecoder decoder;
        NmeaReaderSetStop(false);
        if (!NmeaPortOpen(u"COM1:", CBR_115200)) return state.SkipWithError("no port");
        decoder.MeasureRestart();
        decoder.StartThread();
        sim->pause(false);
        double cpu0 = cpu_seconds();
        auto t0 = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - t0).count() < kSeconds) usleep(10000);
        // Both clocks are read before the shutdown below, whose waits would otherwise count. The
        // divisor is the measured time, since the loop can overrun three seconds: 0.03 s of CPU
        // over 3.0 s gives 0.01.
        double cpu = cpu_seconds() - cpu0;
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        // The port is closed first, then the reader's end is awaited, and the decoder's thread is
        // stopped last, each wait being given 3000 ms.
        NmeaPortClose(NmeaPortHandle());
        NmeaReaderWaitEnd(3000);
        decoder.StopThread(3000);
        // The line's bytes in that time are its wire time: CPU seconds per wire second.
        g_cpu_per_wire = cpu / wall;
        state.counters["cpu_per_wire_s"] = g_cpu_per_wire;
        state.counters["sentences"] = decoder.GetSentenceCount();
    }
}
BENCHMARK(BM_FixreaderAt115200)->Iterations(1)->Unit(benchmark::kMillisecond);

int report(bench::Run& run) {
    // Names are matched by their beginning because the library appends options to them, such as
    // "/real_time" for BM_Gpsdecode. A run without the byte counter yields zero.
    for (const auto& [name, f] : run.figures()) {
        auto bps = f.counters.find("bytes_per_second");
        const double v = bps == f.counters.end() ? 0 : bps->second;
        if (name.starts_with("BM_ReaderFeed")) g_reader_bps = v;
        if (name.starts_with("BM_DecoderPush")) g_decoder_bps = v;
        if (name.starts_with("BM_Gpsdecode")) g_gpsdecode_bps = v;
    }
    if (g_bare.p50 > 0)
        std::printf("player WM_COPYDATA / bare SendMessage: p50 %.2f, p99 %.2f\n",
                    g_copydata.p50 / g_bare.p50, g_copydata.p99 / g_bare.p99);
    if (g_copydata.p50 > 0)
        std::printf("player WM_COPYDATA / its 10 ms period: p50 %.4f, p99 %.4f\n",
                    g_copydata.p50 / kPlayerPeriodUs, g_copydata.p99 / kPlayerPeriodUs);
    // Without a gpsdecode figure there is nothing to divide by, so the plain rates are printed
    // instead.
    if (g_gpsdecode_bps > 0)
        std::printf("bytes/s against gpsdecode: CNmeaReader %.2f, CNmeaDecoder %.2f\n",
                    g_reader_bps / g_gpsdecode_bps, g_decoder_bps / g_gpsdecode_bps);
    else
        std::printf("bytes/s: CNmeaReader %.0f, CNmeaDecoder %.0f (no gpsdecode to compare)\n",
                    g_reader_bps, g_decoder_bps);
    if (g_cpu_per_wire > 0)
        std::printf("fixreader CPU time / wire time at 115200 baud = %.4f\n", g_cpu_per_wire);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // No single peer is named, since each group of benchmarks has its own; report() works out the
    // ratios itself.
    return bench::bench_main(argc, argv, {.report = report});
}
