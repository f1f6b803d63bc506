// Touches and keys injected through the server, capture, focus and message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "ce/clock.h"
#include "ce/ui_control.h"
#include "ce/unit_keys.h"
#include "ui_test_util.h"

using namespace uitest;
using ce::ui::control::Touch;

namespace {

// Fixture for input tests. `seen()` outlives a test, so it is emptied first; touches are then
// injected in screen pixels and compared as strings, with `touches` formatting what arrived and
// `t` what was expected.
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        seen().clear();
        register_recorder();
    }
    // The touch messages `h` got, as "msg x y wparam".
    std::vector<std::string> touches(HWND h) {
        std::vector<std::string> out;
        for (auto& s : seen()) {
            // The range takes in move, press, release and double click, which have consecutive
            // numbers; other messages a window gets, such as those for focus or keys, are left
            // out.
            if (s.hwnd != h || s.msg < WM_MOUSEMOVE || s.msg > WM_LBUTTONDBLCLK) continue;
            // The coordinates are signed 16-bit halves of lparam. Without the casts a touch left
            // of the window, say at -130, would read as 65406.
            out.push_back(std::to_string(s.msg) + " " +
                          std::to_string(static_cast<int16_t>(LOWORD(s.lparam))) + " " +
                          std::to_string(static_cast<int16_t>(HIWORD(s.lparam))) + " " +
                          std::to_string(s.wparam));
        }
        return out;
    }
    // Must keep the same field order and spacing as `touches`, since the two are compared as whole
    // strings.
    static std::string t(UINT msg, int x, int y, WPARAM wp) {
        return std::to_string(msg) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(wp);
    }
};

// The child's corner is at 150,150 on the screen (100 + 50 each way), so a press at 170,180
// reaches it as 20,30. The injecting call still returns the top-level window, not the child that
// gets the message.
TEST_F(Input, ATouchGoesToTheChildUnderItInClientCoordinates) {
    HWND top = make_window(u"top", {100, 100, 500, 400});
    HWND child = make_window(u"", {50, 50, 150, 150}, WS_CHILD | WS_VISIBLE, top);
    EXPECT_EQ(ce::ui::control::touch(Touch::Down, 170, 180), top);
    ce::ui::control::touch(Touch::Move, 171, 181);
    ce::ui::control::touch(Touch::Up, 172, 182);
    ce::ui::control::touch(Touch::Down, 110, 120);
    // The last press misses the child and lands on the parent at 10,20. It was injected last, so
    // its arrival marks the point where the child's three messages can be checked.
    EXPECT_TRUE(pump_until([&] { return touches(top).size() == 1; }));
    EXPECT_EQ(touches(child), (std::vector<std::string>{t(WM_LBUTTONDOWN, 20, 30, MK_LBUTTON),
                                                        t(WM_MOUSEMOVE, 21, 31, MK_LBUTTON),
                                                        t(WM_LBUTTONUP, 22, 32, 0)}));
    EXPECT_EQ(touches(top), (std::vector<std::string>{t(WM_LBUTTONDOWN, 10, 20, MK_LBUTTON)}));
}

TEST_F(Input, TouchSamplesComeOldestFirstAtFourTimesThePixelsAndAFullStoreDropsItsOldest) {
    make_window(u"top", {100, 100, 500, 400});
    POINT got[8]{};
    // A value no call here would give, so that a count left unwritten shows up in the check for
    // zero.
    UINT n = 99;
    EXPECT_TRUE(GetMouseMovePoints(got, 8, &n));
    EXPECT_EQ(n, 0u) << "nothing touched yet";
    EXPECT_FALSE(GetMouseMovePoints(nullptr, 8, &n));
    ce::ui::control::touch(Touch::Down, 170, 180);
    ce::ui::control::touch(Touch::Move, 171, 182);
    ce::ui::control::touch(Touch::Move, 175, 190);
    ce::ui::control::touch(Touch::Up, 175, 190);
    ce::ui::control::touch(Touch::Down, 20, 20);  // no window of ours there: not a sample
    // Room for three of the four samples: the oldest come out, scaled by four (170,180 becomes
    // 680,720), and leave the store. The release at 175,190 stays behind.
    ASSERT_TRUE(GetMouseMovePoints(got, 3, &n));
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(got[0].x, 680);
    EXPECT_EQ(got[0].y, 720);
    EXPECT_EQ(got[2].x, 700);
    EXPECT_EQ(got[2].y, 760);
    ASSERT_TRUE(GetMouseMovePoints(got, 8, &n));
    ASSERT_EQ(n, 1u) << "the rest waits for the next call";
    EXPECT_EQ(got[0].x, 700);

    // The store is empty at this point. 4100 moves go into room for 4096, so moves 0 to 3 are
    // lost: the first kept is move 4 at x 104, read as 416, and the last is move 4099 at x 299,
    // read as 1196.
    for (int i = 0; i < 4100; ++i) ce::ui::control::touch(Touch::Move, 100 + i % 300, 150);
    // Larger than the store, so that the count returned shows the store's limit and not the
    // buffer's.
    std::vector<POINT> all(5000);
    ASSERT_TRUE(GetMouseMovePoints(all.data(), 5000, &n));
    ASSERT_EQ(n, 4096u);
    EXPECT_EQ(all[0].x, (100 + 4 % 300) * 4) << "the four oldest were dropped";
    EXPECT_EQ(all[4095].x, (100 + 4099 % 300) * 4);
}

