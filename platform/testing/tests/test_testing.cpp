// The test-support library itself: waits that end by what changed, not by polling, while
// the manual clock stands still; a window on a thread of its own; a scratch unit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/pump.h"
#include "ce/testing.h"
#include "ce/winuser.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::atomic<int> g_handled{0};
std::atomic<DWORD> g_handler_thread{0};

LRESULT CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER) {
        g_handler_thread = GetCurrentThreadId();
        g_handled += static_cast<int>(wp);
        return static_cast<LRESULT>(wp * 2);
    }
    return DefWindowProcW(h, msg, wp, lp);
}

HWND MakeCounter() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = u"TestingCounter";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, u"TestingCounter", u"counter", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
}

// Messages posted by another thread are handled as they come, whatever the clock does;
// what was posted during pump_for was handled when it ends.
TEST(Pump, HandlesWhatAnotherThreadPostsWhileTheManualClockStandsStill) {
    ce::clock::use_manual();
    g_handled = 0;
    HWND h = MakeCounter();
    ASSERT_NE(h, nullptr);
    std::thread poster([h] {
        for (int i = 0; i < 3; ++i) PostMessageW(h, WM_USER, 1, 0);
    });
    EXPECT_TRUE(ce::testing::pump_until([] { return g_handled == 3; }));
    poster.join();
    EXPECT_EQ(ce::clock::now_ms(), 0u);

    PostMessageW(h, WM_USER, 4, 0);
    ce::testing::pump_for(1ms);
    EXPECT_EQ(g_handled, 7);
    DestroyWindow(h);
}

// A condition nobody notifies (a plain variable) is seen all the same, and one that never
// holds gives up after its limit.
TEST(Wait, SeesAConditionNobodyNotifiesAndGivesUpOnOneThatNeverHolds) {
    ce::clock::use_manual();
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(5ms);
        flag = true;
    });
    EXPECT_TRUE(ce::testing::wait_until([&] { return flag.load(); }));
    setter.join();
    EXPECT_FALSE(ce::testing::wait_until([] { return false; }, 30ms));
}

// The window's messages run on its own thread, a send from here is answered there, and
// the window goes with the object.
TEST(WindowThread, AnswersSendsOnItsOwnThreadAndDestroysItsWindow) {
    g_handled = 0;
    HWND h = nullptr;
    {
        ce::testing::WindowThread peer(MakeCounter);
        h = peer.hwnd();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 42);
        EXPECT_EQ(g_handler_thread.load(), peer.thread_id());
        EXPECT_NE(peer.thread_id(), GetCurrentThreadId());
        EXPECT_EQ(GetWindowThreadProcessId(h, nullptr), peer.thread_id());
    }
    EXPECT_FALSE(IsWindow(h));
}

// The unit's two folders are named while the object lives and go with it; the earlier
// names come back. Only named, they are left for the caller to make.
TEST(ScratchUnit, NamesFreshFoldersWhileItLivesAndRemovesThem) {
    const std::string root_before = std::getenv("HEADUNIT_ROOT");
    const std::string runtime_before = std::getenv("HEADUNIT_RUNTIME");
    fs::path dir;
    {
        ce::testing::ScratchUnit unit;
        ASSERT_TRUE(unit);
        dir = unit.dir();
        EXPECT_EQ(std::getenv("HEADUNIT_ROOT"), unit.root().string());
        EXPECT_EQ(std::getenv("HEADUNIT_RUNTIME"), unit.runtime().string());
        EXPECT_TRUE(fs::is_directory(unit.root()));
        EXPECT_TRUE(fs::is_directory(unit.runtime()));
        EXPECT_NE(unit.root().string(), root_before);
    }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(std::getenv("HEADUNIT_ROOT"), root_before);
    EXPECT_EQ(std::getenv("HEADUNIT_RUNTIME"), runtime_before);

    ce::testing::ScratchUnit named("home/root", "run/unit", ce::testing::ScratchUnit::Make::no);
    ASSERT_TRUE(named);
    EXPECT_EQ(named.root(), named.dir() / "home/root");
    EXPECT_FALSE(fs::exists(named.root()));
    EXPECT_FALSE(fs::exists(named.runtime()));
    named.restore_environment();
    EXPECT_EQ(std::getenv("HEADUNIT_ROOT"), root_before);
    EXPECT_TRUE(fs::is_directory(named.dir())) << "the folder stays until the object goes";
}

}  // namespace
