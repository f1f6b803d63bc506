#include "ce/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "ce/hub.h"
#include "shared_page.h"

namespace ce {
namespace detail {

std::atomic<uint64_t>& timed_waits() {
    static std::atomic<uint64_t> waits{0};
    return waits;
}

}  // namespace detail

namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manual_now{0};
// Timed waits (detail::timed_waits): one word, so a reader never sees a thread waiting whose
// start it has not counted, nor a start without its waiter.
int waiting_now(uint64_t word) {
    return static_cast<int>(static_cast<uint32_t>(word));
}
uint32_t starts_of(uint64_t word) {
    return static_cast<uint32_t>(word >> 32);
}

uint64_t real_now_ms() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

}  // namespace

namespace clock {

uint64_t now_ms() {
    return g_manual.load() ? g_manual_now.load() : real_now_ms();
}

uint64_t deadline_after(DWORD timeout_ms) {
    return timeout_ms == INFINITE ? kForever : now_ms() + timeout_ms;
}

void use_manual() {
    g_manual.store(true);
}
void use_real() {
    g_manual.store(false);
    hub::notify();
}
bool is_manual() {
    return g_manual.load();
}

void advance(uint64_t milliseconds) {
    g_manual_now.fetch_add(milliseconds);
    detail::wake_clock_waiters();
}

int sleepers() {
    return waiting_now(detail::timed_waits().load());
}

bool advance_settled(uint64_t milliseconds, DWORD give_up_ms) {
    // An advance wakes every sleeper whose deadline came; each one then begins a new timed
    // wait (its next Sleep) unless it goes on to block without a deadline or ends. Counting
    // those starts tells when the woken threads have taken the step.
    uint64_t before = detail::timed_waits().load();
    auto waiting = static_cast<uint32_t>(waiting_now(before));
    g_manual_now.fetch_add(milliseconds);
    const uint32_t asleep = detail::wake_clock_waiters();
    const uint32_t woken = waiting > asleep ? waiting - asleep : 0;
    // Each begun wait is counted before it shows, and showing it wakes this thread, which
    // sleeps meanwhile. A thread with no slot of the hub shows nothing: a look every 10 ms.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
    detail::WaitChanges changes;
    for (;;) {
        const uint32_t mark = changes.mark();
        if (starts_of(detail::timed_waits().load()) - starts_of(before) >= woken) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up) return false;
        changes.sleep(mark, std::min(give_up, now + std::chrono::milliseconds(10)));
    }
}

}  // namespace clock
}  // namespace ce

DWORD GetTickCount() {
    return static_cast<DWORD>(ce::clock::now_ms());
}

void Sleep(DWORD milliseconds) {
    if (!ce::clock::is_manual()) {
        if (milliseconds == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    ce::hub::sleep_until(ce::clock::deadline_after(milliseconds));
}
