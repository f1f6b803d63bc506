#pragma once
// The one main of every benchmark program: bench_main reads the command line (--help, --busy
// and the benchmark library's --benchmark_* options; anything else is refused with the usage,
// exit status 2), runs the program's benchmarks in a scratch folder of the run's own, prints
// the console table and then the program's ratios against the peers it ran beside. With
// --busy it runs the program twice, as the machine is and with every core taken by a
// burning thread, and closes with each line of the two reports together.
//
//   int main(int argc, char** argv) {
//       return bench::bench_main(argc, argv, {.peer = "BM_Memcpy", .report = [](bench::Run& run) {
//           run.print_against("\nratios against memcpy of one frame:\n", "  %-32s %8.2f x\n");
//           return 0;
//       }});
//   }
//
// The scratch folder is made once the command line is read (so --help leaves nothing) and
// before the program's own preparation. TMPDIR points at it, so whatever the benchmark and
// the programs it starts put in the temp folder lands in it; HEADUNIT_ROOT and
// HEADUNIT_RUNTIME point at its root/ and runtime/, so a benchmark never meets a running
// unit nor the user's own. It is removed with everything in it at the end, unless the run
// keeps it to show a failure's files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace bench {

// One benchmark's figures as the console table shows them.
struct Figures {
    double time = 0;  // real time per iteration, in the benchmark's time unit
    std::map<std::string, double> counters;
};

class Run {
public:
    explicit Run(std::filesystem::path dir, std::string peer)
        : dir_(std::move(dir)), peer_(std::move(peer)) {}

    // The run's scratch folder; the unit's file system and runtime folder are in it.
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path root() const { return dir_ / "root"; }
    std::filesystem::path runtime() const { return dir_ / "runtime"; }

    // Each benchmark that ran to its end, by its full name ("BM_Zoomplug/0/real_time").
    const std::map<std::string, Figures>& figures() const { return figures_; }
    // A benchmark's time; 0 for one that did not run or failed.
    double time(const std::string& name) const;
    // A counter of a benchmark; 0 when either is missing.
    double counter(const std::string& name, const std::string& counter) const;
    // ours / peer in time; 0 when either has no time, so no ratio is printed from a failure.
    double ratio(const std::string& ours, const std::string& peer) const;
    // ours against the program's peer.
    double ratio(const std::string& ours) const { return ratio(ours, peer_); }
    const std::string& peer() const { return peer_; }

    // Prints `heading`, then `row` (a printf format taking the name and the ratio) for every
    // other benchmark in name order against the program's peer; nothing when the peer has
    // no time.
    void print_against(const std::string& heading, const char* row) const;

    // The folder stays at the end, for the files that show a failure.
    void keep() { keep_ = true; }
    bool kept() const { return keep_; }

    void record(const std::string& name, Figures f) { figures_[name] = std::move(f); }

private:
    std::filesystem::path dir_;
    std::string peer_;
    std::map<std::string, Figures> figures_;
    bool keep_ = false;
};

struct Bench {
    // The benchmark the program's others are measured against (Run::ratio, print_against).
    std::string peer = {};
    // Before the benchmarks, in the scratch folder: makes the program's files and registers
    // benchmarks made at run time. Not 0: the run ends with that status.
    std::function<int(Run&)> prepare = {};
    // After the console table: prints the ratios and ends what prepare started. Its value is
    // the program's status.
    std::function<int(Run&)> report = {};
};

int bench_main(int argc, char** argv, const Bench& bench = {});

// printf into a string, for a heading that carries a figure.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
