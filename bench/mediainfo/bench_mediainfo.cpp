// Media information as it is asked for: one clipinfo process per file beside one mediainfo
// and one ffprobe process per file over the same corpus, in rounds that take turns, printed
// as ratios (the median and the range over the rounds, with the machine's load), and a
// program that does nothing, the floor of any tool started once per file. Then what
// the readers read per file, how many durations lie within 1% of a full decode by ffmpeg,
// and the slowest file and the largest read against the unit's budget of 50 ms and 64 MB.
// The readers in this process (google benchmark's figures) are shown for themselves: they
// start no process, so they are no measure beside the tools.
//
// MEDIAINFO_CORPUS: the corpus folders, separated by ':' (by default the corpus the
// mediainfo_corpus target makes); BENCH_ROUNDS: the rounds (5); CLIPINFO: another clipinfo
// to time (another build's, to compare).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "run_quiet.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusFolders() {
    const char* env = std::getenv("MEDIAINFO_CORPUS");
    std::string list = env ? env : MEDIAINFO_CORPUS_DEFAULT;
    std::vector<fs::path> out;
    std::stringstream in(list);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty()) out.emplace_back(dir);
    return out;
}

// The corpus files, by folder and name.
const std::vector<fs::path>& Files() {
    static std::vector<fs::path> files = [] {
        std::vector<fs::path> out;
        for (const auto& dir : CorpusFolders()) {
            std::error_code ec;
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (!e.is_regular_file() || name[0] == '.' || e.path().extension() == ".log")
                    continue;
                found.push_back(e.path());
            }
            std::sort(found.begin(), found.end());
            out.insert(out.end(), found.begin(), found.end());
        }
        return out;
    }();
    return files;
}

// Their bytes, for the readers over memory; loaded after the other figures, so that the
// peak memory reported is the readers'.
const std::vector<std::vector<uint8_t>>& FileBytes() {
    static std::vector<std::vector<uint8_t>> bytes = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& p : Files()) {
            std::ifstream in(p, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }();
    return bytes;
}

struct Parsed {
    T_MEDIA_INFO info;
    uint64_t bytes_read = 0;
    double ms = 0;
};

Parsed ParseFile(const fs::path& p) {
    Parsed r{};
    auto t0 = std::chrono::steady_clock::now();
    auto src = mediainfo::OpenHostFile(p.string());
    if (!src) return r;
    mediainfo::MediaFile file(*src);
    CMediaInfo info;
    info.Parse(file);
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.info = info.m_info;
    r.bytes_read = file.bytes_read();
    return r;
}

void ParseAll(benchmark::State& state, bool fromDisk) {
    const auto& paths = Files();
    if (paths.empty()) {
        state.SkipWithError("no corpus: build the mediainfo_corpus target");
        return;
    }
    mediainfo::SetDebugOutput(false);
    uint64_t files = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < paths.size(); ++i) {
            std::unique_ptr<mediainfo::MediaSource> src;
            if (fromDisk)
                src = mediainfo::OpenHostFile(paths[i].string());
            else
                src = std::make_unique<mediainfo::MemorySource>(
                    std::span<const uint8_t>(FileBytes()[i]));
            if (!src) continue;
            mediainfo::MediaFile file(*src);
            CMediaInfo info;
            info.Parse(file);
            benchmark::DoNotOptimize(info.m_info.format);
            ++files;
        }
    }
    state.counters["files/s"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
}

void BM_ReadersInProcessFromMemory(benchmark::State& state) {
    ParseAll(state, false);
}
void BM_ReadersInProcessFromDisk(benchmark::State& state) {
    ParseAll(state, true);
}
BENCHMARK(BM_ReadersInProcessFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadersInProcessFromDisk)->Unit(benchmark::kMillisecond);

