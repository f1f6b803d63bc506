#pragma once
// What the start-up benchmarks of the unit's programs share: this process holds the window
// server, whose present hook stamps the first composed frame after a start that shows the
// program's first picture (the screen is black while no window shows), and starts a program
// as the unit starts its programs, through the program table with CreateProcess, showing it
// with UM_SHOWWINDOW (1, 0) as soon as its window exists.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/ui_server.h"
#include "ce/winuser.h"
#include "run_quiet.h"
#include "system/UnitProtocol.h"

namespace benchstart {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ce::ui::server::Screen;

inline constexpr auto kLimit = std::chrono::seconds(15);  // a guard against a hang, not a measure

// The reference program in the program table. Its few milliseconds vary more from start to
// start than a real program's start, so it is started more often.
inline constexpr const char16_t* kEmptyPath = u"\\ZAL\\System\\BenchEmpty.exe";
inline constexpr int kEmptyStarts = 20;

inline int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

inline double ms_between(int64_t from_ns, int64_t to_ns) {
    return static_cast<double>(to_ns - from_ns) / 1e6;
}

// What a program's first frame shows. A program that composes its screens before it is
// shown has its first picture whole in the first frame that is not blank; the one-colour
// peers paint once they are shown, and the server can compose their window while that paint
// is under way, so theirs is the first frame with no black pixel left.
enum class FirstFrame { kNotBlank, kFilled };

// What the window server presents: whether the screen is blank, and the first frame that
// shows the started program's first picture since the watch was armed.
struct FrameWatch {
    std::atomic<bool> blank{true};
    std::atomic<bool> armed{false};
    std::atomic<FirstFrame> wanted{FirstFrame::kNotBlank};
    std::atomic<int64_t> first_ns{0};

    void arm(FirstFrame what) {
        first_ns = 0;
        wanted = what;
        armed = true;
    }
    void on_present(const Screen& s) {
        auto lit = [](uint32_t p) { return (p & 0xFFFFFF) != 0; };
        blank = std::none_of(s.pixels.begin(), s.pixels.end(), lit);
        const bool shown = wanted == FirstFrame::kFilled
                               ? std::all_of(s.pixels.begin(), s.pixels.end(), lit)
                               : !blank;
        if (shown && armed.exchange(false)) first_ns = now_ns();
    }
};
inline FrameWatch g_frames;

// New lines of a JSON-lines log as they are appended.
class LogTail {
public:
    explicit LogTail(fs::path path) : path_(std::move(path)) {}
    // Skips what the log holds now.
    void skip() {
        std::error_code ec;
        offset_ = fs::exists(path_, ec) ? fs::file_size(path_, ec) : 0;
        pending_.clear();
    }
    // How many complete new lines contain `needle`.
    int count(const std::string& needle) {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return 0;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string chunk((std::istreambuf_iterator<char>(in)), {});
        offset_ += chunk.size();
        pending_ += chunk;
        int n = 0;
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            if (pending_.substr(0, nl).find(needle) != std::string::npos) ++n;
            pending_.erase(0, nl + 1);
        }
        return n;
    }

private:
    fs::path path_;
    uintmax_t offset_ = 0;
    std::string pending_;
};

// The programs' logs go to a file of the run rather than between the results: standard
// error points there while a program is started, which inherits it.
inline int g_programs_log = -1;

// Opens the programs' log, `programs.log` in `dir`, and returns its path.
inline fs::path open_programs_log(const fs::path& dir) {
    const fs::path file = dir / "programs.log";
    g_programs_log = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return file;
}

class ToProgramsLog : public ErrorsTo {
public:
    ToProgramsLog() : ErrorsTo(g_programs_log) {}
};

// Runs the window server in a thread of this process, its presents watched by g_frames.
inline bool start_window_server(std::thread& server) {
    int fd = ce::ui::server::claim_socket(nullptr);
    if (fd < 0) return false;
    ce::ui::server::Options o;
    o.present = [](const Screen& s, const RECT&) { g_frames.on_present(s); };
    server = std::thread([fd, o] { ce::ui::server::run(fd, o); });
    return true;
}

