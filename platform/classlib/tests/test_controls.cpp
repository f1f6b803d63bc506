// The controls driven as a person drives them (the window server's injected touches, keys
// and typing) and as programs drive them (messages), with the notifications their parent
// hears; the messages' bad indexes; the data exchange and dialog-item calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>

#include "ce/afxwin.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/window_surface.h"
#include "controls_test_util.h"

using ctltest::Note;

namespace {

// SetUp gives these ids to the controls. The expected notes carry them, and the dialog-item calls,
// the data exchange and the unitctl listing find a control by them.
constexpr int kTrack = 1003, kCombo = 1013, kEdit = 1007, kReadOnly = 1018, kList = 1009,
              kButton = 1000, kCheck = 1005, kIcon = 1008, kProgress = 1020, kView = 1030;

// The trackbar's thumb sits at its position's share of the channel, 13 pixels in from
// either end of the control.
constexpr int kTrackWidth = 320;
// Gives the x of the thumb's centre for a position in 10 to 3000, the range SetUp sets, in whole
// pixels. For 2010 it is 13 + 2000 * 294 / 2990 = 13 + 196 = 209, so the tests' taps 40 pixels to
// either side land at 249 and 169, on the channel.
int thumb_x(int pos) {
    return 13 + (pos - 10) * (kTrackWidth - 26) / (3000 - 10);
}

// Finds the first visible window of the class that has no parent, which is how drop lists and menu
// popups appear. Null means that none is open, and the tests use that to check that a popup has
// closed as well as that it has opened.
HWND top_window_of_class(const std::u16string& cls) {
    for (auto& w : ce::ui::control::windows())
        if (!w.parent && w.cls == cls && (w.style & WS_VISIBLE)) return w.hwnd;
    return nullptr;
}

// Reads at most 255 characters and the terminator. The buffer starts zeroed, so a window without
// text gives an empty string.
std::u16string text_of(HWND h) {
    WCHAR b[256] = {};
    GetWindowTextW(h, b, 256);
    return b;
}

// Each test gets a new host window with eleven child controls in the state SetUp leaves. Tests act
// on the controls and then compare the notes the host has gathered, which ctltest::take returns
// and clears.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        label = host.make(WC_STATIC, u"현재 위치", SS_LEFT, {10, 40, 150, 64}, 1100);
        icon = host.make(WC_STATIC, nullptr, SS_ICON, {160, 40, 200, 80}, kIcon);
        button = host.make(WC_BUTTON, u"재 생", BS_DEFPUSHBUTTON, {10, 90, 110, 130}, kButton);
        check = host.make(WC_BUTTON, u"저속 무시", BS_AUTOCHECKBOX, {120, 90, 260, 130}, kCheck);
        edit = host.make(WC_EDIT, nullptr, 0, {10, 140, 250, 174}, kEdit);
        read_only = host.make(WC_EDIT, u"0", ES_READONLY, {260, 140, 400, 174}, kReadOnly);
        list = host.make(WC_LISTBOX, nullptr, LBS_NOTIFY, {420, 40, 620, 160}, kList);
        combo = host.make(WC_COMBOBOX, nullptr, CBS_DROPDOWNLIST, {10, 190, 200, 224}, kCombo);
        track = host.make(TRACKBAR_CLASS, nullptr, 0, {10, 240, 10 + kTrackWidth, 276}, kTrack);
        progress = host.make(PROGRESS_CLASS, nullptr, 0, {340, 240, 540, 266}, kProgress);
        view = host.make(WC_LISTVIEW, nullptr, LVS_REPORT, {10, 290, 500, 470}, kView);
        // Fifty lines are more than the eight the drop-down shows at once, so the drop-down tests
        // have something to scroll. Each text ends with its own index, which lets a test tell from
        // the text which line was chosen.
        for (int i = 0; i < 50; ++i) {
            auto s = ce::from_utf8("항목 " + std::to_string(i));
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        }
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        for (const char16_t* s : {u"GPGGA", u"GPRMC", u"GPGSV", u"GPGSA"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // TBM_SETRANGE packs both ends into one LPARAM as 16-bit halves. The test of the whole int
        // range therefore sets its ends with the separate minimum and maximum messages.
        SendMessageW(track, TBM_SETRANGE, FALSE, MAKELPARAM(10, 3000));
        SendMessageW(track, TBM_SETPAGESIZE, 0, 100);
        // From 2010 one page of 100 either way stays inside the range, giving 2110 or 1910, so the
        // paging cases see a full step and no clamping.
        SendMessageW(track, TBM_SETPOS, TRUE, 2010);
        SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
        SendMessageW(progress, PBM_SETSTEP, 1, 0);
        // Throws away whatever the setup made the host hear, so that a test starts with no notes.
        ctltest::take();
    }

    // These two build the notes a test expects. A trackbar reports through WM_HSCROLL with its
    // position, while the other controls report through WM_COMMAND, where the position stays 0.
    Note hscroll(UINT code, int pos) const { return Note{WM_HSCROLL, kTrack, code, pos, track}; }
    Note command(int id, UINT code, HWND from) const { return Note{WM_COMMAND, id, code, 0, from}; }
    // The trackbar is 36 pixels high, from 240 to 276, so 18 is its middle line.
    int track_y() const { return 18; }

    ctltest::Host host;
    HWND label{}, icon{}, button{}, check{}, edit{}, read_only{}, list{}, combo{}, track{},
        progress{}, view{};
};

// Each control by touch, keys, typing and messages; what its parent hears.
TEST_F(Controls, EachControlNotifiesItsParentByTouchKeysAndMessages) {
    struct Case {
        const char* what;
        // Runs the steps and returns the notes they should have caused. The loop below collects
        // the real ones only after this returns, so a case that calls take itself removes those
        // notes from the comparison.
        std::function<std::vector<Note>()> act;  // returns the notes expected
    };
    // The cases share one set of controls and run in this order. Some build on what an earlier one
    // left: the caret case starts from the text typed before it, and the disabled case expects the
    // text and the unchecked box left by earlier cases.
    std::vector<Case> cases = {
        {"a tap on the trackbar's channel right of the thumb pages down",
         [&] {
             ctltest::tap(ctltest::at(track, thumb_x(2010) + 40, track_y()));
             return std::vector<Note>{hscroll(TB_PAGEDOWN, 2110), hscroll(TB_ENDTRACK, 2110)};
         }},
        {"a tap left of the thumb pages up",
         [&] {
             ctltest::tap(ctltest::at(track, thumb_x(2010) - 40, track_y()));
             return std::vector<Note>{hscroll(TB_PAGEUP, 1910), hscroll(TB_ENDTRACK, 1910)};
         }},
        {"posted touch messages page as a tap does",
         [&] {
             LPARAM p = MAKELPARAM(thumb_x(2010) + 40, track_y());
             // Posting only queues the messages, so the trackbar has not paged yet when this case
             // returns its list. The notes arrive when the queue is handled afterwards. The point
             // is in the trackbar's own client coordinates, unlike the screen points that tap
             // takes.
             PostMessageW(track, WM_LBUTTONDOWN, MK_LBUTTON, p);
             PostMessageW(track, WM_LBUTTONUP, 0, p);
             return std::vector<Note>{hscroll(TB_PAGEDOWN, 2110), hscroll(TB_ENDTRACK, 2110)};
         }},
        {"the arrow keys step a line",
         [&] {
             // Keys go to the window with the focus, so the trackbar must have it first. Each key
             // press moves by one and ends the tracking by itself, which makes four notes for two
             // keys.
             SetFocus(track);
             ctltest::key(VK_RIGHT);
             ctltest::key(VK_LEFT);
             return std::vector<Note>{hscroll(TB_LINEDOWN, 2011), hscroll(TB_ENDTRACK, 2011),
                                      hscroll(TB_LINEUP, 2010), hscroll(TB_ENDTRACK, 2010)};
         }},
        {"the trackbar's setters say nothing and clamp",
         [&] {
             SendMessageW(track, TBM_SETPOS, TRUE, 5000);
             EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 3000);
             SendMessageW(track, TBM_SETPOS, TRUE, -4);
             EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 10);
             // TBM_SETPAGESIZE returns the size it replaces, and that is the 100 from SetUp.
             EXPECT_EQ(SendMessageW(track, TBM_SETPAGESIZE, 0, 100), 100);
             SendMessageW(track, TBM_SETPOS, TRUE, 2010);
             return std::vector<Note>{};
         }},
        {"a tap on the push button clicks it",
         [&] {
             ctltest::tap(ctltest::centre(button));
             return std::vector<Note>{command(kButton, BN_CLICKED, button)};
         }},
        {"a press that leaves the button before the release does not click",
         [&] {
             // The button is 40 pixels high, so y 90 in its own coordinates is 50 pixels below its
             // lower edge. The release there must cancel the click that the press began.
             ctltest::drag(ctltest::centre(button), ctltest::at(button, 50, 90));
             return std::vector<Note>{};
         }},
        {"BM_CLICK and Space with the focus click as a tap does",
         [&] {
             SendMessageW(button, BM_CLICK, 0, 0);
             SetFocus(button);
             ctltest::key(VK_SPACE);
             return std::vector<Note>{command(kButton, BN_CLICKED, button),
                                      command(kButton, BN_CLICKED, button)};
         }},
        {"a tap on the automatic check box checks it; BM_SETCHECK says nothing",
         [&] {
             // The box has changed by the time the tap is over, without help from the parent.
             // Setting it back by message must add no second note, and it leaves the box unchecked
             // for the disabled case.
             ctltest::tap(ctltest::centre(check));
             EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
             SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
             EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
             return std::vector<Note>{command(kCheck, BN_CLICKED, check)};
         }},
        {"a touch on the icon reaches the parent where it is there",
         [&] {
             // The icon takes no touches itself, so the parent gets the down and up messages with
             // the point in its own coordinates. The screen point c can be compared directly
             // because the host's client area starts at the screen's origin: the icon's centre is
             // 180, 60 in both.
             POINT c = ctltest::centre(icon);
             ctltest::tap(c);
             return std::vector<Note>{Note{WM_LBUTTONDOWN, 0, 0, c.x, nullptr, c.y},
                                      Note{WM_LBUTTONUP, 0, 0, c.x, nullptr, c.y}};
         }},
        {"Hangul and Latin typed into the edit, then a backspace",
         [&] {
             SetFocus(edit);
             ctltest::take();  // EN_SETFOCUS
             ctltest::type(u"한글 ok");
             ctltest::key(VK_BACK);
             EXPECT_EQ(text_of(edit), u"한글 o");
             // One change for each of the five characters, counting a Hangul syllable and the
             // space as one each, and one more for the backspace.
             return std::vector<Note>(6, command(kEdit, EN_CHANGE, edit));
         }},
        {"the caret goes where the arrows, Home, End and a touch put it",
         [&] {
             SetFocus(edit);
             ctltest::take();
             // The text starts as "한글 o". Home and "[" give "[한글 o"; End, one step left and "]"
             // give "[한글 ]o"; the touch puts the caret first, so "<" gives "<[한글 ]o", and Delete
             // removes the "[" after the caret. Three characters and one deletion make four
             // changes; moving the caret makes none.
             ctltest::key(VK_HOME);
             ctltest::type(u"[");
             ctltest::key(VK_END);
             ctltest::key(VK_LEFT);
             ctltest::type(u"]");
             ctltest::tap(ctltest::at(edit, 1, 17));  // left of the first character
             ctltest::type(u"<");
             ctltest::key(VK_DELETE);
             EXPECT_EQ(text_of(edit), u"<한글 ]o");
             return std::vector<Note>(4, command(kEdit, EN_CHANGE, edit));
         }},
        {"the read-only edit refuses typing",
         [&] {
             SetFocus(read_only);
             ctltest::take();
             ctltest::type(u"가x");
             ctltest::key(VK_BACK);
             EXPECT_EQ(text_of(read_only), u"0");
             return std::vector<Note>{};
         }},
        {"a set text changes the edit as typing does",
         [&] {
             SetWindowTextW(edit, u"Tarn");
             EXPECT_EQ(text_of(edit), u"Tarn");
             return std::vector<Note>{command(kEdit, EN_CHANGE, edit)};
         }},
        {"a tap on a list line selects it; the arrows move on",
         [&] {
             ctltest::tap(ctltest::at(list, 40, 2 * 24 + 12));
             EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
             ctltest::key(VK_DOWN);
             EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 3);
             return std::vector<Note>{command(kList, LBN_SELCHANGE, list),
                                      command(kList, LBN_SELCHANGE, list)};
         }},
        {"the drop-down's arrow keys choose without opening",
         [&] {
             SetFocus(combo);
             ctltest::key(VK_DOWN);
             EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
             EXPECT_EQ(text_of(combo), u"항목 1");
             SendMessageW(combo, CB_SETCURSEL, 0, 0);  // a setter: nothing heard
             return std::vector<Note>{command(kCombo, CBN_SELCHANGE, combo)};
         }},
        {"a disabled control looks on and takes nothing",
         [&] {
             // EnableWindow with FALSE should stop touches and typing alike. The case judges by
             // position, check state, drop state and text, because it clears the notes itself
             // before returning an empty list.
             for (HWND h : {track, button, check, edit, list, combo}) EnableWindow(h, FALSE);
             ctltest::tap(ctltest::at(track, thumb_x(2010) + 40, track_y()));
             ctltest::tap(ctltest::centre(button));
             ctltest::tap(ctltest::centre(check));
             ctltest::tap(ctltest::centre(combo));
             SetFocus(edit);
             ctltest::type(u"x");
             EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 2010);
             EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
             EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
             EXPECT_EQ(text_of(edit), u"Tarn");
             // Enabled again and without a focus, so that a case added after this one starts with
             // working controls.
             for (HWND h : {track, button, check, edit, list, combo}) EnableWindow(h, TRUE);
             SetFocus(nullptr);
             ctltest::take();
             return std::vector<Note>{};
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessageW(track, TBM_SETPOS, TRUE, 2010);  // each case starts from here
        // Taking the focus away can itself notify the parent, so this comes before the take that
        // clears the notes.
        SetFocus(nullptr);
        ctltest::take();
        auto expected = c.act();
        auto got = ctltest::take();
        // The loop below indexes both vectors by the size of one, so the sizes must match first. A
        // mismatch ends the whole test, and the later cases, which may depend on this one's state,
        // do not run.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i])
                << ctltest::to_string(got[i]) << " wanted " << ctltest::to_string(expected[i]);
    }
}

