// Throughput of the RDS path against the broadcast rate (11.4 groups/s): groups through
// the block ring, the decoder, the parser and the filters; and the time from the second
// complete station-name group written to the ring to Datacast_CheckNewPsReady.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "Datacast.h"
#include "RdsCallerPipeline.h"
#include "RdsDriverSim.h"
#include "RdsEncoder.h"
#include "ce/storage.h"

namespace {

constexpr double kBroadcastGroupsPerSecond = 11.4;

unit::rds::Programme Station() {
    unit::rds::Programme p;
    p.pi = 0xD3C2;
    p.ps = {"SWR3    "};
    p.radio_texts = {"Benchmark radio text for the decoder"};
    p.af.freqs = {9500, 9800, 10010};
    p.clock = unit::rds::ClockStart{};
    p.tp = true;
    return p;
}

// Ring, decoder, parser and filters on one thread: the reference is the broadcast rate.
void BM_GroupsThroughDecoderAndParser(benchmark::State& state) {
    unit::rds::Encoder enc(Station());
    std::vector<DWORD> words;
    for (int i = 0; i < 4000; ++i) {
        auto g = enc.next();
        for (int b = 0; b < 4; ++b) words.push_back(RdsBlockWord(g.blocks[b], b, true));
    }
    CRdsCallerPipeline rds(false);
    size_t groups = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < words.size(); i += 64) {
            for (size_t k = i; k < i + 64 && k < words.size(); ++k) rds.Write(words[k]);
            rds.Pump();
            groups += rds.Dispatch();
        }
    }
    state.counters["groups_per_s"] =
        benchmark::Counter(static_cast<double>(groups), benchmark::Counter::kIsRate);
    state.counters["x_broadcast_rate"] = benchmark::Counter(
        static_cast<double>(groups) / kBroadcastGroupsPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroupsThroughDecoderAndParser)->Unit(benchmark::kMillisecond);

// Through the library's threads: from the moment the second complete name is in the ring
// to the export reporting it. The reference is one group time on air (87.7 ms).
void BM_SecondPsGroupToCheckNewPsReady(benchmark::State& state) {
    CreateDirectoryW(u"\\NAND Flash", nullptr);
    unit::rdsdrv::tune(0);
    unit::rdsdrv::install(unit::rdsdrv::Pace::kFast);
    Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 8);
    auto drv = unit::rdsdrv::active_driver();
    double total_ms = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Datacast_RdsStop();
        Datacast_RdsStart(9010, 0);
        // The decoder notices a start at its next pass (at most 300 ms) and skips what the
        // ring held before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        unit::rds::Group g;
        const char* name = (n % 2) ? "BENCH  A" : "BENCH  B";
        for (int round = 0; round < 2; ++round) {
            for (int seg = 0; seg < 4; ++seg) {
                g.blocks = {0xD3C2, static_cast<uint16_t>(seg), 0xE0E0,
                            static_cast<uint16_t>(name[2 * seg] << 8 | name[2 * seg + 1])};
                if (round == 1 && seg == 3) break;
                drv->write_group(g);
            }
        }
        drv->wait_taken(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        drv->write_group(g);  // the last segment of the second complete name
        while (!Datacast_CheckNewPsReady()) std::this_thread::yield();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        ++n;
    }
    state.counters["ms_to_ready"] = n ? total_ms / n : 0;
    state.counters["x_group_time"] = n ? (total_ms / n) / (1000.0 / kBroadcastGroupsPerSecond) : 0;
    Datacast_RdsStop();
    Datacast_DeInit();
}
BENCHMARK(BM_SecondPsGroupToCheckNewPsReady)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::bench_main(argc, argv);
}
