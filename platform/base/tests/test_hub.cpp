// Who the hub wakes: only the waiters of the key notified, a waiter of several keys by any
// of them, the timed waiters of the process whose deadline the manual clock's advance
// reached, every waiter by a notify without a key; a wait in poll() as a sleep, or by its
// descriptor; and which threads of the process it sees waiting.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/hub.h"

namespace {

using ce::hub::Key;

Key key_for(int i) {
    return ce::hub::unit_key("test-hub", static_cast<uint64_t>(i));
}

void wait_for_sleepers(int n) {
    while (ce::clock::sleepers() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A far deadline on the manual clock: the wait counts as a sleeper (so the test knows the
// thread is asleep) and only a wake-up can end it.
uint64_t far_deadline() {
    return ce::clock::now_ms() + 1000000;
}

class HubManualClock : public ::testing::Test {
protected:
    void SetUp() override { ce::clock::use_manual(); }
    void TearDown() override { ce::clock::use_real(); }
};

TEST(HubKeys, EachNotifyWakesOnlyTheThreadsWaitingOnItsKey) {
    constexpr int kThreads = 16, kRounds = 5;
    std::vector<std::atomic<int>> turn(kThreads);
    std::atomic<int> done{0};
    const Key done_key = key_for(1000);
    std::vector<uint64_t> woken(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            uint64_t before = ce::hub::wakes();
            for (int r = 1; r <= kRounds; ++r) {
                ce::hub::wait_until(
                    key_for(i), [&] { return turn[i].load() >= r; }, ce::clock::kForever);
                ++done;
                ce::hub::notify(done_key);
            }
            woken[i] = ce::hub::wakes() - before;
        });
    }
    uint64_t main_before = ce::hub::wakes();
    for (int r = 1; r <= kRounds; ++r) {
        for (int i = 0; i < kThreads; ++i) {
            turn[i] = r;
            ce::hub::notify(key_for(i));
        }
        ce::hub::wait_until(
            done_key, [&] { return done.load() == r * kThreads; }, ce::clock::kForever);
    }
    for (auto& t : threads) t.join();
    // Each thread was notified kRounds times; a hub that woke everyone for every change
    // would have woken it for each of the other threads' turns and answers too.
    for (int i = 0; i < kThreads; ++i) EXPECT_LE(woken[i], uint64_t{kRounds}) << "thread " << i;
    EXPECT_LE(ce::hub::wakes() - main_before, uint64_t{kRounds * kThreads});
}

TEST_F(HubManualClock, AWaitOnSeveralKeysWakesForAnyOfThem) {
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        std::atomic<bool> flag{false};
        std::atomic<bool> woke{false};
        uint64_t wakes = 0;
        std::thread waiter([&] {
            uint64_t before = ce::hub::wakes();
            woke = ce::hub::wait_until(
                {key_for(10), key_for(11), key_for(12)}, [&] { return flag.load(); },
                far_deadline());
            wakes = ce::hub::wakes() - before;
        });
        wait_for_sleepers(1);
        ce::hub::notify(key_for(13));  // a key it does not wait on: no wake-up
        flag = true;
        ce::hub::notify(key_for(10 + which));
        waiter.join();
        EXPECT_TRUE(woke.load());
        EXPECT_EQ(wakes, 1u) << "woken by a key it does not wait on";
    }
}

TEST_F(HubManualClock, AdvanceWakesEveryTimedWaiterAndNoUntimedOne) {
    constexpr int kTimed = 8;
    std::atomic<int> ended{0};
    std::vector<std::thread> timed;
    uint64_t deadline = ce::clock::now_ms() + 100;
    for (int i = 0; i < kTimed; ++i) {
        timed.emplace_back([&, i] {
            // Each waits on a key of its own that nobody notifies: only the clock ends it.
            ce::hub::wait_until(
                key_for(100 + i), [] { return false; }, deadline + i);
            ++ended;
        });
    }
    std::atomic<bool> release{false}, looked{false};
    uint64_t untimed_wakes = 0;
    std::thread untimed([&] {
        uint64_t before = ce::hub::wakes();
        // Its key is published before its first look: from then on every wake counts.
        ce::hub::wait_until(
            key_for(200),
            [&] {
                looked = true;
                return release.load();
            },
            ce::clock::kForever);
        untimed_wakes = ce::hub::wakes() - before;
    });
    wait_for_sleepers(kTimed);
    while (!looked) std::this_thread::yield();
    EXPECT_TRUE(ce::clock::advance_settled(99));
    EXPECT_EQ(ended.load(), 0) << "a timed wait ended before its deadline";
    ce::clock::advance(100);  // past every deadline: one advance ends them all
    for (auto& t : timed) t.join();
    EXPECT_EQ(ended.load(), kTimed);
    release = true;
    ce::hub::notify(key_for(200));
    untimed.join();
    EXPECT_EQ(untimed_wakes, 1u) << "the clock woke a wait without a deadline";
}

TEST_F(HubManualClock, ANotifyWithoutAKeyWakesEveryWaiter) {
    constexpr int kThreads = 4;
    std::atomic<bool> flag{false};
    std::vector<std::thread> threads;
    bool met[kThreads] = {};  // what each wait returned: true when its condition ended it
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            met[i] = ce::hub::wait_until(
                key_for(300 + i), [&] { return flag.load(); }, far_deadline());
        });
    wait_for_sleepers(kThreads);
    flag = true;
    ce::hub::notify();
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(met[i]) << "waiter " << i;
}