inline void stop_window_server(std::thread& server) {
    if (!server.joinable()) return;
    ce::ui::server::stop();
    server.join();
}

// One start of a program: to its first frame, and for the radio to its tune.
struct StartTimes {
    double first_frame_ms = 0;
    double tuned_ms = 0;
};

class ProgramRun {
public:
    // `close` is the message that ends the program (WM_CLOSE unless it wants another).
    ProgramRun(const char16_t* ce_path, const char16_t* title, FirstFrame first,
               UINT close = WM_CLOSE)
        : path_(ce_path), title_(title), first_(first), close_(close) {}
    ~ProgramRun() { Close(); }

    // Starts the program and waits for its first frame and, with `tail`, its tune.
    std::optional<StartTimes> Start(LogTail* tail, std::string& error) {
        auto fail = [&error](const char* what) {
            error = what;
            return std::nullopt;
        };
        for (auto until = Clock::now() + kLimit; !g_frames.blank;) {
            if (Clock::now() > until) return fail("the screen did not clear");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (tail) tail->skip();
        std::u16string args;
        g_frames.arm(first_);
        const int64_t t0 = now_ns();
        BOOL created;
        {
            ToProgramsLog to_log;
            created = CreateProcessW(path_, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, nullptr, &pi_);
        }
        if (!created) return fail("CreateProcess failed");
        started_ = true;
        int64_t tuned_ns = 0;
        for (auto until = Clock::now() + kLimit;;) {
            if (!hwnd_ && (hwnd_ = FindWindowW(nullptr, title_)))
                PostMessageW(hwnd_, UM_SHOWWINDOW, 1, 0);
            if (tail && !tuned_ns && tail->count("\"op\":\"tuned\"") > 0) tuned_ns = now_ns();
            const bool framed = g_frames.first_ns != 0;
            if (framed && (!tail || tuned_ns)) break;
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0)
                return fail("the program ended during start-up");
            if (Clock::now() > until)
                return fail(framed ? "the tuner was never tuned" : "no frame");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        StartTimes t;
        t.first_frame_ms = ms_between(t0, g_frames.first_ns);
        if (tail) t.tuned_ms = ms_between(t0, tuned_ns);
        return t;
    }

    // Ends the program with its close message (killed when it does not end) and waits for
    // its end.
    void Close() {
        if (!started_) return;
        if (hwnd_) PostMessageW(hwnd_, close_, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0)
            TerminateProcess(pi_.hProcess, 1);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        started_ = false;
        hwnd_ = nullptr;
    }

private:
    const char16_t* path_;
    const char16_t* title_;
    FirstFrame first_;
    UINT close_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
    HWND hwnd_ = nullptr;
};

struct Totals {
    double first_frame_ms = 0;
    double tuned_ms = 0;
    int runs = 0;
};
inline bool g_failed = false;  // a start failed: the run ends in failure

// The benchmark of a program's start: once to warm up, then once per iteration, each timed
// to its first frame (and with `tail` to its tune); `not_ready` says why none can start.
inline void run_starts(benchmark::State& state, const std::string& not_ready,
                       const char16_t* ce_path, const char16_t* title, FirstFrame first, UINT close,
                       LogTail* tail, Totals& totals) {
    auto skip = [&state](const std::string& why) {
        g_failed = true;
        state.SkipWithError(why.c_str());
    };
    if (!not_ready.empty()) return skip(not_ready);
    std::string error;
    {
        ProgramRun warm(ce_path, title, first, close);
        if (!warm.Start(tail, error)) return skip("warm-up: " + error);
    }
    totals = {};
    for (auto _ : state) {
        ProgramRun run(ce_path, title, first, close);
        auto t = run.Start(tail, error);
        if (!t) {
            skip(error);
            break;
        }
        state.SetIterationTime(t->first_frame_ms / 1000);
        totals.first_frame_ms += t->first_frame_ms;
        totals.tuned_ms += t->tuned_ms;
        ++totals.runs;
    }
    if (totals.runs == 0) return;
    state.counters["first_frame_ms"] = totals.first_frame_ms / totals.runs;
    if (tail) state.counters["tuned_ms"] = totals.tuned_ms / totals.runs;
}

}  // namespace benchstart
