// Queue order, sent messages across threads, posting rules and registered messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ce/clock.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "../src/state.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

// Counts the messages from other threads that the calling thread has not run yet, so it must be
// called on the thread that owns the window. The lock is needed because senders add to the queue
// from their own threads.
size_t sent_waiting() {
    std::lock_guard guard(ce::ui::state().mu);
    return ce::ui::my_queue().sent.size();
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        // The record is shared by the tests of one process, so what an earlier test left is
        // dropped.
        seen().clear();
        register_recorder();
    }
};

TEST_F(Queue, SentComeFirstThenPostedInOrderThenQuitPaintTimer) {
    ce::clock::use_manual();
    HWND h = make_window(u"order", {0, 0, 100, 100});
    drain();  // the first paint of the new window
    seen().clear();
    SetTimer(h, 7, 10, nullptr);
    // Makes the 10 ms timer due before the loop starts; it must still come out last.
    ce::clock::advance(10);
    InvalidateRect(h, nullptr, FALSE);
    // Quit is asked for before the two posts, yet GetMessage may report it only after they have
    // been taken.
    PostQuitMessage(3);
    PostMessageW(h, WM_USER + 1, 0, 0);
    PostMessageW(h, WM_USER + 2, 0, 0);
    // Sent from another thread because a send to a window of the same thread would call its
    // procedure at once and bypass the queue. The wait that follows ensures that the message is
    // queued before the loop runs.
    std::thread sender([h] { SendMessageW(h, WM_USER + 9, 0, 0); });
    while (sent_waiting() == 0) std::this_thread::yield();

    MSG m;
    int quit_code = -1;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
    quit_code = static_cast<int>(m.wParam);
    // WM_QUIT goes to no window and is never recorded, so its place is marked by hand. Paint and
    // timer are still pending here and are fetched by the second loop.
    seen().push_back({nullptr, WM_QUIT, 0, 0});
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // The sender returns only once its message was handled, which the first loop has done by now.
    sender.join();

    std::vector<UINT> got;
    for (auto& s : seen()) got.push_back(s.msg);
    std::vector<UINT> want{WM_USER + 9, WM_USER + 1, WM_USER + 2, WM_QUIT, WM_PAINT, WM_TIMER};
    EXPECT_EQ(got, want);
    EXPECT_EQ(quit_code, 3);
    DestroyWindow(h);
}

TEST_F(Queue, SendToAnotherThreadRunsOnTheWindowsThread) {
    std::atomic<DWORD> handler_thread{0};
    // A window procedure is a plain function pointer and its lambda cannot capture, so it reaches
    // the local variable through a static pointer.
    static std::atomic<DWORD>* handler_tid;
    handler_tid = &handler_thread;
    // A window belongs to the thread that creates it, so both the class and the window are made
    // inside the owner thread's callback.
    ce::testing::WindowThread owner([] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_USER) {
                *handler_tid = GetWindowThreadProcessId(w, nullptr);
                return static_cast<LRESULT>(wp * 3);
            }
            return DefWindowProcW(w, msg, wp, lp);
        };
        wc.lpszClassName = u"Tripler";
        RegisterClassW(&wc);
        return CreateWindowExW(0, u"Tripler", u"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    });
    HWND h = owner.hwnd();
    EXPECT_EQ(SendMessageW(h, WM_USER, 14, 0), 42);
    EXPECT_EQ(handler_thread.load(), GetWindowThreadProcessId(h, nullptr));
    EXPECT_NE(handler_thread.load(), GetWindowThreadProcessId(make_window(u"mine", {}), nullptr));
}