// The samples GetMouseMovePoints returns now, as "x,y" pixels.
std::vector<std::string> read_samples() {
    // Reading takes the samples out of the store, so two calls in a row don't return the same
    // ones. Sixteen is more than any stroke in these tests holds.
    POINT got[16]{};
    UINT n = 0;
    EXPECT_TRUE(GetMouseMovePoints(got, 16, &n));
    std::vector<std::string> out;
    for (UINT i = 0; i < n; ++i)
        out.push_back(std::to_string(got[i].x / 4) + "," + std::to_string(got[i].y / 4));
    return out;
}

// What a window reads as it handles a press: the samples once the next press has been
// taken from the queue (the other touches stay queued).
std::vector<std::string> samples_at_press() {
    MSG m;
    // The filter lets only a press out of the queue, and it is not dispatched: taking it is enough
    // to move reading on to that press's stroke.
    EXPECT_TRUE(ce::testing::wait_until(
        [&] { return PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE) != 0; }));
    return read_samples();
}

TEST_F(Input, ANewPressReadsItsOwnStrokeOnlyEvenWhenTheLastOnesReleaseWasNeverRead) {
    using V = std::vector<std::string>;
    make_window(u"top", {0, 0, 500, 400});
    // Touch by touch, each read as it comes; nobody reads at the release.
    ce::ui::control::touch(Touch::Down, 100, 150);
    EXPECT_EQ(samples_at_press(), V{"100,150"});
    ce::ui::control::touch(Touch::Move, 200, 150);
    // No new press has been taken, so this read goes on within the first stroke and gives only
    // what came since the last read.
    EXPECT_EQ(read_samples(), V{"200,150"});
    ce::ui::control::touch(Touch::Up, 200, 150);
    ce::ui::control::touch(Touch::Down, 300, 350);
    EXPECT_EQ(samples_at_press(), V{"300,350"}) << "the last stroke's release is stale";
    ce::ui::control::touch(Touch::Up, 400, 350);

    // Two strokes before the window handles either: each read keeps to its stroke.
    ce::ui::control::touch(Touch::Down, 10, 10);
    ce::ui::control::touch(Touch::Move, 20, 10);
    ce::ui::control::touch(Touch::Up, 30, 10);
    ce::ui::control::touch(Touch::Down, 40, 40);
    ce::ui::control::touch(Touch::Up, 50, 40);
    // Both strokes are already injected, but only the first press has been taken. The read skips
    // the unread release at 400,350 and stops before the second stroke's 40,40.
    EXPECT_EQ(samples_at_press(), (V{"10,10", "20,10", "30,10"}));
    EXPECT_EQ(read_samples(), V{}) << "a read does not run on into the next stroke";
    EXPECT_EQ(samples_at_press(), (V{"40,40", "50,40"}));
}

// With the capture set, a release at 20,30 goes to the child although it lies outside both
// windows. Relative to the child's corner at 150,150 that is -130,-120.
TEST_F(Input, TheCaptureWindowGetsTouchesOutsideItWithSignedCoordinates) {
    HWND top = make_window(u"top", {100, 100, 500, 400});
    HWND child = make_window(u"", {50, 50, 150, 150}, WS_CHILD | WS_VISIBLE, top);
    SetCapture(child);
    EXPECT_EQ(GetCapture(), child);
    ce::ui::control::touch(Touch::Up, 20, 30);
    EXPECT_TRUE(pump_until([&] { return touches(child).size() == 1; }));
    EXPECT_EQ(touches(child), (std::vector<std::string>{t(WM_LBUTTONUP, -130, -120, 0)}));
    ReleaseCapture();
    // Once the capture is released the same point belongs to no window here, so the call returns
    // null.
    EXPECT_EQ(ce::ui::control::touch(Touch::Down, 20, 30), nullptr);
}

// A touch on a disabled child is dropped, not passed on to the parent beneath. The second touch
// hits the parent itself and is the one message expected there.
TEST_F(Input, DisabledWindowsSwallowTouches) {
    HWND top = make_window(u"top", {0, 0, 400, 400});
    HWND child = make_window(u"", {0, 0, 100, 100}, WS_CHILD | WS_VISIBLE | WS_DISABLED, top);
    ce::ui::control::touch(Touch::Down, 10, 10);
    ce::ui::control::touch(Touch::Down, 200, 200);
    EXPECT_TRUE(pump_until([&] { return touches(top).size() == 1; }));
    EXPECT_TRUE(touches(child).empty());
}

