#pragma once
// The page every process of the unit maps from the runtime folder: the unit's clock offset
// and the hub's table of waiting threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace ce::detail {

// One thread's place in the hub: claimed by its owner on its first wait, given back when it
// ends (a dead owner's slot is taken over when no slot is free).
struct WaiterSlot {
    static constexpr uint32_t kKeys = 12;
    static constexpr uint32_t kAnyKey = 1;  // woken by every notify
    static constexpr uint32_t kTimed = 2;   // sleeping with a deadline (the manual clock wakes it)

    std::atomic<uint32_t> word;  // the owner sleeps on it; every wake moves it
    std::atomic<uint32_t> flags;
    std::atomic<uint64_t> owner;      // pid << 32 | tid; 0 when free
    std::atomic<uint64_t> wakes;      // wakes sent to this slot since it was claimed
    std::atomic<uint32_t> key_count;  // keys[0, key_count) are waited on
    uint32_t reserved;
    std::atomic<uint64_t> keys[kKeys];
};
static_assert(sizeof(WaiterSlot) == 128);

struct SharedPage {
    static constexpr uint32_t kLayout = 0x48554232;  // "HUB2": this layout
    static constexpr uint32_t kSlots = 512;

    std::atomic<uint32_t> layout;
    // Moved by every notify. Waiters and notifiers both change it, which orders a waiter's
    // published keys against a notifier's state change; a thread without a slot sleeps on it.
    std::atomic<uint32_t> generation;
    std::atomic<int64_t> local_offset_ms;  // unit time minus host time
    std::atomic<uint32_t> slots_used;      // slots [0, slots_used) were ever claimed
    std::atomic<uint32_t> unslotted_waiters;
    uint8_t reserved[40];
    WaiterSlot slots[kSlots];
};
static_assert(sizeof(SharedPage) % 64 == 0);

SharedPage& shared_page();
// Maps the page of the runtime folder `dir` (this process's own page when the folder is not
// usable); called once, as ce::runtime::runtime_dir() resolves the folder.
void map_shared_page(const std::filesystem::path& dir);

}  // namespace ce::detail

namespace ce::detail {

// The clock's count of timed waits (for ce::clock::sleepers and advance_settled): the high
// half counts the waits begun, the low half the threads waiting now.
std::atomic<uint64_t>& timed_waits();
// The manual clock moved: wakes every thread of this process whose deadline came, or that
// waits on any change; returns how many timed waits it left asleep.
uint32_t wake_clock_waiters();

// While it lives, the calling thread is woken each time a thread of this process begins or
// ends a wait, or takes or gives back its slot: read mark(), check, sleep(mark, until).
class WaitChanges {
public:
    WaitChanges();
    ~WaitChanges();
    WaitChanges(const WaitChanges&) = delete;
    WaitChanges& operator=(const WaitChanges&) = delete;
    uint32_t mark() const;
    void sleep(uint32_t mark, std::chrono::steady_clock::time_point until) const;
};

}  // namespace ce::detail
