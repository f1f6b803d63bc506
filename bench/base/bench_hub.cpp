// Wake-up latency of the hub (a change in one thread seen by a waiter in another), against a
// std::condition_variable ping-pong as the reference. The event ping-pong runs beside idle
// threads that each wait on an event of their own: a hub that wakes every waiter for each
// change pays for every one of them, a hub that wakes only the waiter does not.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/kernel.h"
#include "event_round_trips.h"

static void BM_HubPingPong(benchmark::State& state) {
    std::atomic<int> turn{0};
    std::atomic<bool> stop{false};
    const ce::hub::Key key = ce::hub::key_of(&turn);
    std::thread peer([&] {
        while (!stop) {
            ce::hub::wait_until(
                key, [&] { return turn.load() == 1 || stop; }, ce::clock::kForever);
            if (stop) break;
            turn = 0;
            ce::hub::notify(key);
        }
    });
    for (auto _ : state) {
        turn = 1;
        ce::hub::notify(key);
        ce::hub::wait_until(
            key, [&] { return turn.load() == 0; }, ce::clock::kForever);
    }
    stop = true;
    ce::hub::notify(key);
    peer.join();
}
BENCHMARK(BM_HubPingPong)->UseRealTime();

// SetEvent in one thread, WaitForSingleObject returning in the other, and back; range(0)
// idle threads wait meanwhile, each on its own event.
static void BM_EventPingPong(benchmark::State& state) {
    const auto idle_count = static_cast<size_t>(state.range(0));
    std::vector<HANDLE> idle_events;
    std::vector<std::thread> idle;
    for (size_t i = 0; i < idle_count; ++i) {
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        idle_events.push_back(h);
        idle.emplace_back([h] { WaitForSingleObject(h, INFINITE); });
    }
    event_round_trips(state);
    for (HANDLE h : idle_events) SetEvent(h);
    for (auto& t : idle) t.join();
    for (HANDLE h : idle_events) CloseHandle(h);
}
BENCHMARK(BM_EventPingPong)->Arg(0)->Arg(16)->Arg(64)->UseRealTime();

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

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        run.print_against(bench::format("\nround trip / condition variable ping-pong (%.0f ns):\n",
                                        run.time(run.peer())),
                          "  %-36s %6.2f\n");
        return 0;
    };
    return bench::bench_main(argc, argv,
                             {.peer = "BM_CondvarPingPong/real_time", .report = report});
}