// One pair of presses: `second_dx` is how many pixels to the right of the first the second lands,
// `gap_ms` the time from the first release to it, and `second_msg` what the window should get for
// it.
struct DoubleCase {
    const char* name;
    UINT class_style;
    int second_dx;
    uint64_t gap_ms;
    UINT second_msg;
};

// `Input` already derives from the gtest base class, so only the parameter interface is added
// here; `TestWithParam` would bring in that base a second time.
class DoubleClick : public Input, public ::testing::WithParamInterface<DoubleCase> {};

TEST_P(DoubleClick, SecondTouchBecomesADoubleClickOnlyWhenCloseInTimeAndPlace) {
    // The clock moves only by `advance`, so the gap between the presses is exact and the test
    // doesn't have to sleep.
    ce::clock::use_manual();
    auto c = GetParam();
    WNDCLASSW wc{};
    // A class of its own is needed because the style decides whether double clicks are delivered;
    // `recorder_proc` still puts the messages where `touches` finds them.
    wc.style = c.class_style;
    wc.lpfnWndProc = recorder_proc;
    wc.lpszClassName = u"Clicky";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"Clicky", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr,
                             nullptr, nullptr, nullptr);
    ce::ui::control::touch(Touch::Down, 100, 100);
    ce::ui::control::touch(Touch::Up, 100, 100);
    ce::clock::advance(c.gap_ms);
    ce::ui::control::touch(Touch::Down, 100 + c.second_dx, 100);
    // Press, release and second press make three messages. A double click replaces the second
    // press and does not come in addition to it, so the count is the same in every case.
    ASSERT_TRUE(pump_until([&] { return touches(h).size() == 3; }));
    EXPECT_EQ(touches(h)[2], t(c.second_msg, 100 + c.second_dx, 100, MK_LBUTTON)) << c.name;
}