// Two threads that send to each other's windows from inside their handlers finish.
TEST_F(Queue, ThreadsSendingToEachOtherDoNotDeadlock) {
    // b is made on the other thread while this one waits for it.
    static std::atomic<HWND> a{nullptr}, b{nullptr};
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_USER) {
            if (wp == 0) return 100;
            // Each hop sends to the other window while the earlier senders still wait, so a thread
            // waiting for a reply must keep running what is sent to it. Starting with 5 at b, the
            // count reaches 0 at a, which returns 100, and the five hops on the way back add 1
            // each: 105.
            return 1 + SendMessageW(w == a.load() ? b.load() : a.load(), WM_USER, wp - 1, 0);
        }
        return DefWindowProcW(w, msg, wp, lp);
    };
    wc.lpszClassName = u"PingPong";
    RegisterClassW(&wc);
    a = CreateWindowExW(0, u"PingPong", u"a", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
    ce::testing::WindowThread other([] {
        return b = CreateWindowExW(0, u"PingPong", u"b", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
    });
    EXPECT_EQ(SendMessageW(b, WM_USER, 5, 0), 105);
}

TEST_F(Queue, SendTimeoutOnTheManualClockGivesErrorTimeoutAndDropsTheLateReply) {
    ce::clock::use_manual();
    std::atomic<bool> release{false};
    static std::atomic<bool>* release_p;
    release_p = &release;
    ce::testing::WindowThread owner([] {
        WNDCLASSW wc{};
        // The handler of WM_USER spins until released, so the send cannot be answered before its
        // time runs out.
        wc.lpfnWndProc = [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_USER) {
                while (!*release_p) std::this_thread::yield();
                return 5;
            }
            if (msg == WM_USER + 1) return 6;
            return DefWindowProcW(w, msg, wp, lp);
        };
        wc.lpszClassName = u"Slow";
        RegisterClassW(&wc);
        return CreateWindowExW(0, u"Slow", u"s", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    });
    const HWND h = owner.hwnd();
    std::atomic<bool> done{false};
    LRESULT ret = -1;
    DWORD err = 0;
    DWORD_PTR result = 99;
    std::thread sender([&] {
        ret = SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_NORMAL, 3000, &result);
        err = GetLastError();
        done = true;
    });
    while (ce::clock::sleepers() == 0) std::this_thread::yield();
    // The loop above waits for a sleeper on the clock; advancing earlier could pass before the
    // sender has set its deadline. At 2999 of 3000 ms the send must still be waiting, and the next
    // millisecond ends it.
    ce::clock::advance(2999);
    EXPECT_FALSE(done.load());
    ce::clock::advance(1);
    sender.join();
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_TIMEOUT));
    // Released only after the sender gave up, so the reply 5 finds nobody waiting. The next send
    // must get its own 6 and not that late 5.
    release = true;
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 6);
}

TEST_F(Queue, PostingCopyDataIsRefused) {
    HWND h = make_window(u"cd", {0, 0, 10, 10});
    // The message carries a pointer that is good only while the sender waits, which a post does
    // not do.
    COPYDATASTRUCT cds{1, 0, nullptr};
    EXPECT_FALSE(PostMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
}

TEST_F(Queue, AStaleHandleFailsCleanly) {
    HWND h = make_window(u"gone", {0, 0, 10, 10});
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    HWND again = make_window(u"new", {0, 0, 10, 10});
    EXPECT_NE(again, h);  // handles are never reused
}

TEST_F(Queue, AForgedTimerCallbackIsNotCalled) {
    HWND h = make_window(u"t", {0, 0, 10, 10});
    static int called = 0;
    TIMERPROC proc = [](HWND, UINT, UINT_PTR, DWORD) { ++called; };
    // Built by hand with the window, id and callback of the timer set further down, so the same
    // message is first ignored and then obeyed.
    MSG m{h, WM_TIMER, 5, reinterpret_cast<LPARAM>(proc), 0, {}};
    DispatchMessageW(&m);
    EXPECT_EQ(called, 0);
    // Now window, id and callback belong to a real timer, so the dispatch calls it, without
    // waiting for the period to pass.
    SetTimer(h, 5, 10, proc);
    DispatchMessageW(&m);
    EXPECT_EQ(called, 1);
}

TEST_F(Queue, RegisteredNamesMatchWithoutCase) {
    UINT a = RegisterWindowMessageW(u"ZAL_SYSTEM_PROC");
    // Registered messages take the range from 0xC000 up, clear of the WM_USER and WM_APP numbers.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"zal_system_proc"), a);
    EXPECT_NE(RegisterWindowMessageW(u"MICOM_UPDATE"), a);
    // Zero is the failure result: an empty name cannot be registered.
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(Queue, BroadcastPostReachesEveryTopLevelWindowButNoChild) {
    HWND a = make_window(u"a", {0, 0, 10, 10});
    HWND b = make_window(u"b", {0, 0, 10, 10});
    HWND c = make_window(u"c", {0, 0, 5, 5}, WS_CHILD | WS_VISIBLE, a);
    UINT msg = RegisterWindowMessageW(u"MICOM_UPDATE");
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, msg, 1, 2));
    auto got = [&](HWND h) {
        for (auto& s : seen())
            if (s.hwnd == h && s.msg == msg) return true;
        return false;
    };
    EXPECT_TRUE(pump_until([&] { return got(a) && got(b); }));
    EXPECT_FALSE(got(c));
    // Drops the records of the post, so the checks below can only be met by the send. That one
    // needs no pumping, because the windows belong to this thread and are called directly.
    seen().clear();
    SendMessageW(HWND_BROADCAST, msg, 3, 4);
    EXPECT_TRUE(got(a) && got(b));
    EXPECT_FALSE(got(c));
}

}  // namespace