TEST_F(Controls, TrackbarStepsAndDrawsOverTheWholeIntRange) {
    // The distance between these ends is 2^32 - 1, which does not fit an int, so neither stepping
    // nor placing the thumb can be worked out in plain int arithmetic.
    SendMessageW(track, TBM_SETRANGEMIN, FALSE, INT_MIN);
    SendMessageW(track, TBM_SETRANGEMAX, FALSE, INT_MAX);
    SendMessageW(track, TBM_SETPAGESIZE, 0, INT_MAX);
    // Five below the end with a page of INT_MAX: the plain sum would overflow an int, so the step
    // has to be limited without forming it in that type.
    SendMessageW(track, TBM_SETPOS, TRUE, INT_MAX - 5);
    SetFocus(track);
    ctltest::take();
    ctltest::key(VK_NEXT);  // a page past the end stops at the end
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), INT_MAX);
    // Three pages are needed to reach the start. From INT_MAX the first gives 0, the second
    // -INT_MAX, which is INT_MIN + 1, and the third has only one step left and stops at INT_MIN.
    ctltest::key(VK_PRIOR);
    ctltest::key(VK_PRIOR);
    ctltest::key(VK_PRIOR);  // and past the start at the start
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), INT_MIN);
    // The thumb is drawn at the end of the track: a press there grabs it instead of paging.
    SendMessageW(track, TBM_SETPOS, TRUE, INT_MAX);
    ctltest::take();
    // At the maximum the thumb's centre is at 320 - 13 = 307, and this press at 314 is 7 pixels to
    // its right.
    LPARAM p = MAKELPARAM(kTrackWidth - 6, track_y());
    PostMessageW(track, WM_LBUTTONDOWN, MK_LBUTTON, p);
    PostMessageW(track, WM_LBUTTONUP, 0, p);
    auto got = ctltest::take();
    for (const auto& n : got) EXPECT_NE(n.code, static_cast<UINT>(TB_PAGEUP));
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), INT_MAX);
}

