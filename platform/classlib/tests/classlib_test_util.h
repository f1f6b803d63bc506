#pragma once
// Helpers for the class-library tests: pumping this thread's messages until something
// holds, and a window that collects the text lines other programs send it.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/winuser.h"

namespace cltest {

// Dispatches what is queued for this thread.
inline void drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Pumps messages until `done` holds or about ten seconds pass (a guard, not a measure).
inline bool pump_until(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace cltest
