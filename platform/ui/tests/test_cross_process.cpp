// Two real processes of one unit: finding windows by title, posts, sends, WM_COPYDATA,
// nested sends, sends to two threads of one process, time-outs, a receiver that dies,
// registered messages and touch routing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ce/clock.h"
#include "ce/error.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/ui_server.h"
#include "ui_test_util.h"

using namespace uitest;
using ce::testing::Child;
using ce::ui::control::Touch;

namespace {

constexpr UINT kCount = WM_USER + 1;       // posted, wParam = sequence number
constexpr UINT kTwice = WM_USER + 2;       // returns 2 * wParam + 1
constexpr UINT kSleep = WM_USER + 4;       // tells the parent, then sleeps lParam ms
constexpr UINT kBlock = WM_USER + 5;       // tells the parent, then waits for its "go"
constexpr UINT kNested = WM_USER + 6;      // wParam depth: sends depth - 1 to the other side
constexpr UINT kRetitle = WM_USER + 7;     // retitles itself, then asks the other side by kFound
constexpr UINT kFound = WM_USER + 8;       // whether FindWindow finds wParam by the new title
constexpr UINT kTakePost = WM_USER + 9;    // takes the kCount posts queued: the count seen
constexpr UINT kRelay = WM_USER + 10;      // sends kTwice with wParam on to g_relay_to
constexpr UINT kSlowCount = WM_USER + 11;  // counts in g_posts, a millisecond each
constexpr UINT kMarker = WM_USER + 12;     // posted: sets g_in_order
constexpr UINT kWhich = WM_USER + 13;      // the number of the thread that handles it
constexpr char16_t kNewTitle[] = u"RETITLED";

std::u16string g_other_title;  // the window a nested send goes to
HWND g_relay_to = nullptr;
int g_posts = 0;
bool g_in_order = true;
thread_local int t_which = 0;  // set by a thread of the two_threads role

std::string hex(const void* data, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
        s += b;
    }
    return s;
}

LRESULT peer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case kCount:
            if (static_cast<int>(wp) != g_posts) g_in_order = false;
            if (++g_posts == 1000)
                ce::testing::tell_parent(std::string("posts 1000 ") +
                                         (g_in_order ? "ordered" : "disordered"));
            return 0;
        case kTwice:
            return static_cast<LRESULT>(2 * wp + 1);
        case kSleep:
            ce::testing::tell_parent("sleeping");
            Sleep(static_cast<DWORD>(lp));
            return 7;
        case kBlock:
            ce::testing::tell_parent("blocked");
            ce::testing::read_parent_line();
            return 42;
        case kNested: {
            if (wp == 0) return 100;
            HWND other = FindWindowW(nullptr, g_other_title.c_str());
            return 1 + SendMessageW(other, kNested, wp - 1, 0);
        }
        case kRetitle: {
            // The other side is found first, so nothing after the retitling waits on the
            // server before the send leaves.
            HWND other = FindWindowW(nullptr, g_other_title.c_str());
            SetWindowTextW(h, kNewTitle);
            LRESULT found = SendMessageW(other, kFound, reinterpret_cast<WPARAM>(h), 0);
            SetWindowTextW(h, u"");
            return found;
        }
        case kFound:
            return FindWindowW(nullptr, kNewTitle) == reinterpret_cast<HWND>(wp);
        case kMarker:
            g_in_order = true;
            return 0;
        case kWhich:
            return t_which;
        case kSlowCount:
            ++g_posts;
            Sleep(1);
            return 0;
        case kRelay:
            return SendMessageW(g_relay_to, kTwice, wp, 0);
        case kTakePost: {
            MSG m;
            while (PeekMessageW(&m, h, kCount, kCount, PM_REMOVE)) ++g_posts;
            return g_posts;
        }
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
            ce::testing::tell_parent("copydata " + std::to_string(cds->dwData) + " " +
                                     std::to_string(cds->cbData) + " " +
                                     hex(cds->lpData, cds->cbData));
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            ce::testing::tell_parent("touch " + std::to_string(msg) + " " +
                                     std::to_string(static_cast<int16_t>(LOWORD(lp))) + " " +
                                     std::to_string(static_cast<int16_t>(HIWORD(lp))));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

