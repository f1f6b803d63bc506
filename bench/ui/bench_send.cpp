// Cross-process SendMessage round trips against the floor under them: a bare ping-pong of
// one byte over a Unix stream socket pair between two processes on the same machine.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "ce/winuser.h"
#include "peer_program.h"

namespace {

// Both benchmarks count round trips to a second process: a forked child that echoes bytes, and a
// peer started with --echo-peer, which main routes to run_echo_peer and its message loop. Each
// leaves its rate in a global, and the report divides one by the other once both are set.
double g_socket_rate = 0;
double g_send_rate = 0;

// Gives 0 when no time has passed, which the report treats as not measured.
double rate(benchmark::IterationCount n, std::chrono::steady_clock::time_point t0) {
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    return s.count() > 0 ? static_cast<double>(n) / s.count() : 0;
}

void BM_SocketPingPong(benchmark::State& state) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return state.SkipWithError("socketpair");
    pid_t pid = fork();
    if (pid == 0) {
        // The child drops its copy of the parent's end; while it held one, its own read would
        // never see the end of the stream.
        close(sv[0]);
        char c;
        while (read(sv[1], &c, 1) == 1)
            if (write(sv[1], &c, 1) != 1) break;
        // _exit skips the exit handlers and the stdio buffers inherited through fork, which belong
        // to the parent.
        _exit(0);
    }
    close(sv[1]);
    char c = 1;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // One byte is under way at a time, so each iteration is a full round trip.
        if (write(sv[0], &c, 1) != 1 || read(sv[0], &c, 1) != 1) break;
    }
    g_socket_rate = rate(state.iterations(), t0);
    // Closing this end makes the child's read return 0 and its loop end. It must come before
    // waitpid, which would otherwise wait forever.
    close(sv[0]);
    waitpid(pid, nullptr, 0);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

LRESULT echo_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The reply differs from the value sent, so the sender can tell that this procedure handled
    // this very message.
    if (msg == WM_USER) return static_cast<LRESULT>(wp + 1);
    if (msg == WM_CLOSE) PostQuitMessage(0);
    return DefWindowProcW(h, msg, wp, lp);
}

void BM_CrossProcessSendMessage(benchmark::State& state) {
    // This process holds the window server; the child joins it with a window of its own.
    RegisterWindowMessageW(u"HU_BENCH");
    // The second argument is the title run_echo_peer gives its window; the two must stay equal.
    benchunit::Peer peer = benchunit::start_peer("--echo-peer", u"BENCH_ECHO");
    if (!peer.window) return state.SkipWithError("the echo window did not appear");
    HWND h = peer.window;
    WPARAM n = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        LRESULT r = SendMessageW(h, WM_USER, n, 0);
        if (r != static_cast<LRESULT>(n + 1)) {
            state.SkipWithError("wrong reply");
            break;
        }
        ++n;
    }
    // Taken before close_peer, so the peer's shutdown does not count.
    g_send_rate = rate(state.iterations(), t0);
    benchunit::close_peer(peer);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Real time is used because this process spends much of a round trip waiting for the other.
BENCHMARK(BM_SocketPingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CrossProcessSendMessage)->UseRealTime()->MinTime(1.0);

}  // namespace

int run_echo_peer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = echo_proc;
    wc.lpszClassName = u"Echo";
    RegisterClassW(&wc);
    CreateWindowExW(0, u"Echo", u"BENCH_ECHO", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                    nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    return 0;
}

int main(int argc, char** argv) {
    // Checked before bench_main, so that the child serves its window instead of running the
    // benchmarks itself.
    if (argc > 1 && std::string(argv[1]) == "--echo-peer") return run_echo_peer();
    auto report = [](bench::Run&) {
        if (g_socket_rate > 0 && g_send_rate > 0)
            std::printf("SendMessage round trips: %.0f/s, socket ping-pong: %.0f/s, ratio %.3f\n",
                        g_send_rate, g_socket_rate, g_send_rate / g_socket_rate);
        return 0;
    };
    return bench::bench_main(argc, argv, {.report = report});
}
