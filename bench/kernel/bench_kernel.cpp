// Wake-up round trips through events (SetEvent in one, a wait returning in the other and
// back), between two threads and between two processes, against a one-byte pipe
// ping-pong between the same pair as the reference. Prints event time / pipe time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench_main.h"
#include "ce/kernel.h"
#include "event_round_trips.h"
#include "ce/text.h"

// Handed to posix_spawn so that the pipe peer runs with this process's environment.
extern char** environ;

namespace {

// The benchmark and its child process meet through these names: whichever calls CreateEventW
// second gets the event that already exists.
const char16_t kPing[] = u"bench_kernel_ping";
const char16_t kPong[] = u"bench_kernel_pong";

std::string self_exe() {
    char buf[4096];
    // readlink writes no terminating zero, so the length it returns sets the string's end. A
    // failure gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The far end of a process round trip: answers each ping with a pong until killed.
int event_peer() {
    // The second argument, FALSE, makes the event auto-reset: a wait that returns also clears it,
    // so one SetEvent lets one round through.
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, kPing);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, kPong);
    for (;;) {
        if (WaitForSingleObject(ping, INFINITE) != WAIT_OBJECT_0) return 1;
        SetEvent(pong);
    }
}

// Echoes standard input to standard output byte by byte. When the benchmark closes its writing
// end, read returns 0 and the process ends with code 0.
int pipe_peer() {
    char c;
    while (::read(0, &c, 1) == 1)
        if (::write(1, &c, 1) != 1) return 1;
    return 0;
}

void BM_EventRoundTrip_Threads(benchmark::State& state) {
    event_round_trips(state);
}
// Real time, because the measuring thread spends the round trip blocked and its CPU time would
// leave out the peer's share.
BENCHMARK(BM_EventRoundTrip_Threads)->UseRealTime();

void BM_PipeRoundTrip_Threads(benchmark::State& state) {
    int there[2], back[2];
    if (::pipe(there) != 0 || ::pipe(back) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    std::thread peer([&] {
        char c;
        while (::read(there[0], &c, 1) == 1)
            if (::write(back[1], &c, 1) != 1) break;
    });
    char c = 'x';
    for (auto _ : state) {
        if (::write(there[1], &c, 1) != 1 || ::read(back[0], &c, 1) != 1) break;
    }
    ::close(there[1]);
    // The peer leaves its loop because the writing end was just closed and its read returns 0;
    // joining before that would block forever. The other three ends are closed only once the peer
    // no longer uses them.
    peer.join();
    for (int fd : {there[0], back[0], back[1]}) ::close(fd);
}
BENCHMARK(BM_PipeRoundTrip_Threads)->UseRealTime();

void BM_EventRoundTrip_Processes(benchmark::State& state) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, kPing);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, kPong);
    // Maps a path of the unit to this same executable, which CreateProcessW then starts with the
    // argument that main() sends to event_peer().
    ce::kernel::register_program(u"\\bench\\peer.exe", self_exe());
    std::u16string line = u"--peer=event";
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\bench\\peer.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, nullptr, &pi)) {
        state.SkipWithError("CreateProcess");
        return;
    }
    // One untimed round trip: the peer is up and holds both events.
    SetEvent(ping);
    // The ping may be set before the peer waits for it. It is not lost, since an auto-reset event
    // stays signalled until a wait takes it.
    WaitForSingleObject(pong, INFINITE);
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    // event_peer() loops without end, so it has to be terminated; the wait then makes sure that it
    // is gone before the handles are closed.
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, INFINITE);
    for (HANDLE h : {pi.hProcess, pi.hThread, ping, pong}) CloseHandle(h);
}
BENCHMARK(BM_EventRoundTrip_Processes)->UseRealTime();

void BM_PipeRoundTrip_Processes(benchmark::State& state) {
    int there[2], back[2];
    // Close-on-exec keeps the child from inheriting the original four descriptors. With a copy of
    // there[1] of its own it would never see the end of its input, and waitpid below would hang.
    if (::pipe2(there, O_CLOEXEC) != 0 || ::pipe2(back, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made as descriptors 0 and 1 do not carry the close-on-exec flag, so these two
    // survive into the child.
    posix_spawn_file_actions_adddup2(&actions, there[0], 0);
    posix_spawn_file_actions_adddup2(&actions, back[1], 1);
    std::string exe = self_exe(), arg = "--peer=pipe";
    char* argv[] = {exe.data(), arg.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(there[0]);
    ::close(back[1]);
    // The child's two ends are already closed on this side, whether or not the spawn succeeded.
    // With no writer left here, a peer that dies makes the read return 0 instead of blocking.
    if (rc != 0) {
        state.SkipWithError("posix_spawn");
        return;
    }
    char c = 'x';
    for (auto _ : state) {
        if (::write(there[1], &c, 1) != 1 || ::read(back[0], &c, 1) != 1) break;
    }
    ::close(there[1]);
    ::close(back[0]);
    ::waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_PipeRoundTrip_Processes)->UseRealTime();

int report(bench::Run& run) {
    auto print_ratio = [&](const char* pair, const std::string& event, const std::string& pipe) {
        // UseRealTime adds "/real_time" to the reported names, so the lookup must add it too. If
        // either time is missing the pair is left out; 12000 ns against 8000 ns would print 1.50.
        const double e = run.time(event + "/real_time"), p = run.time(pipe + "/real_time");
        if (e <= 0 || p <= 0) return;
        std::printf("%-10s event round trip / pipe round trip = %.2f (%.0f ns vs %.0f ns)\n", pair,
                    e / p, e, p);
    };
    print_ratio("threads", "BM_EventRoundTrip_Threads", "BM_PipeRoundTrip_Threads");
    print_ratio("processes", "BM_EventRoundTrip_Processes", "BM_PipeRoundTrip_Processes");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The child processes run this same program, so the peer arguments must be caught before
    // bench_main starts the benchmarks again in the child.
    if (argc > 1 && std::strcmp(argv[1], "--peer=event") == 0) return event_peer();
    if (argc > 1 && std::strcmp(argv[1], "--peer=pipe") == 0) return pipe_peer();
    return bench::bench_main(argc, argv, {.report = report});
}