// Runs `tool args... path` once for every file and returns files per second; 0 when the
// tool is missing.
double FilesPerSecond(const std::vector<std::string>& args) {
    const auto& paths = Files();
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : paths) {
        std::vector<std::string> a = args;
        a.push_back(p.string());
        int rc = run_quiet(a, environ, true);
        if (rc == -1 || rc == 127) return 0;
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(paths.size()) / s;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Load() {
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// The length of a file as a full decode by ffmpeg gives it (the time of the last decoded
// frame of the longest stream), kept beside the corpus in .decoded-durations by name, size
// and modification time; nothing when ffmpeg is missing or decodes nothing.
class DecodedDurations {
public:
    explicit DecodedDurations(fs::path folder) : file_(std::move(folder) / ".decoded-durations") {
        std::ifstream in(file_);
        std::string name;
        uint64_t size, mtime;
        double seconds;
        while (in >> std::quoted(name) >> size >> mtime >> seconds)
            known_[name] = {size, mtime, seconds};
    }
    ~DecodedDurations() {
        if (!changed_) return;
        std::ofstream out(file_, std::ios::trunc);
        for (const auto& [name, e] : known_)
            out << std::quoted(name) << ' ' << e.size << ' ' << e.mtime << ' ' << e.seconds << '\n';
    }
    std::optional<double> of(const fs::path& p) {
        std::error_code ec;
        uint64_t size = fs::file_size(p, ec);
        uint64_t mtime =
            static_cast<uint64_t>(fs::last_write_time(p, ec).time_since_epoch().count());
        auto it = known_.find(p.filename().string());
        if (it != known_.end() && it->second.size == size && it->second.mtime == mtime)
            return it->second.seconds < 0 ? std::nullopt : std::optional(it->second.seconds);
        auto err = run_error_output(
            {"ffmpeg", "-nostdin", "-hide_banner", "-i", p.string(), "-f", "null", "-"});
        if (!err) return std::nullopt;  // no ffmpeg: nothing kept
        double seconds = -1;
        int h = 0, m = 0;
        double s = 0;
        if (size_t at = err->rfind("time=");
            at != std::string::npos &&
            std::sscanf(err->c_str() + at, "time=%d:%d:%lf", &h, &m, &s) == 3)
            seconds = h * 3600 + m * 60 + s;
        known_[p.filename().string()] = {size, mtime, seconds};
        changed_ = true;
        return seconds < 0 ? std::nullopt : std::optional(seconds);
    }

private:
    struct Entry {
        uint64_t size, mtime;
        double seconds;
    };
    fs::path file_;
    std::map<std::string, Entry> known_;
    bool changed_ = false;
};

void ReportProcesses() {
    const char* env = std::getenv("BENCH_ROUNDS");
    const int rounds = std::max(1, env ? std::atoi(env) : 5);
    const char* clipinfo = std::getenv("CLIPINFO");
    struct Tool {
        const char* name;
        std::vector<std::string> args;
        std::vector<double> rates;
    } tools[] = {
        {"clipinfo", {clipinfo ? clipinfo : CLIPINFO_PATH}, {}},
        {"mediainfo", {"mediainfo"}, {}},
        {"ffprobe", {"ffprobe", "-v", "error", "-show_format", "-show_streams"}, {}},
        // A process that does nothing, linked as clipinfo is: how far any tool started once
        // per file could be ahead.
        {"nothing", {NOOP_PATH}, {}},
    };
    double load_before = Load();
    for (int r = 0; r < rounds; ++r)
        for (auto& t : tools) t.rates.push_back(FilesPerSecond(t.args));
    double load_after = Load();
    std::printf(
        "one process per file, %d rounds, load average %.1f before and %.1f after on "
        "%ld cores:\n",
        rounds, load_before, load_after, sysconf(_SC_NPROCESSORS_ONLN));
    const auto& ours = tools[0].rates;
    std::printf("  clipinfo %.0f files/s (median)\n", Median(ours));
    for (size_t i = 1; i + 1 < std::size(tools); ++i) {
        const auto& t = tools[i];
        if (Median(t.rates) == 0) {
            std::printf("  %s not installed: no ratio (./headunit setup)\n", t.name);
            continue;
        }
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r) ratio.push_back(ours[r] / t.rates[r]);
        std::printf("  %s %.1f files/s: clipinfo %.1fx faster (median; rounds %.1fx to %.1fx)\n",
                    t.name, Median(t.rates), Median(ratio),
                    *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    }
    const auto& none = tools[std::size(tools) - 1].rates;
    if (Median(none) > 0 && Median(tools[1].rates) > 0)
        std::printf(
            "  a program that does nothing %.0f files/s: %.1fx mediainfo, the most any "
            "tool could be\n",
            Median(none), Median(none) / Median(tools[1].rates));
}

void ReportReadsAndDurations() {
    std::vector<double> reads;
    Parsed slowest{}, largest{};
    std::string slowestName, largestName;
    std::map<fs::path, DecodedDurations> decoded;
    int checked = 0, within = 0, cut = 0, estimated = 0, undecoded = 0;
    std::vector<std::string> off;
    uint64_t total = 0;
    for (const auto& p : Files()) {
        std::error_code ec;
        total += fs::file_size(p, ec);
        Parsed r = ParseFile(p);
        reads.push_back(double(r.bytes_read));
        if (r.ms > slowest.ms) slowest = r, slowestName = p.filename().string();
        if (r.bytes_read > largest.bytes_read) largest = r, largestName = p.filename().string();
        const auto& m = r.info;
        if (m.format == MEDIA_FORMAT_NONE || m.format >= MEDIA_FORMAT_JPEG) continue;
        auto it = decoded.try_emplace(p.parent_path(), p.parent_path()).first;
        auto truth = it->second.of(p);
        if (!truth || *truth <= 0) {
            ++undecoded;
            continue;
        }
        ++checked;
        estimated += m.durationEstimated != 0;
        if (std::abs(double(m.duration) - *truth) <= 0.01 * *truth) {
            ++within;
        } else {
            cut += m.duration == static_cast<uint32_t>(*truth);
            char line[512];
            std::snprintf(line, sizeof line, "  off: %s: %u s%s, decoded %.2f s",
                          p.filename().c_str(), m.duration,
                          m.durationEstimated ? " (estimated)" : "", *truth);
            off.push_back(line);
        }
    }
    const size_t n = Files().size();
    std::printf("corpus: %zu files, %.1f KB average\n", n, double(total) / 1024.0 / double(n));
    std::printf("bytes read per file: median %.1f KB, mean %.1f KB, largest %.1f KB (%s)\n",
                Median(reads) / 1024,
                reads.empty() ? 0.0
                              : std::accumulate(reads.begin(), reads.end(), 0.0) / 1024 /
                                    double(reads.size()),
                double(largest.bytes_read) / 1024, largestName.c_str());
    if (checked == 0) {
        std::printf("durations: none checked (ffmpeg missing?)\n");
    } else {
        std::printf(
            "durations: %d of %d within 1%% of a full decode by ffmpeg, %d more the "
            "decode's length cut to whole seconds (%d estimated; %d files ffmpeg did "
            "not decode)\n",
            within, checked, cut, estimated, undecoded);
    }
    for (const auto& l : off) std::printf("%s\n", l.c_str());
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::printf(
        "slowest file %.2f ms (%s), largest read %.1f KB, peak memory %.1f MB; "
        "budget 50 ms and 64 MB per file: %s\n",
        slowest.ms, slowestName.c_str(), double(largest.bytes_read) / 1024.0,
        double(ru.ru_maxrss) / 1024.0,
        slowest.ms <= 50.0 && largest.bytes_read <= 64u * 1024 * 1024 ? "within" : "EXCEEDED");
}

}  // namespace

int main(int argc, char** argv) {
    mediainfo::SetDebugOutput(false);
    auto prepare = [](bench::Run&) {
        if (Files().empty()) {
            std::fprintf(stderr,
                         "bench_mediainfo: no corpus: build the mediainfo_corpus target or set "
                         "MEDIAINFO_CORPUS\n");
            return 1;
        }
        ReportReadsAndDurations();
        ReportProcesses();
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare});
}