void register_peer() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = peer_proc;
    wc.lpszClassName = u"Peer";
    RegisterClassW(&wc);
}

// argv after the role: title [other-title [x y w h]]
HU_CHILD_ROLE(peer) {
    register_peer();
    std::u16string title = ce::from_utf8(argv[1]);
    if (argc > 2) g_other_title = ce::from_utf8(argv[2]);
    int x = 0, y = 0, w = 100, hgt = 100;
    if (argc > 6) {
        x = std::atoi(argv[3]);
        y = std::atoi(argv[4]);
        w = std::atoi(argv[5]);
        hgt = std::atoi(argv[6]);
    }
    HWND h = CreateWindowExW(0, u"Peer", title.c_str(), WS_POPUP | WS_VISIBLE, x, y, w, hgt,
                             nullptr, nullptr, nullptr, nullptr);
    ce::testing::tell_parent("ready " + hwnd_text(h));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

// Two windows, TWO_1 on the main thread and TWO_2 on another, each thread pumping its own.
HU_CHILD_ROLE(two_threads) {
    register_peer();
    auto pump = [](int which) {
        t_which = which;
        std::u16string title = u"TWO_" + ce::from_utf8(std::to_string(which));
        CreateWindowExW(0, u"Peer", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                        nullptr, nullptr);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    };
    std::thread second(pump, 2);
    std::thread([&] {
        while (!FindWindowW(nullptr, u"TWO_1") || !FindWindowW(nullptr, u"TWO_2")) Sleep(1);
        ce::testing::tell_parent("ready 0");
    }).detach();
    pump(1);
    second.join();
    return 0;
}

class CrossProcess : public ::testing::Test {
protected:
    void SetUp() override {
        g_posts = 0;
        g_in_order = true;
        seen().clear();
        register_peer();
        register_recorder();
        // This process hosts the unit's window server; the children join it.
        RegisterWindowMessageW(u"HU_TEST_CONNECT");
    }
    HWND start(Child& c) {
        auto line = c.read_line();
        EXPECT_TRUE(line && line->rfind("ready ", 0) == 0) << (line ? *line : "no line");
        return line ? hwnd_from(line->substr(6)) : nullptr;
    }
    Child spawn_peer(const std::vector<std::string>& args) { return Child::spawn("peer", args); }
    // A window of this process that answers as a peer's does.
    HWND make_peer_window(const char16_t* title) {
        return CreateWindowExW(0, u"Peer", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    }
};

TEST_F(CrossProcess, PostsArriveInOrderSendsReturnAndCopyDataIsCopiedExactly) {
    Child a = spawn_peer({"ZAL_MAINMENU"});
    HWND announced = start(a);
    HWND h = FindWindowW(nullptr, u"ZAL_MAINMENU");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, announced);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    EXPECT_EQ(pid, static_cast<DWORD>(a.pid()));

    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(PostMessageW(h, kCount, i, 0));
    EXPECT_EQ(a.read_line(), "posts 1000 ordered");
    EXPECT_EQ(SendMessageW(h, kTwice, 20, 0), 41);

    // A T_POPUP_TEXT-sized record: 32-bit id, then 260 UTF-16 units.
    uint8_t record[524];
    for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i * 7 + 3);
    COPYDATASTRUCT cds{2, sizeof record, record};
    EXPECT_EQ(SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    EXPECT_EQ(a.read_line(), "copydata 2 524 " + hex(record, sizeof record));
}

TEST_F(CrossProcess, NestedSendsBetweenTwoProcessesComplete) {
    make_peer_window(u"NEST_A");
    g_other_title = u"NEST_B";
    Child b = spawn_peer({"NEST_B", "NEST_A"});
    HWND hb = start(b);
    // A -> B -> A -> B -> A: each handler sends on while its caller waits.
    EXPECT_EQ(SendMessageW(hb, kNested, 4, 0), 104);
}

// One thread's sends to two windows of two threads of another process: each is handled
// on its own window's thread, in whatever order they alternate, and each gets its answer.
TEST_F(CrossProcess, SendsToTwoThreadsOfAProcessAreEachHandledOnTheirWindowsThread) {
    Child c = Child::spawn("two_threads", {});
    start(c);
    HWND w[2] = {FindWindowW(nullptr, u"TWO_1"), FindWindowW(nullptr, u"TWO_2")};
    ASSERT_NE(w[0], nullptr);
    ASSERT_NE(w[1], nullptr);
    // In a seeded random order, so that the sends go on from either window to either.
    uint32_t seed = 34;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        int to = (seed >> 16) & 1;
        SCOPED_TRACE(i);
        ASSERT_EQ(SendMessageW(w[to], kWhich, 0, 0), to + 1);
        ASSERT_EQ(SendMessageW(w[to], kTwice, i, 0), 2 * i + 1);
    }
    PostMessageW(w[1], WM_CLOSE, 0, 0);
    PostMessageW(w[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(c.wait(), 0);
}

// A send may travel apart from the program's other traffic; what was done before it is
// still seen by its receiver: a title set just before, a post made just before.
TEST_F(CrossProcess, WhatASenderDidBeforeASendIsSeenByItsReceiver) {
    make_peer_window(u"CAUSE_A");
    Child b = spawn_peer({"CAUSE_B", "CAUSE_A"});
    HWND hb = start(b);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(SendMessageW(hb, kRetitle, 0, 0), TRUE);
        ASSERT_TRUE(PostMessageW(hb, kCount, i, 0));
        ASSERT_EQ(SendMessageW(hb, kTakePost, 0, 0), i + 1);
    }
}

// A thread waiting on a slow receiver sends to it again from a nested handler: the first
// reply comes while the second send waits, and each send still gets its own.
TEST_F(CrossProcess, AReplyThatComesWhileANestedSendWaitsEndsTheOuterSend) {
    Child b = spawn_peer({"SLOW_B"});
    g_relay_to = start(b);
    HWND relay = make_peer_window(u"RELAY_A");
    LRESULT relayed = 0;
    std::thread other([&] {
        EXPECT_EQ(b.read_line(), "sleeping");
        relayed = SendMessageW(relay, kRelay, 5, 0);
    });
    DWORD_PTR slept = 0;
    EXPECT_TRUE(SendMessageTimeoutW(g_relay_to, kSleep, 0, 300, SMTO_NORMAL, 10000, &slept));
    other.join();
    EXPECT_EQ(slept, 7u);
    EXPECT_EQ(relayed, 11);
}

// Sends each given up at once, to a window that answers them slowly, by a program that
// then reads nothing: its replies pile up unread.
HU_CHILD_ROLE(impatient_sender) {
    HWND h = FindWindowW(nullptr, ce::from_utf8(argv[1]).c_str());
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        DWORD_PTR r = 0;
        SendMessageTimeoutW(h, kSlowCount, 0, 0, SMTO_NORMAL, 0, &r);
    }
    ce::testing::tell_parent("sent");
    ce::testing::read_parent_line();
    // The sends that follow still get their answers.
    ce::testing::tell_parent("twice " + std::to_string(SendMessageW(h, kTwice, 1, 0)));
    return 0;
}

