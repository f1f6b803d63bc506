// The skinned button set: each kind's answer to touch down and up from each state, long
// press, auto repeat, partners, presses that end elsewhere, refusals and paint.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CSkinButtonSet.h"
#include "ce/clock.h"
#include "ce/gdi_image.h"
#include "ce/pump.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

// Windows that note the set's posts: "C0 i" a click, "C1 i" a long press, "REL" a release
// notice, "FB" a key-feedback request.
struct Host : TWnd {
    std::vector<std::string>* log = nullptr;
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == UM_SKINBTN_CLICKED)
            log->push_back((lp ? "C1 " : "C0 ") + std::to_string(wp));
        else if (msg == UM_SKINBTN_RELEASE)
            log->push_back("REL");
        else if (msg == UM_KEY_FEEDBACK_REQ && wp == 5)
            log->push_back("FB");
        return TWnd::ProcessMessage(hwnd, msg, wp, lp);
    }
};

void drain() {
    ce::testing::drain(ce::testing::Translate::yes);
}

using Posts = std::vector<std::string>;

class ButtonSet : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        host.log = intmgr.log = &log;
        ASSERT_TRUE(
            intmgr.Create(nullptr, u"ZAL_INTMGR", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr));
        ASSERT_TRUE(host.Create(nullptr, u"HOST", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr,
                                nullptr, nullptr));
        SetForegroundWindow(host.GetHandle());
        ASSERT_TRUE(set.Create(nullptr, u"BUTTON", WS_CHILD, 0, 0, 0, 0, host.GetHandle(), nullptr,
                               nullptr));
        ASSERT_TRUE(set.Init(4, intmgr.GetHandle()));
    }
    // Button 0 at (10, 10, 100 x 50) of `kind` in `state`.
    void add(UINT kind, int state, UINT repeat = 150) {
        ASSERT_TRUE(set.AddButton(0, SKINBTN_STYLE_SHOWN, kind, state, 10, 10, 100, 50, nullptr,
                                  nullptr, nullptr, 0, 0, repeat));
    }
    Posts posts() {
        drain();
        return std::exchange(log, {});
    }
    void wait_ms(uint64_t ms) {
        ce::clock::advance(ms);
        drain();
    }
    HWND h() { return host.GetHandle(); }

    Posts log;
    Host host, intmgr;
    CSkinButtonSet set;
};

