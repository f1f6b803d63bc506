// Waiting in a test on the wake-up hub, with a real-time alarm as the guard: the platform
// clock may be the manual one, which stands still while the test waits.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/testing.h"

namespace ce::testing {
namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kFirstRing = std::chrono::milliseconds(1);
constexpr auto kLongestRing = std::chrono::milliseconds(10);

// Notifies its key after 1, 2, 4, 8, then every 10 ms, and once more at `give_up`.
class Alarm {
public:
    explicit Alarm(Steady::time_point give_up) : thread_([this, give_up] { run(give_up); }) {}
    ~Alarm() {
        {
            std::lock_guard guard(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

private:
    void run(Steady::time_point give_up) {
        std::unique_lock lock(mu_);
        auto period = kFirstRing;
        for (;;) {
            const auto at = std::min(Steady::now() + period, give_up);
            if (cv_.wait_until(lock, at, [this] { return stop_; })) return;
            hub::notify(hub::key_of(this));
            // Only the ring set for give_up is the last: a ring set earlier but made late
            // (this thread preempted) may have woken the waiter before give_up, and it must
            // be woken once more.
            if (at >= give_up) return;
            period = std::min(period * 2, kLongestRing);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is built
};

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    if (done()) return true;
    const auto give_up = Steady::now() + limit;
    Alarm alarm(give_up);
    for (;;) {
        // Marked before the look: whatever changes after it ends the sleep at once.
        hub::Interest interest(hub::any_change);
        const uint32_t seen = interest.mark();
        if (done()) return true;
        if (Steady::now() >= give_up) return false;
        interest.sleep(seen, clock::kForever);
    }
}

}  // namespace ce::testing