TEST_F(CrossProcess, ASenderThatLeavesItsRepliesUnreadNeverStopsTheReceiver) {
    HWND mine = make_peer_window(u"ANSWERS_SLOWLY");
    Child c = Child::spawn("impatient_sender", {"ANSWERS_SLOWLY", "1000"});
    EXPECT_EQ(c.read_line(), "sent");
    // Sent messages come before posted ones: the post is handled once every send that
    // arrived was answered.
    g_in_order = false;
    PostMessageW(mine, kMarker, 0, 0);
    EXPECT_TRUE(pump_until([] { return g_in_order; }));
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        c.send_line("go");
        EXPECT_EQ(c.read_line(), "twice 3");
        answered = true;
    });
    EXPECT_TRUE(pump_until([&] { return answered.load(); }));
    reader.join();
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(CrossProcess, SendTimeoutOnTheManualClockEndsAfterThreeSeconds) {
    ce::clock::use_manual();
    Child a = spawn_peer({"SLOW"});
    HWND h = start(a);
    std::atomic<bool> done{false};
    LRESULT ret = -1;
    DWORD err = 0;
    std::thread sender([&] {
        DWORD_PTR r = 0;
        ret = SendMessageTimeoutW(h, kSleep, 0, 10000, SMTO_NORMAL, 3000, &r);
        err = GetLastError();
        done = true;
    });
    EXPECT_EQ(a.read_line(), "sleeping");
    while (ce::clock::sleepers() == 0) std::this_thread::yield();
    ce::clock::advance(2999);
    EXPECT_FALSE(done.load());
    ce::clock::advance(1);
    sender.join();
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_TIMEOUT));
}

