#pragma once
// The one clock behind every timed call of the platform (tick counts, Sleep, waits,
// timers). A process can switch to a manual clock that moves only when advanced, so
// tests of timeouts run instantly and never flake.
#include <cstdint>

#include "ce/types.h"

DWORD GetTickCount();
void Sleep(DWORD milliseconds);

namespace ce::clock {

inline constexpr uint64_t kForever = UINT64_MAX;

// Milliseconds on the platform clock (monotonic; the manual clock starts at 0).
uint64_t now_ms();
// Deadline helper: now + timeout, kForever for INFINITE.
uint64_t deadline_after(DWORD timeout_ms);

// Switches this process to the manual clock (idempotent). Tests call it first.
void use_manual();
bool is_manual();
// Back to the real clock (tests that share one process restore it when they end).
void use_real();
// Moves the manual clock forward and wakes every waiter whose deadline came (and those
// waiting on any change).
void advance(uint64_t milliseconds);
// Number of threads of this process blocked on the clock (in a wait with a deadline or
// in Sleep); lets a test advance only once the thread under test is really waiting.
int sleepers();
// Moves the manual clock forward, then waits (up to give_up_ms of real time) until every
// thread whose deadline came has looked at the new time and blocked again or gone on. A thread that
// reads the clock right after its Sleep ends thus reads the time it was woken at, however busy the
// machine is. False when the give-up time ran out.
bool advance_settled(uint64_t milliseconds, DWORD give_up_ms = 5000);

}  // namespace ce::clock
