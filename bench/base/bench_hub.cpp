// Wake-up latency of the hub (an event set in one thread seen by a waiter in another),
// against a std::condition_variable ping-pong as the reference.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ce/clock.h"
#include "ce/hub.h"

static void BM_HubPingPong(benchmark::State& state) {
    std::atomic<int> turn{0};
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (!stop) {
            ce::hub::wait_until([&] { return turn.load() == 1 || stop; }, ce::clock::kForever);
            if (stop) break;
            turn = 0;
            ce::hub::notify();
        }
    });
    for (auto _ : state) {
        turn = 1;
        ce::hub::notify();
        ce::hub::wait_until([&] { return turn.load() == 0; }, ce::clock::kForever);
    }
    stop = true;
    ce::hub::notify();
    peer.join();
}
BENCHMARK(BM_HubPingPong)->UseRealTime();

static void BM_CondvarPingPong(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    bool stop = false;
    std::thread peer([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) break;
            turn = 0;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        turn = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    peer.join();
}
BENCHMARK(BM_CondvarPingPong)->UseRealTime();

BENCHMARK_MAIN();