TEST_F(Controls, ThumbDragTracksEachPositionThenReportsTheLastAndEnds) {
    POINT from = ctltest::at(track, thumb_x(2010), track_y());
    // The drag ends 40 pixels beyond the trackbar's right edge. The trackbar must keep following
    // the touch out there and hold the position at 3000.
    ctltest::drag(from, ctltest::at(track, kTrackWidth + 40, track_y()));
    auto got = ctltest::take();
    ASSERT_GE(got.size(), 3u);
    int last = 2010;
    // The last two notes are the final position and the end of tracking, so only those before them
    // are tracking steps. The size check above guarantees at least one such step. Writing i + 2
    // avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 2 < got.size(); ++i) {
        EXPECT_EQ(got[i].code, static_cast<UINT>(TB_THUMBTRACK));
        EXPECT_GT(got[i].pos, last) << "each step a new position, onwards";
        EXPECT_EQ(got[i].from, track);
        last = got[i].pos;
    }
    EXPECT_EQ(got[got.size() - 2], hscroll(TB_THUMBPOSITION, 3000));
    EXPECT_EQ(got.back(), hscroll(TB_ENDTRACK, 3000));
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 3000);
}

TEST_F(Controls, DropDownOfFiftyOpensOverTheWindowScrollsAndChooses) {
    ctltest::tap(ctltest::centre(combo));
    // Opening is reported alone; nothing has been chosen yet.
    EXPECT_EQ(ctltest::take(), (std::vector<Note>{command(kCombo, CBN_DROPDOWN, combo)}));
    HWND drop = top_window_of_class(u"HU_ComboDropList");
    ASSERT_NE(drop, nullptr) << "the list opens as a window over the host";
    RECT r{};
    GetWindowRect(drop, &r);
    RECT c{};
    GetWindowRect(combo, &c);
    EXPECT_EQ(r.top, c.bottom) << "just below the field";
    // Eight lines of 24 pixels and a border of 2 above and below make 196.
    EXPECT_EQ(r.bottom - r.top, 8 * 24 + 4) << "eight lines; the rest scroll";

    // The bar's thumb dragged to the bottom shows the last lines; the last is chosen.
    int bar_x = r.right - 2 - 11;
    ctltest::drag(POINT{bar_x, r.top + 2 + 10}, POINT{bar_x, r.bottom + 40});
    EXPECT_TRUE(ctltest::take().empty()) << "scrolling chooses nothing";
    // Skips the 2 pixels of border and goes up half a line, to the middle of the lowest visible
    // line, which is item 49 once the list is scrolled to its end.
    ctltest::tap(POINT{r.left + 30, r.bottom - 2 - 12});
    // The list reports that it has closed before it reports the new selection, and the comparison
    // of vectors holds it to that order.
    EXPECT_EQ(ctltest::take(), (std::vector<Note>{command(kCombo, CBN_CLOSEUP, combo),
                                                  command(kCombo, CBN_SELCHANGE, combo)}));
    EXPECT_EQ(top_window_of_class(u"HU_ComboDropList"), nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 49);
    EXPECT_EQ(text_of(combo), u"항목 49") << "GetWindowText reads the chosen line";
    WCHAR b[32] = {};
    // The message returns the length without the terminator: two syllables, a space and two digits
    // are 5.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 48, reinterpret_cast<LPARAM>(b)), 5);
    EXPECT_EQ(std::u16string(b), u"항목 48");

    // Open again: a touch outside closes it without a choice.
    ctltest::tap(ctltest::centre(combo));
    // This point is clear of both the field, which ends at x 200, and the list below it. The
    // selection stays at 49 and no CBN_SELCHANGE is heard.
    ctltest::tap(POINT{700, 400});
    EXPECT_EQ(ctltest::take(), (std::vector<Note>{command(kCombo, CBN_DROPDOWN, combo),
                                                  command(kCombo, CBN_CLOSEUP, combo)}));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 49);

    // By messages: opened, a page down the list, Enter chooses.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    // A page is the eight visible lines, so from item 0 it goes to item 8. The keys are sent to
    // the combo box itself, which handles them for its open list.
    SendMessageW(combo, WM_KEYDOWN, VK_NEXT, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(ctltest::take(), (std::vector<Note>{command(kCombo, CBN_DROPDOWN, combo),
                                                  command(kCombo, CBN_CLOSEUP, combo),
                                                  command(kCombo, CBN_SELCHANGE, combo)}));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 8);
}

