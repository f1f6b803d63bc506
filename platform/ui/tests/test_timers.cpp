// Timers on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ce/clock.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        seen().clear();
        register_recorder();
        // Without WS_VISIBLE the window stays hidden.
        h = make_window(u"timers", {0, 0, 10, 10}, WS_POPUP);
    }
    int timer_count(UINT_PTR id) {
        int n = 0;
        for (auto& s : seen())
            if (s.msg == WM_TIMER && s.wparam == id) ++n;
        return n;
    }
    HWND h = nullptr;
};

TEST_F(Timers, HundredMillisecondTimerFiresTenTimesInOneSecond) {
    SetTimer(h, 1, 100, nullptr);
    for (int step = 0; step < 10; ++step) {
        ce::clock::advance(100);
        // Draining after every step takes each message before the next falls due, so none of them
        // merge.
        drain();
    }
    EXPECT_EQ(timer_count(1), 10);
}

TEST_F(Timers, ALateLoopGetsOneTimerMessageNotABacklog) {
    SetTimer(h, 1, 100, nullptr);
    ce::clock::advance(1000);
    drain();
    EXPECT_EQ(timer_count(1), 1);
    // Ten missed periods gave one message at 1000 ms. The next is due at 1100, so 1099 brings
    // nothing.
    ce::clock::advance(99);
    drain();
    EXPECT_EQ(timer_count(1), 1);
    ce::clock::advance(1);
    drain();
    EXPECT_EQ(timer_count(1), 2);
}

TEST_F(Timers, ReArmingAnIdRestartsItsPeriodAndKillStopsIt) {
    SetTimer(h, 3, 100, nullptr);
    ce::clock::advance(60);
    // Set again at 60 ms, the timer is due at 160 instead of 100: nothing at 120, one message at
    // 160.
    SetTimer(h, 3, 100, nullptr);
    ce::clock::advance(60);
    drain();
    EXPECT_EQ(timer_count(3), 0);
    ce::clock::advance(40);
    drain();
    EXPECT_EQ(timer_count(3), 1);
    EXPECT_TRUE(KillTimer(h, 3));
    ce::clock::advance(500);
    drain();
    EXPECT_EQ(timer_count(3), 1);
    // The id is gone after the first kill, so a second one reports failure.
    EXPECT_FALSE(KillTimer(h, 3));
}

TEST_F(Timers, TimerProcIsCalledInsteadOfTheWindowProcedure) {
    // Static because a timer callback is a plain function pointer and its lambda cannot capture.
    static int calls = 0;
    static UINT_PTR last_id = 0;
    SetTimer(h, 9, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        ++calls;
        last_id = id;
    });
    ce::clock::advance(50);
    drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_id, 9u);
    // The recorder must not see the message, since the callback takes its place.
    EXPECT_EQ(timer_count(9), 0);
}

TEST_F(Timers, ThreadTimersWithoutWindowGetTheirOwnIds) {
    static int calls = 0;
    // Without a window the id passed in is ignored, and the returned one is needed to kill the
    // timer.
    UINT_PTR a = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    UINT_PTR b = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    ce::clock::advance(10);
    drain();
    EXPECT_EQ(calls, 2);
    KillTimer(nullptr, a);
    KillTimer(nullptr, b);
}

// A timer set from another thread wakes the window's thread, blocked in GetMessage.
TEST_F(Timers, ATimerSetFromAnotherThreadRunsOnTheWindowsThread) {
    // A copy, so that the thread's lambda need not capture the fixture.
    HWND target = h;
    std::thread setter([target] { SetTimer(target, 4, 100, nullptr); });
    setter.join();
    // The clock may move only once this thread sleeps in GetMessage; otherwise the timer would
    // already be due and no wake-up would be tested.
    std::thread clock_mover([] {
        while (ce::clock::sleepers() == 0) std::this_thread::yield();
        ce::clock::advance(100);
    });
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    clock_mover.join();
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, 4u);
}

TEST_F(Timers, DestroyingTheWindowEndsItsTimers) {
    SetTimer(h, 1, 10, nullptr);
    DestroyWindow(h);
    ce::clock::advance(100);
    // Ten periods have passed, but a destroyed window must get none of them.
    drain();
    EXPECT_EQ(timer_count(1), 0);
}

}  // namespace