// Each row after the first changes one thing that made "quick" a double click: the class style,
// the gap (600 ms against 200) or the distance (40 pixels against 2).
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleClick,
    ::testing::Values(DoubleCase{"quick", CS_DBLCLKS, 2, 200, WM_LBUTTONDBLCLK},
                      DoubleCase{"no class style", 0, 2, 200, WM_LBUTTONDOWN},
                      DoubleCase{"too slow", CS_DBLCLKS, 2, 600, WM_LBUTTONDOWN},
                      DoubleCase{"too far", CS_DBLCLKS, 40, 200, WM_LBUTTONDOWN}),
    [](const auto& info) {
        // gtest does not accept spaces in a test name, so "too slow" becomes "too_slow".
        std::string n = info.param.name;
        for (auto& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST_F(Input, KeysGoToTheFocusWindowOfTheForegroundWindow) {
    HWND top = make_window(u"top", {0, 0, 400, 400});
    HWND edit = make_window(u"", {0, 0, 100, 30}, WS_CHILD | WS_VISIBLE, top);
    SetForegroundWindow(top);
    EXPECT_EQ(ce::ui::control::key('A', true), top);
    auto has = [](const std::vector<UINT>& v, UINT m) {
        return std::find(v.begin(), v.end(), m) != v.end();
    };
    // WM_CHAR follows the key-down it is made from, so waiting for it keeps the first key's
    // messages out of the record cleared next.
    ASSERT_TRUE(pump_until([&] { return has(seen_messages(top), WM_CHAR); }));
    seen().clear();
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    ce::ui::control::key(VK_RETURN, true);
    ce::ui::control::key(VK_RETURN, false);
    ASSERT_TRUE(pump_until([&] { return has(seen_messages(edit), WM_KEYUP); }));
    auto msgs = seen_messages(edit);
    // The record was cleared before `SetFocus`, so it opens with WM_SETFOCUS. Key-down, character
    // and key-up follow in that order, at the child, though the foreground window is still its
    // parent.
    EXPECT_EQ(msgs, (std::vector<UINT>{WM_SETFOCUS, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
}

// Both windows cover the same area and the application is in front, so neither place nor
// foreground can explain a key reaching the menu.
TEST_F(Input, TheUnitsKeysGoToTheMainMenuWhateverIsInFrontOtherKeysToTheForegroundWindow) {
    namespace keys = ce::ui::keys;
    HWND menu = make_window(u"zal_mainmenu", {0, 0, 800, 480});
    HWND app = make_window(u"ZAL_RADIO", {0, 0, 800, 480});
    SetForegroundWindow(app);
    ASSERT_EQ(GetForegroundWindow(), app);
    struct Case {
        UINT vk;
        HWND to;
    };
    // Both key ranges include their ends: the codes just below and just above go to the
    // application. The unit's "Right" has a code of its own, so plain VK_RIGHT is an ordinary key.
    const Case cases[] = {{keys::by_host("Right")->vk, menu},
                          {keys::kFirstVk, menu},
                          {keys::kLastVk, menu},
                          {keys::kFirstVk - 1, app},
                          {keys::kLastVk + 1, app},
                          {keys::by_host("Keypad 7")->vk, menu},
                          {keys::kFirstMoreVk - 1, app},
                          {keys::kLastMoreVk + 1, app},
                          {VK_RIGHT, app},
                          {'1', app}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        seen().clear();
        EXPECT_EQ(ce::ui::control::key(c.vk, true), c.to);
        ASSERT_TRUE(pump_until([&] {
            for (auto& s : seen())
                if (s.msg == WM_KEYDOWN) return true;
            return false;
        }));
        // Checks each key-down recorded, so a key delivered to both windows would fail too.
        for (auto& s : seen()) {
            if (s.msg != WM_KEYDOWN) continue;
            EXPECT_EQ(s.hwnd, c.to);
        }
    }
    // Without a main menu the unit's keys, too, go to the window in front.
    DestroyWindow(menu);
    EXPECT_EQ(ce::ui::control::key(keys::kFirstVk, true), app);
}

TEST_F(Input, AMessageBoxIsRecordedAndAnsweredThroughTheServer) {
    HWND owner = make_window(u"owner", {0, 0, 800, 480});
    // `MessageBoxW` does not return until the box is answered, so the answer has to come from a
    // second thread, started beforehand.
    std::thread answerer([] {
        for (;;) {
            auto boxes = ce::ui::control::boxes();
            if (!boxes.empty() && boxes.back().open) break;
            std::this_thread::yield();
        }
        EXPECT_FALSE(ce::ui::control::answer_box(IDOK));  // not offered by MB_YESNO
        EXPECT_TRUE(ce::ui::control::answer_box(IDNO));
    });
    int got = MessageBoxW(owner, u"Radio Error StartAlignement !!", u"Radio", MB_YESNO);
    answerer.join();
    EXPECT_EQ(got, IDNO);
    // The owner must take input again once the box is gone.
    EXPECT_TRUE(IsWindowEnabled(owner));
    auto boxes = ce::ui::control::boxes();
    // The record outlasts the box: text, caption and type can still be read, with `open` now
    // false.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Radio Error StartAlignement !!");
    EXPECT_EQ(boxes[0].caption, u"Radio");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_FALSE(boxes[0].open);
}

TEST_F(Input, EnterPressesTheDefaultButtonOfAMessageBox) {
    struct Case {
        UINT type;
        int answer;
    };
    // The second button is the default only where there is one: Yes/No then gives No, while a box
    // with OK alone still answers OK.
    for (auto c : {Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                   Case{MB_OK | MB_DEFBUTTON2, IDOK}}) {
        std::thread presser([] {
            // Enter reaches the box once it is in front.
            for (;;) {
                auto boxes = ce::ui::control::boxes();
                // `key` is tried only while the newest box is open, and returns null as long as no
                // window takes the key, so the press is repeated until it is delivered. Boxes from
                // earlier rounds are closed and don't count.
                if (!boxes.empty() && boxes.back().open && ce::ui::control::key(VK_RETURN, true))
                    break;
                std::this_thread::yield();
            }
            ce::ui::control::key(VK_RETURN, false);
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Already running!\r\n", u"Warning", c.type), c.answer)
            << std::hex << c.type;
        presser.join();
    }
}

TEST_F(Input, AMessageBoxButtonCanBeTouched) {
    std::thread toucher([] {
        // The box is recorded before its window is shown: wait for the window itself.
        RECT r{};
        for (;;) {
            auto boxes = ce::ui::control::boxes();
            if (!boxes.empty() && boxes.back().open) {
                // Until a visible box window is found, `r` stays empty with left and right both 0,
                // and the loop goes on.
                for (auto& w : ce::ui::control::windows())
                    if (w.cls == u"HU_MessageBox" && (w.style & WS_VISIBLE)) r = w.rect;
                if (r.right > r.left) break;
            }
            std::this_thread::yield();
        }
        // MB_OKCANCEL: OK on the left, Cancel on the right of the centred box.
        int x = r.left + 300, y = r.bottom - 30;
        // Press and release are at the same point, 300 pixels in from the left edge and 30 up from
        // the bottom, which lies on Cancel; hence the IDCANCEL expected below.
        ce::ui::control::touch(Touch::Down, x, y);
        ce::ui::control::touch(Touch::Up, x, y);
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"?", u"Q", MB_OKCANCEL), IDCANCEL);
    toucher.join();
}

}  // namespace