TEST_F(Controls, ListBoxRebuiltUnderSetRedrawPaintsOnceAndShowsItsScrollBar) {
    // The replacement window procedure must be a plain function pointer, so its lambda can capture
    // nothing and the counter and the old procedure have to be static. Both are set again on each
    // run, since statics outlive a test.
    static int paints = 0;
    static WNDPROC real = nullptr;
    paints = 0;
    real = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_PAINT) ++paints;
            return CallWindowProcW(real, h, m, w, l);
        })));
    // Lets the paint still pending from the setup happen before the counter goes back to zero, so
    // that it is not counted as one made while drawing is off.
    ctltest::drain();
    paints = 0;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 30; ++i) {
        auto s = ce::from_utf8("$GPGSV,3," + std::to_string(i));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        // Handles messages after each line added, so any repaint the addition asked for would show
        // up in the count at once.
        ctltest::drain();
    }
    EXPECT_EQ(paints, 0) << "nothing painted while drawing is off";
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ctltest::drain();
    // The thirty additions are shown by a single paint once drawing is on again.
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 30);
    // The bar's channel at the bottom right, below the thumb.
    auto px = ce::ui::window_pixels(host.hwnd());
    RECT r{};
    // Thirty lines of 24 pixels need 720, but the list is 120 high, so it has a bar, and at the
    // top of the list the channel shows near its lower end. The list's screen coordinates index
    // the host's pixels directly because the host lies at the origin. The mask drops the top byte.
    GetWindowRect(list, &r);
    uint32_t xrgb = px.pixels[(r.bottom - 6) * px.stride + (r.right - 11)] & 0xFFFFFF;
    COLORREF c = ce::afx::theme::kChannel;
    // A COLORREF keeps red in its lowest byte, while the surface keeps blue there, so the channels
    // are put in the surface's order before comparing.
    EXPECT_EQ(xrgb, (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
    // Puts the control's own procedure back before the fixture takes its windows down.
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(real));
}

