#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/runtime.h"
#include "ce/testing.h"

namespace {

void wait_for_sleepers(int n) {
    while (ce::clock::sleepers() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class ManualClock : public ::testing::Test {
protected:
    void SetUp() override { ce::clock::use_manual(); }
    void TearDown() override { ce::clock::use_real(); }
};

TEST_F(ManualClock, SleepEndsExactlyWhenTheClockReachesItsDeadline) {
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Sleep(5000);
        woke = true;
    });
    wait_for_sleepers(1);
    ce::clock::advance(4999);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(woke);
    ce::clock::advance(1);
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST_F(ManualClock, SettledStepsLetASleeperReadTheTimeItWokeAt) {
    // A thread reading the clock right after each Sleep sees its own deadline, however
    // late the scheduler runs it, when the clock moves only in settled steps.
    std::atomic<bool> stop{false};
    std::vector<DWORD> woke_at;
    std::thread sleeper([&] {
        while (!stop) {
            Sleep(100);
            woke_at.push_back(GetTickCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow thread
        }
    });
    wait_for_sleepers(1);
    DWORD t0 = GetTickCount();
    for (int step = 0; step < 20; ++step) ASSERT_TRUE(ce::clock::advance_settled(50));
    stop = true;
    ce::clock::advance(100);
    sleeper.join();
    ASSERT_GE(woke_at.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(woke_at[i], t0 + 100 * (i + 1)) << i;
}

TEST_F(ManualClock, TickCountMovesOnlyWhenAdvanced) {
    DWORD t0 = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetTickCount(), t0);
    ce::clock::advance(250);
    EXPECT_EQ(GetTickCount(), t0 + 250);
}

TEST(Hub, WaitUntilSeesAChangeMadeBeforeTheSleep) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        flag = true;
        ce::hub::notify();
    });
    EXPECT_TRUE(ce::hub::wait_until([&] { return flag.load(); }, ce::clock::deadline_after(5000)));
    setter.join();
}

TEST(Hub, WaitTimesOutOnTheRealClock) {
    uint64_t start = ce::clock::now_ms();
    EXPECT_FALSE(ce::hub::wait_until([] { return false; }, ce::clock::deadline_after(50)));
    EXPECT_GE(ce::clock::now_ms() - start, 50u);
}

const ce::hub::Key kAcrossProcesses = ce::hub::unit_key("test-clock", 1);

HU_CHILD_ROLE(hub_notifier) {
    ce::testing::read_parent_line();
    ce::hub::notify(kAcrossProcesses);
    return 0;
}

TEST(Hub, ANotifyFromAnotherProcessWakesAWaiter) {
    auto child = ce::testing::Child::spawn("hub_notifier");
    ce::hub::Interest interest{kAcrossProcesses};
    uint32_t seen = interest.mark();
    child.send_line("go");
    EXPECT_TRUE(interest.sleep(seen, ce::clock::deadline_after(10000)));
    EXPECT_EQ(child.wait(), 0);
}

// A thread whose first wake-up of the hub comes while main returns and the exit destroys
// the process's statics (the race detector build shows a read of the runtime folder's name
// then; elsewhere it may crash).
HU_CHILD_ROLE(notify_while_exiting) {
    (void)ce::runtime::runtime_dir();
    return ce::testing::loop_while_exiting([] { ce::hub::notify(); });
}

TEST(Hub, AThreadWakingItWhileTheProcessExitsLeavesTheExitClean) {
    auto child = ce::testing::Child::spawn("notify_while_exiting");
    EXPECT_EQ(child.read_line(), "exiting");
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
