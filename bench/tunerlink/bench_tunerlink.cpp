// Tunerlink against the simulated TDA7705 on a bus that costs the 400 kHz wire time per
// byte (9 clocks with the acknowledge). Each operation reports its transfers, bytes and
// wire time, and the ratio of its wall time to that wire time: what the library adds in
// waits (the chip's settling times it sleeps through) and in its own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_main.h"
#include "CTunerlink.h"
#include "DatacastLink.h"
#include "Rad_TDA7705.h"
#include "Tda7705Sim.h"
#include "Tunerlink.h"
#include "ce/storage.h"

namespace {

// Each benchmark hands one tuner call to Measure, which sets the unit up on first use, times the
// call with its own clock and reads the traffic from the simulated chip's log. The chip and the
// opened tuner are shared by all the benchmarks, so the state one leaves is what the next begins
// with. At 9 clocks a byte, one byte costs 22.5 us of wire time.
constexpr double kWireSecondsPerByte = 9.0 / 400000.0;

int InitNop(RDS_SPEC_OPTION, PTY_LANG_OPTION, DWORD) {
    return 1;
}
int Nop0() {
    return 1;
}
int RdsStartNop(DWORD, int) {
    return 1;
}
int RegLevel(T_TUNER_FUNC_LEVEL_CHK) {
    return 1;
}
int RegAfChk(T_TUNER_FUNC_AF_CHK) {
    return 1;
}
int RegAfSearch(T_TUNER_FUNC_AF_SEARCH) {
    return 1;
}
int RegAfChg(T_TUNER_FUNC_AF_CHG) {
    return 1;
}
int RegAfChgEnd(T_TUNER_FUNC_AF_CHG_END) {
    return 1;
}
int SetRef(BYTE) {
    return 1;
}
// The entries are matched by position, so they must keep the field order of T_DATACAST_LINK. Each
// stub only returns 1, which leaves the datacast side without work during a measurement.
const T_DATACAST_LINK kQuietDatacast = {InitNop,  Nop0,        RdsStartNop, Nop0,        RegLevel,
                                        RegAfChk, RegAfSearch, RegAfChg,    RegAfChgEnd, SetRef};

std::shared_ptr<unit::tuner::Tda7705Sim> g_chip;

// Reads the whole host file into memory and writes it through the CE file calls, so that it lands
// at the CE path whatever host folder that maps to.
void CopyData(const char* name, const WCHAR* cePath) {
    std::ifstream in(std::string(TUNERLINK_DATA_DIR) + "/" + name, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    HANDLE h = CreateFileW(cePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

void SetUpUnit() {
    // g_chip doubles as the flag for a finished set-up, so later benchmarks skip it.
    if (g_chip) return;
    CreateDirectoryW(u"\\ZAL", nullptr);
    CreateDirectoryW(u"\\ZAL\\System", nullptr);
    CopyData("TDA7705_BOOT.BIN", TDA_BOOTCODE_PATH);
    CopyData("TDA7705_EEPROM.BIN", TDA_EEPROM_IMAGE_PATH);
    // The simulator, its byte cost and the datacast table are in place before TunerlinkOpen runs.
    g_chip = unit::tuner::SimulatedTuner::install().chip;
    g_chip->set_byte_cost(std::chrono::nanoseconds(int64_t(kWireSecondsPerByte * 1e9)));
    SetDatacastLink(&kQuietDatacast);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
}

// Runs op once per iteration and reports the bus side of one run.
template <class Op>
void Measure(benchmark::State& state, Op op) {
    SetUpUnit();
    size_t transfers = 0, bytes = 0;
    double wall = 0;
    for (auto _ : state) {
        // The log is cleared before each run, so the counts read afterwards cover that run alone;
        // the reported ones are those of the last run.
        g_chip->clear_log();
        auto start = std::chrono::steady_clock::now();
        op();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        transfers = g_chip->transfer_count();
        bytes = g_chip->bytes_on_bus();
    }
    double wire = double(bytes) * kWireSecondsPerByte;
    state.counters["transfers"] = double(transfers);
    state.counters["bus_bytes"] = double(bytes);
    state.counters["wire_ms"] = wire * 1e3;
    // Average wall time of a run over the wire time of the last one, which holds as long as each
    // run moves the same number of bytes. For example, 1000 bytes take 22.5 ms on the wire, so an
    // average of 45 ms gives 2.0.
    state.counters["wall_per_wire"] = wall / double(state.iterations()) / wire;
}

void BM_Init(benchmark::State& s) {
    Measure(s, [] { Tunerlink_Init(); });
}
void BM_SetBandFm(benchmark::State& s) {
    Measure(s, [] {
        const DWORD band = 1, min = 8750, max = 10800, freq = 8930;
        Tunerlink_SetBand(band, min, max, freq);
    });
}
void BM_SetFreq(benchmark::State& s) {
    Measure(s, [] {
        const DWORD freq = 9570;
        Tunerlink_SetFreq(freq);
    });
}
void BM_AfSearch25(benchmark::State& s) {
    Measure(s, [] {
        DWORD freqs[25];
        BYTE levels[25];
        // The 25 candidates run from 8750 to 8750 + 80 * 24 = 10670, inside the limits that
        // BM_SetBandFm passes.
        for (int i = 0; i < 25; ++i) freqs[i] = 8750 + 80 * DWORD(i);
        TheTuner()->AfSearch(freqs, 25, levels, 0);
    });
}

}  // namespace

// Real time is used because CPU time would leave out the sleeps that make up part of each
// operation.
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SetBandFm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SetFreq)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_AfSearch25)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
int main(int argc, char** argv) {
    return bench::bench_main(argc, argv);
}
