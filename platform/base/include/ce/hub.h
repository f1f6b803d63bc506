#pragma once
// The wake-up hub: how a thread of any process of the unit sleeps until something it waits
// for may have changed. Each waitable thing has a key; a waiting thread publishes the keys
// it waits on in its slot of the page every process maps from the runtime folder, and
// whoever changes a thing's state notifies its key afterwards, which wakes only the threads
// whose slots name that key. No wake-up can be lost between a waiter's check and its sleep.
//
// A key of this process's own objects comes from the object's address; a thing that threads
// of several processes wait on (a named event, say) needs a key every process computes
// alike (unit_key). notify() without a key wakes every waiter of the unit, for the rare
// change nobody keyed; the manual clock's advance wakes every thread of its process whose
// deadline came.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace ce::detail {
struct WaiterSlot;
}

namespace ce::hub {

struct Key {
    uint64_t id;
    friend bool operator==(Key, Key) = default;
};

// The key of an object of this process, by its address.
Key key_of(const void* object);
// The key of a thing known alike to every process of the unit: a kind and its identity
// within the kind (a file's device and inode, a process id...).
Key unit_key(std::string_view kind, uint64_t id, uint64_t more = 0);

// Wakes the threads waiting on `key` (and those waiting on any change).
void notify(Key key);
// Wakes every waiting thread of the unit.
void notify();

// Says "wait on any change": such a waiter is woken by every notify of the unit.
struct AnyChange {};
inline constexpr AnyChange any_change{};

// The current thread's interest in some keys, published while the object lives (scopes
// nest: an inner one adds its keys for its own life). The loop of a wait:
//     Interest in{key};
//     for (;;) { uint32_t m = in.mark(); if (condition) break; in.sleep(m, deadline); }
class Interest {
public:
    explicit Interest(std::span<const Key> keys);
    Interest(std::initializer_list<Key> keys)
        : Interest(std::span<const Key>(keys.begin(), keys.size())) {}
    explicit Interest(AnyChange);
    ~Interest();
    Interest(const Interest&) = delete;
    Interest& operator=(const Interest&) = delete;

    // Adds a key for the rest of this scope.
    void add(Key key);
    // Read before checking the condition; sleep() then returns at once if anything
    // notified since.
    uint32_t mark();
    // Sleeps until a notify of one of the keys after `mark` or the platform clock reaching
    // deadline_ms (ce::clock::kForever: no deadline). False when the deadline passed.
    bool sleep(uint32_t mark, uint64_t deadline_ms);

    // Whether poll() can be used: the thread has a slot and an eventfd, and this is the
    // outermost scope, so that every key it waits on is one of this process's own.
    bool can_poll();
    // The same wait in poll(), which also ends when one of `fds` is ready (their revents
    // are set), for a thread that reads descriptors itself rather than have another thread
    // read them and notify it. Only notifies from this process wake it (and the manual
    // clock's advance); one from another process is seen within a second. Without
    // can_poll(), sleep() (the descriptors are not watched).
    bool poll(uint32_t mark, uint64_t deadline_ms, pollfd* fds, size_t count);

private:
    void publish(std::span<const Key> keys);

    detail::WaiterSlot* slot_;
    uint32_t saved_keys_ = 0;
    uint32_t saved_flags_ = 0;
};

// Blocks until pred() holds or the deadline passes; returns pred()'s last value.
template <class Pred>
bool wait_until(Interest& interest, Pred pred, uint64_t deadline_ms) {
    for (;;) {
        uint32_t seen = interest.mark();
        if (pred()) return true;
        if (!interest.sleep(seen, deadline_ms)) return pred();
    }
}
template <class Pred>
bool wait_until(Key key, Pred pred, uint64_t deadline_ms) {
    Interest interest{key};
    return wait_until(interest, pred, deadline_ms);
}
template <class Pred>
bool wait_until(std::initializer_list<Key> keys, Pred pred, uint64_t deadline_ms) {
    Interest interest(keys);
    return wait_until(interest, pred, deadline_ms);
}
// Woken by any change of the unit: for conditions nobody notifies by key.
template <class Pred>
bool wait_until(Pred pred, uint64_t deadline_ms) {
    Interest interest(any_change);
    return wait_until(interest, pred, deadline_ms);
}

// Sleeps until the platform clock reaches deadline_ms; nothing else ends it.
void sleep_until(uint64_t deadline_ms);

// How many times notifiers woke the current thread so far (for tests of who is woken).
uint64_t wakes();

// Which threads of this process wait. A thread is known to the hub from its first wait, or
// from its start when CreateThread started it (enroll() makes any other thread known at
// once). A known thread is waiting while it sleeps in a wait of the platform (a wait on
// objects, a Sleep, a message wait) that nothing has ended yet: no notify of its keys since
// it looked, and its deadline, if it has one, still ahead on the platform clock. A thread
// that blocks anywhere else (a mutex, a read of a pipe) counts as running, and a wake from
// another process is seen once the thread it woke runs.
//
// Makes the calling thread known to the hub before its first wait.
void enroll();
// True when every other known thread of this process is waiting: none can run until
// something notifies it or the clock reaches a deadline. A program on the manual clock asks
// it before moving the clock, so that what came due has run.
bool others_waiting();
// Blocks until others_waiting() holds, asleep until the last of the process's threads to
// begin its wait (or to end) wakes it; false when give_up_ms of real time passed first.
bool wait_others_waiting(uint32_t give_up_ms);

}  // namespace ce::hub
