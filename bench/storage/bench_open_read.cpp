// What a CE path costs: resolving "\NAND Flash\Radio.DB" (in the unit's spelling and in
// another case), then CreateFile / ReadFile / CloseHandle of the 200-byte file, against
// open() / read() / close() of the host path. Prints the ratios to the plain calls.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ce/storage.h"
#include "ce/storage_path.h"

namespace {

namespace fs = std::filesystem;

fs::path g_host;

void make_unit() {
    std::string tmpl = (fs::temp_directory_path() / "hu-bench-storage-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    fs::path root = fs::path(tmpl) / "root";
    fs::create_directories(root / "NAND Flash");
    // A folder of the size a unit's flash holds, so a case-insensitive scan has work.
    for (int i = 0; i < 40; ++i) std::ofstream(root / "NAND Flash" / ("file" + std::to_string(i)));
    g_host = root / "NAND Flash/Radio.DB";
    std::ofstream(g_host, std::ios::binary) << std::string(200, 'r');
    ::setenv("HEADUNIT_ROOT", root.c_str(), 1);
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

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double host = times_["BM_HostOpenReadClose"];
        if (host <= 0) return;
        std::printf("\nratio to open()/read()/close() of the host path:\n");
        for (const auto& [name, time] : times_)
            if (name != "BM_HostOpenReadClose")
                std::printf("  %-32s %6.2fx\n", name.c_str(), time / host);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    make_unit();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(fs::path(std::getenv("HEADUNIT_ROOT")).parent_path(), ec);
    return 0;
}