TEST_F(CrossProcess, ALateReplyIsDroppedAndTheNextSendGetsItsOwnAnswer) {
    ce::clock::use_manual();
    Child a = spawn_peer({"LATE"});
    HWND h = start(a);
    std::atomic<LRESULT> ret{-1};
    std::thread sender([&] {
        DWORD_PTR r = 0;
        ret = SendMessageTimeoutW(h, kBlock, 0, 0, SMTO_NORMAL, 3000, &r);
    });
    EXPECT_EQ(a.read_line(), "blocked");
    while (ce::clock::sleepers() == 0) std::this_thread::yield();
    ce::clock::advance(3000);
    sender.join();
    EXPECT_EQ(ret.load(), 0);
    a.send_line("go");  // the handler returns 42 now, to nobody
    EXPECT_EQ(SendMessageW(h, kTwice, 1, 0), 3);
}

TEST_F(CrossProcess, SendTimeoutOnTheRealClock) {
    Child a = spawn_peer({"SLOW"});
    HWND h = start(a);
    auto t0 = std::chrono::steady_clock::now();
    DWORD_PTR r = 0;
    LRESULT ret = SendMessageTimeoutW(h, kSleep, 0, 10000, SMTO_NORMAL, 3000, &r);
    DWORD err = GetLastError();
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    std::printf("SendMessageTimeout(3000) returned after %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_TIMEOUT));
}

TEST_F(CrossProcess, AReceiverKilledMidSendEndsTheSendWithZeroAndItsWindowsVanish) {
    Child a = spawn_peer({"DOOMED"});
    HWND h = start(a);
    std::atomic<LRESULT> ret{-1};
    std::thread sender([&] { ret = SendMessageW(h, kSleep, 0, 60000); });
    EXPECT_EQ(a.read_line(), "sleeping");
    a.kill();
    a.wait();
    sender.join();
    EXPECT_EQ(ret.load(), 0);
    EXPECT_EQ(FindWindowW(nullptr, u"DOOMED"), nullptr);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessageW(h, kCount, 0, 0));
}

TEST_F(CrossProcess, AProgramWhoseWindowServerEndsLeavesItsMessageLoopAndEnds) {
    Child a = spawn_peer({"ORPHAN"});
    start(a);
    ce::ui::server::stop();  // this process's server, which the peer joined
    EXPECT_EQ(a.wait(), 0);
}

// Registered from a static initialiser, as the radio does, when the parent asks for it.
UINT g_static_number =
    std::getenv("HU_TEST_STATIC_REGISTER") ? RegisterWindowMessageW(u"ZAL_SYSTEM_PROC") : 0;

HU_CHILD_ROLE(registrar) {
    ce::testing::tell_parent(std::to_string(g_static_number));
    return 0;
}

