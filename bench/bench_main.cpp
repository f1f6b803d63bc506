#include "bench_main.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ce/runtime.h"
#include "ce/temp_dir.h"
#include "ce/usage.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: %s [--busy] [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS]\n"
    "          [--benchmark_repetitions=N] [--benchmark_list_tests] [--benchmark_out=FILE]\n"
    "          [--benchmark_format=console|json|csv] [other --benchmark_* options]\n"
    "Runs this program's benchmarks, each beside the peer it is measured against in the same\n"
    "run (the opening comment of its source under bench/ says which), and prints the table,\n"
    "then the ratios against the peers. Everything it makes goes in a folder of its own in\n"
    "the temporary folder, removed at the end.\n"
    "  --busy  runs them twice, on the machine as it is and then with a thread burning the\n"
    "          processor on every core for the whole run; the closing lines give each ratio\n"
    "          of both runs, idle and busy, with the load average before each\n"
    "  --benchmark_filter=REGEX  only the benchmarks whose names match (--benchmark_list_tests\n"
    "          names them)\n";

// Where a pass of a --busy run writes its closing lines (the report), for the run that
// started it to put them together.
constexpr char kReportVariable[] = "HU_BENCH_REPORT";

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

// The load average over the last minute, as uptime shows it; -1 when it cannot be read.
double load_average() {
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

// While it lives, a thread per processor this process may run on does arithmetic without
// end, as any other busy program would: every core is taken.
class Burner {
public:
    Burner() {
        cpu_set_t set;
        unsigned n = std::thread::hardware_concurrency();
        if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
        for (unsigned i = 0; i < std::max(n, 1u); ++i)
            threads_.emplace_back([this, i] {
                uint64_t x = i + 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~Burner() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    Burner(const Burner&) = delete;
    Burner& operator=(const Burner&) = delete;
    size_t threads() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// One pass of a --busy run: this program again with the same command line but --busy, its
// closing lines written to `report`. Its exit status, or -1 when it did not run to its end.
int run_pass(const std::vector<std::string>& args, const fs::path& report) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string variable = std::string(kReportVariable) + "=" + report.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kReportVariable, std::strlen(kReportVariable)) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), env.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    return lines;
}

// --busy: the idle pass, the busy pass, then the closing lines of both side by side.
int run_idle_and_busy(int argc, char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || std::string_view(argv[i]) != "--busy") args.emplace_back(argv[i]);
    const fs::path dir = ce::make_temp_dir(fs::temp_directory_path(), "hu-bench-passes-");
    if (dir.empty()) {
        std::perror("bench: no folder for the passes' reports");
        return 2;
    }
    const double idle_load = load_average();
    std::printf("idle pass (load average %.2f):\n", idle_load);
    std::fflush(stdout);
    const int idle = run_pass(args, dir / "idle");
    const double busy_load = load_average();
    size_t burners = 0;
    int busy = -1;
    {
        Burner burner;
        burners = burner.threads();
        std::printf("\nbusy pass (load average %.2f, %zu threads burning):\n", busy_load, burners);
        std::fflush(stdout);
        busy = run_pass(args, dir / "busy");
    }
    const auto a = lines_of(dir / "idle"), b = lines_of(dir / "busy");
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf("\nidle (load %.2f) and busy (every core taken, load %.2f before):\n", idle_load,
                busy_load);
    if (a.size() == b.size()) {
        for (size_t i = 0; i < a.size(); ++i)
            std::printf("idle %s\nbusy %s\n", a[i].c_str(), b[i].c_str());
    } else {
        for (const auto& l : a) std::printf("idle %s\n", l.c_str());
        for (const auto& l : b) std::printf("busy %s\n", l.c_str());
    }
    std::fflush(stdout);
    return idle != 0 ? (idle < 0 ? 1 : idle) : (busy < 0 ? 1 : busy);
}

// While it lives, what this process prints goes to `file` (when one is named).
class StdoutTo {
public:
    explicit StdoutTo(const char* file) {
        if (!file || !*file) return;
        std::cout.flush();
        std::fflush(stdout);
        const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutTo() {
        if (saved_ < 0) return;
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

private:
    int saved_ = -1;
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
    const std::string name(ce::usage::program_name(argc > 0 ? argv[0] : "bench"));
    const std::string usage = format(kUsage, name.c_str());
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(usage);
    const std::vector<char*> given(argv, argv + argc);
    benchmark::Initialize(&argc, argv);
    // What the benchmark library did not take is ours: --busy, or a mistake.
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--busy")
            busy = true;
        else if (ce::usage::is_option(a))
            return ce::usage::unknown_option(name, a, usage);
        else
            return ce::usage::refuse(name, "unexpected argument " + std::string(a), usage);
    }
    if (busy) return run_idle_and_busy(static_cast<int>(given.size()), given.data());

    Scratch scratch(argc > 0 ? argv[0] : nullptr);
    if (scratch.path().empty()) {
        std::perror("bench: no scratch folder");
        return 2;
    }
    Run run(scratch.path(), bench.peer);
    std::error_code ec;
    fs::create_directories(run.root(), ec);
    fs::create_directories(run.runtime(), ec);
    // A pass of a --busy run writes its closing lines where the run that started it reads
    // them; its scratch folder is in the temporary folder it was given, as any run's is.
    const std::string report_to = std::getenv(kReportVariable) ? std::getenv(kReportVariable) : "";
    unsetenv(kReportVariable);
    setenv("TMPDIR", scratch.path().c_str(), 1);
    setenv("HEADUNIT_ROOT", run.root().c_str(), 1);
    setenv("HEADUNIT_RUNTIME", run.runtime().c_str(), 1);

    int rc = bench.prepare ? bench.prepare(run) : 0;
    if (rc == 0) {
        Reporter reporter(run);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::fflush(stdout);
        StdoutTo to_the_run(report_to.c_str());
        rc = bench.report ? bench.report(run) : 0;
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    if (run.kept()) scratch.keep();
    return rc;
}

}  // namespace bench
