// What a CE path costs: resolving "\NAND Flash\Radio.DB" (in the unit's spelling and in
// another case), then CreateFile / ReadFile / CloseHandle of the 200-byte file, against
// open() / read() / close() of the host path. Prints the ratios to the plain calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_main.h"
#include "ce/storage.h"
#include "ce/storage_path.h"

namespace {

namespace fs = std::filesystem;

fs::path g_host;

int make_unit(bench::Run& run) {
    const fs::path root = run.root();
    fs::create_directories(root / "NAND Flash");
    // A folder of the size a unit's flash holds, so a case-insensitive scan has work.
    for (int i = 0; i < 40; ++i) std::ofstream(root / "NAND Flash" / ("file" + std::to_string(i)));
    g_host = root / "NAND Flash/Radio.DB";
    std::ofstream(g_host, std::ios::binary) << std::string(200, 'r');
    return 0;
}

void BM_HostOpenReadClose(benchmark::State& state) {
    char buffer[200];
    for (auto _ : state) {
        int fd = ::open(g_host.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
        ::close(fd);
    }
}

void ce_open_read_close(benchmark::State& state, const char16_t* path) {
    char buffer[200];
    DWORD done = 0;
    for (auto _ : state) {
        HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ReadFile(h, buffer, sizeof buffer, &done, nullptr);
        CloseHandle(h);
        if (done != sizeof buffer) state.SkipWithError("short read");
    }
}

void BM_CeOpenReadClose(benchmark::State& state) {
    ce_open_read_close(state, u"\\NAND Flash\\Radio.DB");
}

void BM_CeOpenReadCloseOtherCase(benchmark::State& state) {
    ce_open_read_close(state, u"\\NAND FLASH\\radio.db");
}

void BM_ResolveOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ce::storage::resolve_path(u"\\NAND Flash\\Radio.DB"));
}

BENCHMARK(BM_HostOpenReadClose);
BENCHMARK(BM_CeOpenReadClose);
BENCHMARK(BM_CeOpenReadCloseOtherCase);
BENCHMARK(BM_ResolveOnly);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        run.print_against("\nratio to open()/read()/close() of the host path:\n",
                          "  %-32s %6.2fx\n");
        return 0;
    };
    return bench::bench_main(
        argc, argv, {.peer = "BM_HostOpenReadClose", .prepare = make_unit, .report = report});
}
