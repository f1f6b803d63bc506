#pragma once
// Round trips through two auto-reset events between the benchmark's thread and a peer
// thread: SetEvent in one, WaitForSingleObject returning in the other, and back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "ce/kernel.h"

inline void event_round_trips(benchmark::State& state) {
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0 && !stop) SetEvent(pong);
    });
    for (auto _ : state) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    stop = true;
    SetEvent(ping);
    peer.join();
    CloseHandle(ping);
    CloseHandle(pong);
}