// A wait in poll() on a pipe ends as a sleep would, by its key or the clock, and also when
// the pipe is readable; a wait nested in another may not poll (the outer keys may be
// another process's, which cannot reach its eventfd).
TEST_F(HubManualClock, APollingWaitEndsByItsKeyTheClockOrItsDescriptor) {
    enum class End { Key, Clock, Descriptor };
    for (End end : {End::Key, End::Clock, End::Descriptor}) {
        SCOPED_TRACE(static_cast<int>(end));
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        std::atomic<bool> flag{false};
        bool woken = false, could_poll = false, nested_could_poll = true;
        short revents = -1;
        uint64_t deadline = ce::clock::now_ms() + 100;
        std::thread waiter([&] {
            ce::hub::Interest in{key_for(400)};
            could_poll = in.can_poll();
            {
                ce::hub::Interest inner{key_for(401)};
                nested_could_poll = inner.can_poll();
            }
            pollfd fd{p[0], POLLIN, 0};
            for (;;) {
                uint32_t m = in.mark();
                if (flag.load()) break;
                woken = in.poll(m, deadline, &fd, 1);
                if (!woken || fd.revents) break;
            }
            revents = fd.revents;
        });
        wait_for_sleepers(1);
        if (end == End::Key) {
            flag = true;
            ce::hub::notify(key_for(400));
        } else if (end == End::Clock) {
            ce::clock::advance(100);
        } else {
            ASSERT_EQ(::write(p[1], "x", 1), 1);
        }
        waiter.join();
        EXPECT_TRUE(could_poll);
        EXPECT_FALSE(nested_could_poll);
        EXPECT_EQ(woken, end != End::Clock);
        EXPECT_EQ(revents, end == End::Descriptor ? POLLIN : 0);
        ::close(p[0]);
        ::close(p[1]);
    }
}

// A thread is seen waiting from the moment it sleeps in a wait until something ends the
// wait: a notify of its key, or the clock reaching its deadline (an advance short of it
// leaves it asleep). Before and after, while it runs, it is not.
TEST_F(HubManualClock, AThreadIsSeenWaitingOnlyWhileNothingHasEndedItsWait) {
    enum class End { Notify, Deadline };
    for (End end : {End::Notify, End::Deadline}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::atomic<bool> known{false}, go{false}, woken{false}, release{false};
        const uint64_t deadline =
            end == End::Deadline ? ce::clock::now_ms() + 10 : ce::clock::kForever;
        std::thread t([&] {
            ce::hub::enroll();
            known = true;
            while (!go) std::this_thread::yield();  // running, known to the hub
            ce::hub::wait_until(
                key_for(500), [&] { return woken.load(); }, deadline);
            while (!release) std::this_thread::yield();  // running again
        });
        while (!known) std::this_thread::yield();
        EXPECT_FALSE(ce::hub::others_waiting());
        go = true;
        ASSERT_TRUE(ce::hub::wait_others_waiting(60000));
        EXPECT_TRUE(ce::hub::others_waiting());
        if (end == End::Deadline) {
            ce::clock::advance(5);
            EXPECT_TRUE(ce::hub::others_waiting()) << "an advance short of the deadline";
            ce::clock::advance(5);
        } else {
            woken = true;
            ce::hub::notify(key_for(500));
        }
        EXPECT_FALSE(ce::hub::others_waiting());
        release = true;
        t.join();
        EXPECT_TRUE(ce::hub::others_waiting()) << "an ended thread is no thread to wait for";
    }
}

}  // namespace
