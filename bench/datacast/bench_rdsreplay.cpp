// rdsreplay end to end over the recorded RDS logs (testdata/rds-spy-logs, or
// $HEADUNIT_RDS_LOGS), each as a ratio against a peer measured in the same run:
//  - every log in one rdsreplay process against reading every file's bytes in this one, and
//    against the RDS decoder redsea (peers/redsea, or $HEADUNIT_REDSEA) decoding every log
//    from its standard input in one process;
//  - one rdsreplay process per log against one `cat FILE` process per log.
// Skipped when the recordings are absent; the redsea run when it does not start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_main.h"
#include "RdsSpyLog.h"
#include "run_quiet.h"

namespace {

namespace fs = std::filesystem;

fs::path logs_dir() {
    const char* data = std::getenv("HEADUNIT_TESTDATA");
    return unit::rds::recorded_logs_dir(data && *data ? fs::path(data) : fs::path(TESTDATA_DIR));
}

// Every recorded file, in a fixed order; the replay names the few that are not RDS logs.
const std::vector<std::string>& logs() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> files;
        const fs::path dir = logs_dir();
        std::error_code ec;
        if (dir.empty()) return files;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file(ec)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }();
    return all;
}

// The environment without the unit's folders and the run's temp folder, so that each replay
// makes a private unit where it makes one when run by hand (in memory when it can).
std::vector<char*> own_unit_environment() {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HEADUNIT_ROOT=", 14) != 0 &&
            std::strncmp(*e, "HEADUNIT_RUNTIME=", 17) != 0 && std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Runs a program with its output thrown away; false when it did not run or was killed.
bool run(std::vector<std::string> args) {
    static std::vector<char*> env = own_unit_environment();
    // 1: a file that is not an RDS log was named; the others were replayed.
    const int status = run_quiet(std::move(args), env.data(), true);
    return status == 0 || status == 1;
}

void BM_RdsreplayEveryLogOneProcess(benchmark::State& state) {
    if (logs().empty()) return state.SkipWithError("no recorded RDS logs");
    std::vector<std::string> args{RDSREPLAY_PATH};
    args.insert(args.end(), logs().begin(), logs().end());
    for (auto _ : state)
        if (!run(args)) return state.SkipWithError("rdsreplay did not run");
    state.counters["logs"] = static_cast<double>(logs().size());
}
BENCHMARK(BM_RdsreplayEveryLogOneProcess)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadEveryLog(benchmark::State& state) {
    if (logs().empty()) return state.SkipWithError("no recorded RDS logs");
    std::vector<char> buf(1 << 16);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& f : logs()) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) bytes += size_t(n);
            ::close(fd);
        }
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ReadEveryLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer decoder: a release build of redsea beside the recordings, unless named.
std::string redsea_path() {
    const char* named = std::getenv("HEADUNIT_REDSEA");
    return named && *named ? named : TESTDATA_DIR "/../peers/redsea/redsea";
}

// Every RDS log (its .spy and .rds files, those rdsreplay replays) one after the other, in a
// file of memory that the peer reads as its input; -1 when none could be made.
int every_log_in_memory() {
    static const int fd = [] {
        const int mem = memfd_create("every-rds-log", MFD_CLOEXEC);
        if (mem < 0) return -1;
        std::vector<char> buf(1 << 16);
        for (const auto& f : logs()) {
            const std::string ext = fs::path(f).extension().string();
            if (ext != ".spy" && ext != ".rds") continue;
            const int in = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            if (in < 0) continue;
            for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
                if (::write(mem, buf.data(), size_t(n)) != n) return ::close(in), ::close(mem), -1;
            ::close(in);
        }
        return mem;
    }();
    return fd;
}

void BM_RedseaEveryLogOneProcess(benchmark::State& state) {
    if (logs().empty()) return state.SkipWithError("no recorded RDS logs");
    const int input = every_log_in_memory();
    if (input < 0) return state.SkipWithError("the logs could not be put together");
    for (auto _ : state) {
        ::lseek(input, 0, SEEK_SET);
        if (run_quiet({redsea_path(), "-i", "hex"}, environ, true, input) != 0)
            return state.SkipWithError("redsea did not run");
    }
}
BENCHMARK(BM_RedseaEveryLogOneProcess)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RdsreplayOneProcessPerLog(benchmark::State& state) {
    if (logs().empty()) return state.SkipWithError("no recorded RDS logs");
    for (auto _ : state)
        for (const auto& f : logs())
            if (!run({RDSREPLAY_PATH, f})) return state.SkipWithError("rdsreplay did not run");
}
BENCHMARK(BM_RdsreplayOneProcessPerLog)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CatOneProcessPerLog(benchmark::State& state) {
    if (logs().empty()) return state.SkipWithError("no recorded RDS logs");
    for (auto _ : state)
        for (const auto& f : logs())
            if (!run({"cat", f})) return state.SkipWithError("cat did not run");
}
BENCHMARK(BM_CatOneProcessPerLog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        auto ratio = [&](const char* name, const char* ours, const char* peer) {
            if (double r = run.ratio(ours, peer); r > 0) std::printf("%s: %.2fx\n", name, r);
        };
        std::printf("%zu recorded files\n", logs().size());
        ratio("rdsreplay, every log in one process / plain read of the files",
              "BM_RdsreplayEveryLogOneProcess/iterations:1/real_time", "BM_ReadEveryLog/real_time");
        ratio("rdsreplay, every log in one process / redsea, every log in one process",
              "BM_RdsreplayEveryLogOneProcess/iterations:1/real_time",
              "BM_RedseaEveryLogOneProcess/iterations:1/real_time");
        ratio("rdsreplay, one process per log / cat, one process per log",
              "BM_RdsreplayOneProcessPerLog/iterations:1/real_time",
              "BM_CatOneProcessPerLog/iterations:1/real_time");
        return 0;
    };
    return bench::bench_main(argc, argv, {.report = report});
}
