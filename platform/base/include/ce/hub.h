#pragma once
// The wake-up hub: one generation counter shared by every process of the unit (in the
// runtime folder). Whatever changes the state a thread may wait for (an event set, a
// thread ending, a process dying, the manual clock moving) bumps it; a waiter reads the
// generation, checks its condition, and sleeps until the generation moves or its
// deadline passes. No wake-up can be lost between the check and the sleep.
#include <cstdint>

namespace ce::hub {

uint32_t generation();
void notify();
// Sleeps until the generation differs from `seen` or the platform clock reaches
// `deadline_ms` (ce::clock::kForever: no deadline). Returns false when the deadline passed.
bool wait(uint32_t seen, uint64_t deadline_ms);

// Blocks until pred() holds or the deadline passes; returns pred()'s last value.
template <class Pred>
bool wait_until(Pred pred, uint64_t deadline_ms) {
    for (;;) {
        uint32_t seen = generation();
        if (pred()) return true;
        if (!wait(seen, deadline_ms)) return pred();
    }
}

}  // namespace ce::hub