TEST_F(CrossProcess, ARegisteredNameGivesTheSameNumberInEveryProcess) {
    UINT here = RegisterWindowMessageW(u"zal_system_proc");
    setenv("HU_TEST_STATIC_REGISTER", "1", 1);
    Child c = Child::spawn("registrar");
    unsetenv("HU_TEST_STATIC_REGISTER");
    EXPECT_GE(here, 0xC000u);
    EXPECT_EQ(c.read_line(), std::to_string(here));
    EXPECT_EQ(c.wait(), 0);
}

TEST_F(CrossProcess, ATouchReachesTheUpperOfTwoOverlappingWindowsOrTheCaptureWindow) {
    HWND mine = make_window(u"LOWER", {0, 0, 400, 300});
    seen().clear();
    Child a = spawn_peer({"UPPER", "", "200", "100", "400", "300"});
    HWND upper = start(a);
    EXPECT_EQ(ce::ui::control::touch(Touch::Down, 250, 150), upper);
    EXPECT_EQ(a.read_line(), "touch " + std::to_string(WM_LBUTTONDOWN) + " 50 50");
    EXPECT_EQ(ce::ui::control::touch(Touch::Down, 50, 60), mine);
    auto got = [&](UINT msg) {
        for (auto& s : seen())
            if (s.hwnd == mine && s.msg == msg) return &s;
        return static_cast<Seen*>(nullptr);
    };
    EXPECT_TRUE(pump_until([&] { return got(WM_LBUTTONDOWN) != nullptr; }));

    SetCapture(mine);
    EXPECT_EQ(ce::ui::control::touch(Touch::Up, 250, 150), mine);
    ASSERT_TRUE(pump_until([&] { return got(WM_LBUTTONUP) != nullptr; }));
    EXPECT_EQ(static_cast<int16_t>(LOWORD(got(WM_LBUTTONUP)->lparam)), 250);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(got(WM_LBUTTONUP)->lparam)), 150);
    ReleaseCapture();
    EXPECT_EQ(ce::ui::control::touch(Touch::Up, 250, 150), upper);
    EXPECT_EQ(a.read_line(), "touch " + std::to_string(WM_LBUTTONUP) + " 50 50");
}

TEST_F(CrossProcess, ShowWindowAndTitlesWorkOnAnotherProcesssWindow) {
    Child a = spawn_peer({"ZAL_MANUAL"});
    HWND h = start(a);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(SetWindowTextW(h, u"ZAL_MANUAL2"));
    EXPECT_EQ(FindWindowW(nullptr, u"ZAL_MANUAL2"), h);
    RECT r{};
    EXPECT_TRUE(GetWindowRect(h, &r));
    EXPECT_EQ(r.right, 100);
    PostMessageW(h, WM_CLOSE, 0, 0);
    EXPECT_EQ(a.wait(), 0);
    // The server learns of the exit on the child's own connection; give it that moment.
    EXPECT_TRUE(pump_until([&] { return !IsWindow(h); }));
}

}  // namespace

// Finds each window "FRESH-i" the moment it appears and posts to it at once.
HU_CHILD_ROLE(eager_poster) {
    const int rounds = std::atoi(argv[1]);
    for (int i = 0; i < rounds; ++i) {
        const std::u16string title = ce::from_utf8("FRESH-" + std::to_string(i));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        HWND h = nullptr;
        while (!(h = FindWindowW(nullptr, title.c_str())))
            if (std::chrono::steady_clock::now() > limit) return 1;
        PostMessageW(h, kCount, static_cast<WPARAM>(i), 0);
    }
    return 0;
}

TEST_F(CrossProcess, APostToAWindowFoundTheMomentItAppearsIsNotLost) {
    constexpr int kRounds = 30;
    Child poster = Child::spawn("eager_poster", {std::to_string(kRounds)});
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        const std::u16string title = ce::from_utf8("FRESH-" + std::to_string(i));
        HWND h = make_window(title.c_str(), {0, 0, 10, 10});
        ASSERT_TRUE(pump_until([&] {
            for (const Seen& s : seen())
                if (s.hwnd == h && s.msg == kCount) return true;
            return false;
        }));
        DestroyWindow(h);
    }
    EXPECT_EQ(poster.wait(), 0);
}