struct KindCase {
    const char* name;
    UINT kind;
    int state;
    Posts down;
    int state_after_down;
    Posts up;
    int state_after_up;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryKind : public ButtonSet, public ::testing::WithParamInterface<KindCase> {};

TEST_P(EveryKind, AnswersTouchDownAndUp) {
    const auto& c = GetParam();
    add(c.kind, c.state);
    int hit = set.OnLButtonDown(h(), 20, 20, nullptr);
    EXPECT_EQ(posts(), c.down);
    EXPECT_EQ(set.GetState(0), c.state_after_down);
    if (hit < 0) {
        EXPECT_EQ(c.state, SKINBTN_DISABLED);
        EXPECT_EQ(set.OnLButtonUp(h(), 20, 20, nullptr), -1);
    } else {
        // The touch ends outside the button: the press completes all the same.
        EXPECT_EQ(set.OnLButtonUp(h(), 700, 400, nullptr), 0);
    }
    EXPECT_EQ(posts(), c.up);
    EXPECT_EQ(set.GetState(0), c.state_after_up);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryKind,
    ::testing::Values(KindCase{"push", SKINBTN_PUSH, 0, {"FB"}, 1, {"C0 0"}, 0},
                      KindCase{"long_short", SKINBTN_LONGPRESS, 0, {"FB"}, 1, {"C0 0"}, 0},
                      KindCase{"repeat", SKINBTN_AUTOREPEAT, 0, {"FB", "C0 0"}, 1, {}, 0},
                      KindCase{"toggle_on", SKINBTN_TOGGLE, 0, {"FB", "C0 0"}, 1, {}, 1},
                      KindCase{"toggle_off", SKINBTN_TOGGLE, 1, {"FB", "C0 0"}, 0, {}, 0},
                      KindCase{"press_only", SKINBTN_PRESSONLY, 0, {"FB", "C0 0"}, 1, {}, 1},
                      KindCase{"selected_tab", SKINBTN_PRESSONLY, 1, {}, 1, {}, 1},
                      KindCase{"static_push", SKINBTN_STATICPUSH, 0, {"FB"}, 0, {"C0 0"}, 0},
                      KindCase{"row", SKINBTN_SELECTROW, 0, {"FB"}, 1, {"C0 0"}, 1},
                      KindCase{"selected_row", SKINBTN_SELECTROW, 1, {"C0 0"}, 1, {"C0 0"}, 1},
                      KindCase{"push_disabled", SKINBTN_PUSH, 2, {}, 2, {}, 2},
                      KindCase{"repeat_disabled", SKINBTN_AUTOREPEAT, 2, {}, 2, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ButtonSet, ALongPressIsReportedOnceAndNoClickFollows) {
    add(SKINBTN_LONGPRESS, 0);
    set.OnLButtonDown(h(), 20, 20, nullptr);
    EXPECT_EQ(posts(), (Posts{"FB"}));
    wait_ms(1999);
    EXPECT_EQ(posts(), Posts{});
    wait_ms(1);
    EXPECT_EQ(posts(), (Posts{"FB", "C1 0"}));
    wait_ms(5000);
    EXPECT_EQ(posts(), Posts{}) << "once";
    EXPECT_EQ(set.OnLButtonUp(h(), 20, 20, nullptr), 0);
    EXPECT_EQ(posts(), Posts{});
    EXPECT_EQ(set.GetState(0), 1) << "left to the owner";
}

TEST_F(ButtonSet, ADisabledLongPressButtonStillReportsLongPresses) {
    add(SKINBTN_LONGPRESS, SKINBTN_DISABLED);
    EXPECT_EQ(set.OnLButtonDown(h(), 20, 20, nullptr), 0);
    wait_ms(2000);
    EXPECT_EQ(posts(), (Posts{"FB", "FB", "C1 0"}));
    set.OnLButtonUp(h(), 20, 20, nullptr);
    EXPECT_EQ(posts(), Posts{});
    EXPECT_EQ(set.GetState(0), SKINBTN_DISABLED);
}

TEST_F(ButtonSet, AutoRepeatFollowsAfter500MsThenEveryPeriodUntilRelease) {
    add(SKINBTN_AUTOREPEAT, 0, 150);
    set.OnLButtonDown(h(), 20, 20, nullptr);
    EXPECT_EQ(posts(), (Posts{"FB", "C0 0"}));
    wait_ms(499);
    EXPECT_EQ(posts(), Posts{});
    wait_ms(1);
    EXPECT_EQ(posts(), (Posts{"FB", "C0 0"}));
    wait_ms(150);
    EXPECT_EQ(posts(), (Posts{"FB", "C0 0"}));
    wait_ms(150);
    EXPECT_EQ(posts(), (Posts{"FB", "C0 0"}));
    set.OnLButtonUp(h(), 20, 20, nullptr);
    wait_ms(1000);
    EXPECT_EQ(posts(), Posts{});
    EXPECT_EQ(set.GetState(0), 0);
}

TEST_F(ButtonSet, AutoRepeatEndsWhenAnotherWindowComesToTheFront) {
    add(SKINBTN_AUTOREPEAT, 0, 150);
    set.OnLButtonDown(h(), 20, 20, nullptr);
    posts();
    Host other;
    other.log = &log;
    ASSERT_TRUE(other.Create(nullptr, u"OTHER", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr));
    SetForegroundWindow(other.GetHandle());
    wait_ms(500);
    EXPECT_EQ(posts(), Posts{}) << "the press ends as a touch up: no click for a repeat button";
    EXPECT_EQ(set.GetPressed(), -1);
    EXPECT_EQ(set.GetState(0), 0);
}

TEST_F(ButtonSet, HiddenButtonsAndMissesAnswerNothing) {
    add(SKINBTN_PUSH, 0);
    EXPECT_EQ(set.OnLButtonDown(h(), 110, 20, nullptr), -1) << "the right edge is outside";
    ASSERT_TRUE(set.SetStyle(h(), 0, 0));
    EXPECT_EQ(set.OnLButtonDown(h(), 20, 20, nullptr), -1);
    EXPECT_EQ(set.OnLButtonUp(h(), 20, 20, nullptr), -1);
    EXPECT_EQ(posts(), Posts{});
}

TEST_F(ButtonSet, ATouchUpAtAnotherWindowEndsNoPressThere) {
    add(SKINBTN_PUSH, 0);
    set.OnLButtonDown(h(), 20, 20, nullptr);
    posts();
    EXPECT_EQ(set.OnLButtonUp(intmgr.GetHandle(), 20, 20, h()), -1);
    EXPECT_EQ(posts(), (Posts{"REL"}));
    EXPECT_EQ(set.OnLButtonUp(intmgr.GetHandle(), 20, 20, nullptr), -1);
    EXPECT_EQ(posts(), Posts{}) << "no notify window, nothing posted";
}

TEST_F(ButtonSet, PressingAButtonResetsItsPartner) {
    add(SKINBTN_PRESSONLY, 0);
    ASSERT_TRUE(set.AddButton(1, SKINBTN_STYLE_SHOWN, SKINBTN_PRESSONLY, 1, 200, 10, 100, 50,
                              nullptr, nullptr, nullptr, 0, 0, 0));
    ASSERT_TRUE(set.SetLink(0, 1));
    set.OnLButtonDown(h(), 20, 20, nullptr);
    set.OnLButtonUp(h(), 20, 20, nullptr);
    EXPECT_EQ(set.GetState(0), 1);
    EXPECT_EQ(set.GetState(1), 0);
}

TEST_F(ButtonSet, IndexesOutsideTheSetAreRefused) {
    EXPECT_FALSE(set.AddButton(4, SKINBTN_STYLE_SHOWN, 0, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               0, 0, 0));
    EXPECT_FALSE(set.AddButton(-1, SKINBTN_STYLE_SHOWN, 0, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               0, 0, 0));
    EXPECT_FALSE(set.SetState(h(), 4, 1, FALSE));
    EXPECT_EQ(set.GetState(-1), -1);
    EXPECT_FALSE(set.SetLink(0, 4)) << "a partner outside the set";
    EXPECT_FALSE(set.SetLink(0, 0));
    EXPECT_TRUE(set.SetLink(0, -1));
    EXPECT_FALSE(set.MoveButton(9, 0, 0, 1, 1));
    EXPECT_FALSE(set.SetBitmaps(h(), 4, nullptr, nullptr, nullptr));
    EXPECT_FALSE(set.SetCaption(h(), 4, u"X", FALSE));
    WCHAR text[260];
    EXPECT_FALSE(set.GetCaption(4, text));
    EXPECT_FALSE(set.SetCaptionFormat(4, 0));
    EXPECT_FALSE(set.SetCaptionRect(4, 0, 0, 1, 1));
    CSkinButtonSet none;
    EXPECT_FALSE(none.Init(0, nullptr));
    EXPECT_FALSE(none.AddButton(0, SKINBTN_STYLE_SHOWN, 0, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                0, 0, 0))
        << "AddButton needs Init";
}

TEST_F(ButtonSet, CaptionsAreCutAt259Characters) {
    add(SKINBTN_PUSH, 0);
    std::u16string long_text(300, u'a');
    ASSERT_TRUE(set.SetCaption(h(), 0, long_text.c_str(), TRUE));
    WCHAR text[260];
    ASSERT_TRUE(set.GetCaption(0, text));
    EXPECT_EQ(std::u16string(text).size(), 259u);
}

// A 32-bit DIB section of w x h pixels all `colour`.
HBITMAP solid(int w, int h, uint32_t colour) {
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(bits)[i] = colour;
    return b;
}

TEST_F(ButtonSet, PaintDrawsEachShownButtonsStateBitmap) {
    HBITMAP red = solid(100, 50, 0xFF0000), blue = solid(100, 50, 0x0000FF),
            key = solid(100, 50, 0xFF00FF);
    ASSERT_TRUE(set.AddButton(0, SKINBTN_STYLE_SHOWN, SKINBTN_PUSH, 1, 0, 0, 4, 4, red, blue,
                              nullptr, 0, 0, 0));
    ASSERT_TRUE(set.AddButton(1, SKINBTN_STYLE_SHOWN, SKINBTN_PUSH, 0, 4, 0, 4, 4, key, nullptr,
                              nullptr, 1, 0, 0));
    ASSERT_TRUE(set.AddButton(2, 0, SKINBTN_PUSH, 0, 0, 4, 4, 4, red, red, red, 0, 0, 0));
    HBITMAP target = solid(8, 8, 0x00FF00);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    set.Paint(dc);
    auto img = ce::gdi::dc_image(dc);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->at(1, 1), 0x0000FFu) << "the pressed bitmap in state 1";
    EXPECT_EQ(img->at(5, 1), 0x00FF00u) << "magenta is the colour key";
    EXPECT_EQ(img->at(1, 5), 0x00FF00u) << "hidden buttons are not drawn";
    SelectObject(dc, old);
    DeleteDC(dc);
    for (HBITMAP b : {red, blue, key, target}) DeleteObject(b);
}

}  // namespace