TEST_F(Controls, ProgressBarClampsEveryPosition) {
    struct Step {
        UINT msg;
        WPARAM wp;
        int pos;
    };
    // Each step starts from the position the one before left, in the range 0 to 5 with a step of
    // 1. So 9 stops at 5, a step from 5 stays there and does not start again at 0, -3 stops at 0,
    // and 1 plus 10 stops at 5.
    for (Step s : {Step{PBM_SETPOS, 3, 3}, Step{PBM_SETPOS, 9, 5}, Step{PBM_STEPIT, 0, 5},
                   Step{PBM_SETPOS, static_cast<WPARAM>(-3), 0}, Step{PBM_STEPIT, 0, 1},
                   Step{PBM_DELTAPOS, 10, 5}}) {
        SendMessageW(progress, s.msg, s.wp, 0);
        EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), s.pos) << "message " << s.msg;
    }
    // This message takes the two ends as separate parameters, the minimum in the first and the
    // maximum in the second, with no packing into halves.
    SendMessageW(progress, PBM_SETRANGE32, 0, 5000);
    SendMessageW(progress, PBM_SETPOS, 12000, 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 5000);
}

TEST_F(Controls, ListViewTakesRowsAtTheTopAndDropsTheLast) {
    CListCtrl* lv = static_cast<CListCtrl*>(CWnd::FromHandle(view));
    lv->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(lv->InsertColumn(0, u"순번", LVCFMT_RIGHT, 40), 0);
    EXPECT_EQ(lv->InsertColumn(1, u"경도", LVCFMT_RIGHT, 70), 1);
    // Each new row goes in at index 0 and pushes the others down, and a seventh row is dropped
    // from the bottom. After 8 insertions the rows 1 and 2 are gone, leaving 8, 7, 6, 5, 4, 3 from
    // top to bottom.
    for (int i = 1; i <= 8; ++i) {
        CString n;
        n.Format(u"%d", i);
        EXPECT_EQ(lv->InsertItem(0, n), 0);
        EXPECT_TRUE(lv->SetItemText(0, 1, n + u"00"));
        if (lv->GetItemCount() > 6) {
            EXPECT_TRUE(lv->DeleteItem(lv->GetItemCount() - 1));
        }
    }
    EXPECT_EQ(lv->GetItemCount(), 6);
    EXPECT_EQ(lv->GetItemText(0, 0), CString(u"8"));
    EXPECT_EQ(lv->GetItemText(0, 1), CString(u"800"));
    EXPECT_EQ(lv->GetItemText(5, 0), CString(u"3"));
    // With six rows the last index is 5, so 6 is the first to fail. The refused calls must leave
    // the count at six.
    EXPECT_FALSE(lv->DeleteItem(6));
    EXPECT_FALSE(lv->SetItemText(9, 0, u"x"));
    EXPECT_FALSE(lv->SetItemText(0, 5, u"x")) << "no such column";
    EXPECT_EQ(lv->GetItemCount(), 6);
}

TEST_F(Controls, CommandBarMenusPostTheirCommands) {
    HWND bar = CommandBar_Create(nullptr, host.hwnd(), 1);
    ASSERT_NE(bar, nullptr);
    HMENU menu = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU edit_menu = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1001, u"E&xit");
    AppendMenuW(edit_menu, MF_STRING, 1101, u"C&lear");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit_menu), u"&Edit");
    ASSERT_TRUE(CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0));
    EXPECT_EQ(CommandBar_Height(bar), 30);
    // Where the titles are: "File" from x 4, padded by 12 each side, then "Edit".
    HDC dc = GetDC(bar);
    // The width of "File" depends on the font, so the test measures it with the theme's default
    // font and does not assume a number. The text is measured without the "&", which marks the
    // shortcut letter and is not drawn itself.
    SelectObject(dc, ce::afx::theme::default_font());
    SIZE file_size{};
    GetTextExtentPoint32W(dc, u"File", 4, &file_size);
    ReleaseDC(bar, dc);
    struct Case {
        int title_x;
        int id;
    };
    // Both x values lie 16 pixels into their title, just past the 12 of padding. "Edit" begins
    // where "File" ends, at 4 plus the measured width plus 24 for the padding on both sides.
    for (Case c : {Case{20, 1001}, Case{4 + file_size.cx + 24 + 16, 1101}}) {
        ctltest::tap(POINT{c.title_x, 15});
        HWND popup = top_window_of_class(u"HU_MenuPopup");
        ASSERT_NE(popup, nullptr) << "the menu opens";
        RECT r{};
        GetWindowRect(popup, &r);
        EXPECT_EQ(r.top, 30);
        // Skips the popup's border of 2 and goes down half a line to reach the first entry. A
        // menu's command arrives with code 0 and no sending window, unlike a control's
        // notification.
        ctltest::tap(POINT{r.left + 20, r.top + 2 + 12});
        EXPECT_EQ(ctltest::take(), (std::vector<Note>{Note{WM_COMMAND, c.id, 0, 0, nullptr}}));
        EXPECT_EQ(top_window_of_class(u"HU_MenuPopup"), nullptr);
    }
    // A touch outside an open menu closes it with no command.
    ctltest::tap(POINT{20, 15});
    ctltest::tap(POINT{700, 300});
    EXPECT_TRUE(ctltest::take().empty());
    EXPECT_EQ(top_window_of_class(u"HU_MenuPopup"), nullptr);
}

