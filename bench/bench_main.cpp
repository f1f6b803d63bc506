#include "bench_main.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "ce/runtime.h"
#include "ce/temp_dir.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// The console table, each finished run's figures kept for the program's ratios.
class Reporter : public benchmark::ConsoleReporter {
    using Run_ = benchmark::BenchmarkReporter::Run;

public:
    // Coloured only on a terminal.
    explicit Reporter(bench::Run& run)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), run_(run) {}
    void ReportRuns(const std::vector<Run_>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run_& r : runs) {
            if (r.run_type != Run_::RT_Iteration || r.error_occurred) continue;
            Figures f;
            f.time = r.GetAdjustedRealTime();
            for (const auto& [name, c] : r.counters) f.counters[name] = c.value;
            run_.record(r.benchmark_name(), std::move(f));
        }
    }

private:
    bench::Run& run_;
};

// The scratch folder, removed with everything in it unless kept.
class Scratch {
public:
    explicit Scratch(const char* argv0) {
        const std::string name = argv0 ? fs::path(argv0).filename().string() : "bench";
        path_ = ce::make_temp_dir(fs::temp_directory_path(), ("hu-" + name + "-").c_str()).string();
    }
    ~Scratch() {
        std::error_code ec;
        if (!path_.empty() && !keep_) fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

}  // namespace

double Run::time(const std::string& name) const {
    auto it = figures_.find(name);
    return it == figures_.end() ? 0 : it->second.time;
}

double Run::counter(const std::string& name, const std::string& counter) const {
    auto it = figures_.find(name);
    if (it == figures_.end()) return 0;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? 0 : c->second;
}

double Run::ratio(const std::string& ours, const std::string& peer) const {
    const double a = time(ours), b = time(peer);
    return a > 0 && b > 0 ? a / b : 0;
}

void Run::print_against(const std::string& heading, const char* row) const {
    const double ref = time(peer_);
    if (ref <= 0) return;
    std::fputs(heading.c_str(), stdout);
    for (const auto& [name, f] : figures_)
        if (name != peer_) std::printf(row, name.c_str(), f.time / ref);
}

std::string format(const char* fmt, ...) {
    va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

int bench_main(int argc, char** argv, const Bench& bench) {
    // The unit's folders are read once: a static initialiser that reached them would tie
    // the run to the default unit instead of its own.
    if (ce::runtime::dirs_resolved()) {
        std::fprintf(stderr,
                     "bench: the unit was reached before main(); make that static "
                     "initialiser lazy\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    Scratch scratch(argc > 0 ? argv[0] : nullptr);
    if (scratch.path().empty()) {
        std::perror("bench: no scratch folder");
        return 2;
    }
    Run run(scratch.path(), bench.peer);
    std::error_code ec;
    fs::create_directories(run.root(), ec);
    fs::create_directories(run.runtime(), ec);
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("HEADUNIT_ROOT", run.root().c_str(), 1);
    setenv("HEADUNIT_RUNTIME", run.runtime().c_str(), 1);

    int rc = bench.prepare ? bench.prepare(run) : 0;
    if (rc == 0) {
        Reporter reporter(run);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::fflush(stdout);
        rc = bench.report ? bench.report(run) : 0;
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    if (run.kept()) scratch.keep();
    return rc;
}

}  // namespace bench