// An index past a list's end fails with LB_ERR / CB_ERR and leaves everything as it was.
TEST_F(Controls, IndexesPastTheEndFailAndChangeNothing) {
    // Selects something other than the first line in both controls, so that a failed call that
    // reset the selection would be noticed at the end.
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    SendMessageW(combo, CB_SETCURSEL, 7, 0);
    WCHAR b[64] = {};
    struct Case {
        HWND h;
        UINT msg;
        WPARAM index;
        LRESULT want;
    };
    // -1 would not do here, because for the LB_SETCURSEL and CB_SETCURSEL messages it is a valid
    // way to clear the selection. -2 has no such meaning and is a huge index as a WPARAM.
    const WPARAM minus2 = static_cast<WPARAM>(-2);
    for (Case c : {
             Case{list, LB_SETCURSEL, 4, LB_ERR},
             Case{list, LB_SETCURSEL, minus2, LB_ERR},
             Case{list, LB_GETTEXT, 4, LB_ERR},
             Case{list, LB_GETTEXTLEN, 99, LB_ERR},
             Case{list, LB_DELETESTRING, 4, LB_ERR},
             Case{list, LB_SETTOPINDEX, 4, LB_ERR},
             Case{combo, CB_SETCURSEL, 50, CB_ERR},
             Case{combo, CB_SETCURSEL, minus2, CB_ERR},
             Case{combo, CB_GETLBTEXT, 50, CB_ERR},
             Case{combo, CB_GETLBTEXTLEN, 1000000, CB_ERR},
             Case{combo, CB_DELETESTRING, 50, CB_ERR},
         }) {
        // The same call serves each message: those that read a text get b as their buffer, and the
        // others have no use for the last parameter.
        EXPECT_EQ(SendMessageW(c.h, c.msg, c.index, reinterpret_cast<LPARAM>(b)), c.want)
            << "message 0x" << std::hex << c.msg << " index " << std::dec << c.index;
    }
    // Inserting at an index equal to the count appends, so the first bad index is one further on:
    // 5 for four lines and 51 for fifty.
    EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 5, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 51, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 50);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 7);
    EXPECT_EQ(text_of(combo), u"항목 7");
    CString s;
    EXPECT_EQ(static_cast<CComboBox*>(CWnd::FromHandle(combo))->GetLBText(50, s), CB_ERR);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(ctltest::take().empty()) << "a failed call notifies nothing";
}

// The dialog's view of its controls: items by id, numbers, checks, and UpdateData.
class Exchange : public CWnd {
public:
    CString target;
    int ignore_low = 0;
    int speed = 0;
    int port = 0;
    CSliderCtrl slider;
    // UpdateData calls this for both directions, and dx says which: TRUE reads the controls into
    // the members and FALSE writes the members to the controls. DDX_Control is different, as it
    // ties slider to the trackbar's window so that its methods act on it.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kEdit, target);
        DDX_Check(dx, kCheck, ignore_low);
        DDX_Slider(dx, kTrack, speed);
        DDX_CBIndex(dx, kCombo, port);
        DDX_Control(dx, kTrack, slider);
    }
};

TEST_F(Controls, DialogItemsAndDataExchangeReachTheControlsById) {
    Exchange dlg;
    // dlg only borrows the host's window here, so it must let go of it again at the end of the
    // test.
    ASSERT_TRUE(dlg.Attach(host.hwnd()));
    dlg.SetDlgItemText(kEdit, u"Tarn");
    CString s;
    EXPECT_EQ(dlg.GetDlgItemText(kEdit, s), 4);
    EXPECT_EQ(s, CString(u"Tarn"));
    // The edit is read-only for typing but still takes text from the program. The value passes
    // through UINT both ways and is turned back into an int for the comparison, so -17 survives.
    dlg.SetDlgItemInt(kReadOnly, static_cast<UINT>(-17));
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(dlg.GetDlgItemInt(kReadOnly, &ok)), -17);
    EXPECT_TRUE(ok);
    dlg.SetDlgItemText(kReadOnly, u"12x");
    // A number followed by another character fails as a whole. Since 0 is also a valid number,
    // only ok tells the two apart.
    EXPECT_EQ(dlg.GetDlgItemInt(kReadOnly, &ok), 0u);
    EXPECT_FALSE(ok);
    dlg.CheckDlgButton(kCheck, BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg.GetDlgItem(kTrack)->GetSafeHwnd(), track);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
    // The usual cast of a dialog item holds: its temporary object is of the control's class.
    EXPECT_NE(dynamic_cast<CButton*>(dlg.GetDlgItem(kCheck)), nullptr);
    EXPECT_NE(dynamic_cast<CComboBox*>(dlg.GetDlgItem(kCombo)), nullptr);
    EXPECT_NE(dynamic_cast<CListCtrl*>(dlg.GetDlgItem(kView)), nullptr);
    EXPECT_EQ(dynamic_cast<CEdit*>(dlg.GetDlgItem(kCombo)), nullptr);

    // Reads the state left by the calls above and by SetUp: the edit's text, the checked box, the
    // trackbar at 2010 and the combo box at item 0.
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.target, CString(u"Tarn"));
    EXPECT_EQ(dlg.ignore_low, 1);
    EXPECT_EQ(dlg.speed, 2010);
    EXPECT_EQ(dlg.port, 0);
    EXPECT_EQ(dlg.slider.GetSafeHwnd(), track) << "bound by DDX_Control";
    EXPECT_EQ(dlg.slider.GetPos(), 2010);

    // Each member gets a value different from what its control now holds, so each comparison after
    // the transfer proves a write.
    dlg.target = u"TarnClass";
    dlg.ignore_low = 0;
    dlg.speed = 3000;
    dlg.port = 8;
    ASSERT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(text_of(edit), u"TarnClass");
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 3000);
    EXPECT_EQ(text_of(combo), u"항목 8");
    // slider and dlg are destroyed at the end of this function while the host's windows live on,
    // so both bindings are undone first, the control's before its parent's.
    dlg.slider.UnsubclassWindow();
    dlg.Detach();
}

}  // namespace

namespace {

// A command line run on a thread while this one keeps handling messages (the program asks
// this process's windows and waits for their answers); its standard output.
struct Run {
    std::string out;
    // Stays -1 when the command could not be started; otherwise it holds what pclose returns,
    // which is 0 for a normal exit with code 0.
    int status = -1;
};
// The command asks this process's windows, and only the thread that owns them can answer. Waiting
// for it here directly would leave both sides waiting for each other, so a second thread reads the
// output while this one handles messages until done is set.
Run run_while_pumping(const std::string& command) {
    Run r;
    std::atomic<bool> done{false};
    std::thread t([&] {
        FILE* p = popen(command.c_str(), "r");
        if (!p) return done.store(true);
        char b[4096];
        size_t n = 0;
        while ((n = fread(b, 1, sizeof b, p)) > 0) r.out.append(b, n);
        // pclose waits for the command to end, and done is set only after it, so both fields of
        // the result are complete by then.
        r.status = pclose(p);
        done.store(true);
    });
    ce::testing::wait_until(
        [&] {
            ctltest::drain();
            return done.load();
        },
        std::chrono::seconds(20));
    // The thread writes to r through a reference, so it must have ended before r is read or
    // returned.
    t.join();
    return r;
}

// Returns the output line of the control with this id, without its newline, or an empty string if
// there is none. The comma in the key ends the number: without it a search for 100 would also find
// 1003.
std::string line_of(const std::string& all, int id) {
    std::string key = "\"id\":" + std::to_string(id) + ",";
    size_t at = all.find(key);
    if (at == std::string::npos) return {};
    size_t start = all.rfind('\n', at);
    size_t end = all.find('\n', at);
    // On the first line no newline precedes the match and start is npos, the largest size_t. The
    // subtraction then wraps around: end - npos - 1 is end, which is the right length from offset
    // 0.
    return all.substr(start == std::string::npos ? 0 : start + 1,
                      end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

// `unitctl controls TITLE` from another process: one JSON line per child with its value;
// `unitctl type TEXT` types into the focus window.
TEST_F(Controls, UnitctlListsTheControlsAndTypesIntoTheFocus) {
    // Gives several controls a state that differs from the setup, so that the listing must show a
    // checked box, a disabled button, a quotation mark to be escaped and a hidden control.
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    EnableWindow(button, FALSE);
    SetWindowTextW(edit, u"a\"b");
    ShowWindow(progress, SW_HIDE);
    auto r = run_while_pumping(std::string(HU_UNITCTL) + " controls 'Control host'");
    ASSERT_EQ(r.status, 0) << r.out;
    struct Want {
        int id;
        std::vector<std::string> pieces;
    };
    // Each entry names pieces that must occur in that control's line, in no fixed order, so other
    // fields may be added to the JSON without breaking the test. The rectangle is left, top,
    // right, bottom, in the numbers SetUp used.
    for (const Want& w : {
             Want{kTrack,
                  {"\"class\":\"msctls_trackbar32\"", "\"rect\":[10,240,330,276]",
                   "\"value\":{\"pos\":2010,\"min\":10,\"max\":3000,\"page\":100"}},
             Want{kButton, {"\"text\":\"재 생\"", "\"enabled\":false", "\"value\":null"}},
             Want{kCheck, {"\"class\":\"BUTTON\"", "\"value\":1"}},
             Want{kEdit, {"\"text\":\"a\\\"b\"", "\"visible\":true"}},
             Want{kProgress, {"\"visible\":false", "\"value\":{\"pos\":0,\"min\":0,\"max\":5"}},
             Want{kCombo, {"\"text\":\"항목 0\"", "\"sel\":0", "\"count\":50", "\"항목 49\""}},
             Want{kList, {"\"items\":[\"GPGGA\",\"GPRMC\",\"GPGSV\",\"GPGSA\"]"}},
             Want{kView, {"\"class\":\"SysListView32\"", "\"rows\":[]"}},
         }) {
        std::string line = line_of(r.out, w.id);
        ASSERT_FALSE(line.empty()) << "no line for " << w.id << " in\n" << r.out;
        for (const auto& piece : w.pieces)
            EXPECT_NE(line.find(piece), std::string::npos) << piece << " not in " << line;
    }
    // The same from inside the process.
    auto inside = ce::ui::control::controls(host.hwnd());
    ASSERT_TRUE(inside);
    // One for each control made in SetUp; the hidden progress bar and the disabled button count
    // too.
    EXPECT_EQ(inside->size(), 11u);

    // The command names no window, so the text goes wherever the focus is, and that has to be set
    // first.
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    auto typed = run_while_pumping(std::string(HU_UNITCTL) + " type '한글 ok'");
    EXPECT_EQ(typed.status, 0);
    // Keys may still be queued when the command has ended, so they are handled before the text is
    // read.
    ctltest::drain();
    // The typed text follows the old text and does not replace it, although the call above names
    // the range from 0 to -1.
    EXPECT_EQ(text_of(edit), u"a\"b한글 ok");

    // The pipe carries standard output only, so the shell is told to send the error message there
    // as well.
    auto none = run_while_pumping(std::string(HU_UNITCTL) + " controls 'No such window' 2>&1");
    EXPECT_NE(none.status, 0);
    EXPECT_NE(none.out.find("no window titled"), std::string::npos) << none.out;
}

namespace {

// A window of the class library with the controls as members, made by their Create.
class Panel : public CWnd {
public:
    CButton play;
    CButton repeat;
    CComboBox port;
    CSliderCtrl speed;
    CEdit target;
    CListBox lines;
    CProgressCtrl bar;
    CStatic label;
    // One entry for each handler called, in order, so that a single comparison checks which
    // handlers ran, how often and in what sequence.
    std::vector<std::string> heard;

    void OnPlay() { heard.push_back("play"); }
    // Reads the box from inside the handler, so the entry also shows that the control had already
    // changed when it told its parent. OnPort and OnLine do the same with their selections.
    void OnRepeat() { heard.push_back("repeat " + std::to_string(repeat.GetCheck())); }
    void OnPort() { heard.push_back("port " + std::to_string(port.GetCurSel())); }
    void OnTarget() { heard.push_back("target"); }
    void OnLine() { heard.push_back("line " + std::to_string(lines.GetCurSel())); }
    // The map hands over an object for the window that sent the message. Comparing it with the
    // address of speed checks that it is the member itself and not a temporary object for the same
    // window.
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar_) {
        heard.push_back("hscroll " + std::to_string(code) + " " + std::to_string(pos) +
                        (static_cast<CWnd*>(bar_) == &speed ? " speed" : " other"));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Panel, CWnd)
ON_BN_CLICKED(1000, &Panel::OnPlay)
ON_BN_CLICKED(1014, &Panel::OnRepeat)
ON_CBN_SELCHANGE(1013, &Panel::OnPort)
ON_EN_CHANGE(1007, &Panel::OnTarget)
ON_LBN_SELCHANGE(1009, &Panel::OnLine)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

TEST(ControlWrappers, MessageMapsHearTheControlsMadeByTheirWrappers) {
    InitCommonControls();
    Panel p;
    ASSERT_TRUE(
        p.CreateEx(0, nullptr, u"Panel", WS_POPUP | WS_VISIBLE, CRect(0, 0, 800, 480), nullptr, 0));
    p.SetForegroundWindow();
    DWORD child = WS_CHILD | WS_VISIBLE;
    // The last argument is the control's id. It must match the id in the message map above, or the
    // notification finds no handler.
    ASSERT_TRUE(p.play.Create(u"재 생", child | BS_PUSHBUTTON, CRect(10, 10, 110, 50), &p, 1000));
    ASSERT_TRUE(
        p.repeat.Create(u"반복", child | BS_AUTOCHECKBOX, CRect(120, 10, 220, 50), &p, 1014));
    ASSERT_TRUE(p.port.Create(child | CBS_DROPDOWNLIST, CRect(10, 60, 200, 94), &p, 1013));
    ASSERT_TRUE(p.speed.Create(child, CRect(10, 100, 330, 136), &p, 1003));
    ASSERT_TRUE(p.target.Create(child, CRect(10, 140, 200, 174), &p, 1007));
    ASSERT_TRUE(p.lines.Create(child | LBS_NOTIFY, CRect(440, 60, 640, 200), &p, 1009));
    ASSERT_TRUE(p.bar.Create(child, CRect(10, 210, 200, 230), &p, 1020));
    ASSERT_TRUE(p.label.Create(u"재생 속도", child | SS_LEFT, CRect(10, 240, 200, 264), &p, 1100));
    // The setters from here on must not reach the handlers: heard is never cleared, and the
    // comparison below has no entry for them.
    for (const char16_t* s : {u"4800", u"9600", u"19200"}) p.port.AddString(s);
    p.port.SetCurSel(1);
    p.lines.AddString(u"$GPRMC");
    p.lines.AddString(u"$GPGGA");
    p.speed.SetRange(10, 3000);
    p.speed.SetPageSize(100);
    p.speed.SetPos(2010);
    p.bar.SetRange(0, 5);
    p.bar.SetStep(1);
    p.bar.StepIt();
    EXPECT_EQ(p.bar.GetPos(), 1);
    ctltest::drain();

    ctltest::tap(ctltest::centre(p.play));
    ctltest::tap(ctltest::centre(p.repeat));
    // The trackbar has the same width, range and position as the fixture's, so its thumb is
    // centred at 209 and a tap at 310 pages up by 100, from 2010 to 2110.
    ctltest::tap(ctltest::at(p.speed, 320 - 10, 18));
    SetFocus(p.port);
    ctltest::key(VK_DOWN);
    SetFocus(p.target);
    ctltest::type(u"T");
    ctltest::tap(ctltest::at(p.lines, 30, 24 + 12));
    // Codes 3 and 8 are TB_PAGEDOWN and TB_ENDTRACK. The port goes from item 1 to 2 with the arrow
    // key, and the tap at y 36 hits the middle of the second line, item 1.
    EXPECT_EQ(p.heard,
              (std::vector<std::string>{"play", "repeat 1", "hscroll 3 2110 speed",
                                        "hscroll 8 2110 speed", "port 2", "target", "line 1"}));
    CString s;
    EXPECT_EQ(p.port.GetLBText(2, s), 5);
    EXPECT_EQ(s, CString(u"19200"));
    p.port.GetWindowText(s);
    EXPECT_EQ(s, CString(u"19200"));
    EXPECT_EQ(p.lines.GetText(0, s), 6);
    EXPECT_EQ(s, CString(u"$GPRMC"));
    // Ends the windows while p and its member wrappers still exist, so that the messages sent
    // during destruction find live objects.
    p.DestroyWindow();
}

}  // namespace
