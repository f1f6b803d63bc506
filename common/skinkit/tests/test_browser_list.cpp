// The list: movements and their edge messages, paging, row touches, the scroll bar in
// both touch modes and both step modes, refused indexes and text fitting.
#include "KitTestSupport.h"
#include "KitDC.h"

using namespace kittest;

namespace {

// Fixture for a list with a vertical scroll bar whose numbers divide evenly. A row is 40 high, so
// 8 rows fill the track of 320, and a thumb of 64 leaves a travel of 256. With 40 rows the largest
// top row is 32, so each row moves the thumb by 8.
class ListTest : public KitTest {
protected:
    void BuildList(int rows, int perPage = 8, BYTE notifyOnRelease = 0) {
        T_BROWSER_INFO info = BaseInfo();
        AddList(info, 0, 0, perPage);
        info.bNotifyOnRelease = notifyOnRelease;
        info.uMsgScrollPos = MSG_SCROLL_POS;
        T_BROWSER_SCROLL& s = info.scroll;
        s.bUse = 1;
        s.nThumbImage = IMG_THUMB;
        s.nThumbLength = 64;
        // The start and end are the thumb's own first row at either limit, not the ends of the
        // track: 256 + 64 = 320 brings the thumb's lower edge to the end of the track.
        s.nStartX = 310;
        s.nStartY = 0;
        s.nEndX = 310;
        s.nEndY = 256;
        // No track picture, so that ThumbY finds the thumb as the first thing drawn on its black
        // background.
        s.nTrackImage = -1;
        s.nTrackX = 310;
        s.nTrackY = 0;
        s.nTrackLength = 320;
        // The touch area is wider than the thumb's column: x from 300 up to 340 counts, which is
        // why the scroll touches use 320.
        s.nTouchX = 300;
        s.nTouchY = 0;
        s.nTouchCX = 40;
        s.nTouchCY = 320;
        s.bTouch = 1;
        s.bTransparent = 1;
        s.crTransparent = RGB(255, 0, 255);
        m_info = info;
        Build(info, 400, 340);
        AddRows(rows);
        // Discards whatever building and filling the list posted, so each test starts with an
        // empty note list.
        TakeNotes();
    }
    // Tests that change a setting after the build write to m_wnd.m_info, the window's own
    // descriptor, and not to this one.
    T_BROWSER_INFO m_info;
};

struct MoveCase {
    const char* name;
    int rows;
    int top;
    int sel;
    // A plain function pointer, so the lambdas in the table can't capture anything; the window
    // comes in as the argument.
    void (*move)(CBrowserWnd&);
    int topAfter;
    int selAfter;
    // For MSG_EDGE the first value tells which limit was hit: 0 the end while scrolling, 1 the top
    // while scrolling, 2 the last row and 3 the first row while selecting.
    std::vector<Note> notes;
};

class Movement : public ListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Movement, StopsAtTheEndsWithItsEdgeMessage) {
    const MoveCase& c = GetParam();
    BuildList(c.rows);
    m_wnd.List_SetTopIndex(c.top);
    // Selecting by index must not scroll the list. The first case sets top row 16 with row 0
    // selected, out of view, and counts its 8 rows from 16. Had the selection pulled the top row
    // back to 0, the scroll would stop at 8 without an edge message.
    m_wnd.List_SetCurSelIndex(c.sel);
    c.move(m_wnd);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), c.topAfter);
    EXPECT_EQ(m_wnd.List_GetCurSel(), c.selAfter);
    EXPECT_EQ(TakeNotes(), c.notes);
}

// The largest top row is the row count less 8. With 25 rows that is 17: 16 + 8 = 24 is cut to 17
// and posts the edge message, while 9 + 8 = 17 arrives exactly and posts nothing. Page 2 means row
// 16, which is too far for 20 rows (largest 12) but not for 30 (largest 22). Selecting row 8 with
// rows 0 to 7 in view scrolls by just one row.
INSTANTIATE_TEST_SUITE_P(
    Table, Movement,
    ::testing::Values(
        MoveCase{"scroll_down_past_the_end",
                 25,
                 16,
                 0,
                 [](CBrowserWnd& w) { w.List_ScrollDown(8); },
                 17,
                 0,
                 {{MSG_EDGE, 0, 0}}},
        MoveCase{"scroll_down_to_the_end_exactly",
                 25,
                 9,
                 0,
                 [](CBrowserWnd& w) { w.List_ScrollDown(8); },
                 17,
                 0,
                 {}},
        MoveCase{"scroll_up_past_the_top",
                 25,
                 3,
                 0,
                 [](CBrowserWnd& w) { w.List_ScrollUp(5); },
                 0,
                 0,
                 {{MSG_EDGE, 1, 0}}},
        MoveCase{"scroll_up_to_the_top_exactly",
                 25,
                 5,
                 0,
                 [](CBrowserWnd& w) { w.List_ScrollUp(5); },
                 0,
                 0,
                 {}},
        MoveCase{"page_past_the_end",
                 20,
                 0,
                 0,
                 [](CBrowserWnd& w) { w.List_SetPage(2); },
                 12,
                 0,
                 {{MSG_EDGE, 0, 0}}},
        MoveCase{"page_inside", 30, 0, 0, [](CBrowserWnd& w) { w.List_SetPage(2); }, 16, 0, {}},
        MoveCase{"next_row_at_the_last",
                 25,
                 17,
                 24,
                 [](CBrowserWnd& w) { w.List_SelectNext(1); },
                 17,
                 24,
                 {{MSG_EDGE, 2, 0}}},
        MoveCase{"next_row_out_of_view_scrolls",
                 25,
                 0,
                 7,
                 [](CBrowserWnd& w) { w.List_SelectNext(1); },
                 1,
                 8,
                 {}},
        MoveCase{"previous_rows_past_the_first",
                 25,
                 0,
                 2,
                 [](CBrowserWnd& w) { w.List_SelectPrev(3); },
                 0,
                 0,
                 {{MSG_EDGE, 3, 0}}},
        MoveCase{"next_row_of_an_empty_list",
                 0,
                 0,
                 0,
                 [](CBrowserWnd& w) { w.List_SelectNext(1); },
                 0,
                 0,
                 {{MSG_EDGE, 2, 0}}},
        MoveCase{"a_negative_count_is_refused",
                 25,
                 5,
                 5,
                 [](CBrowserWnd& w) {
                     // Top row and selection both start at 5, away from the limits, so a negative
                     // count taken as a move the other way would show: scrolling up by -3 would
                     // give top row 8, and selecting the next -2 would give row 3.
                     w.List_ScrollUp(-3);
                     w.List_SelectNext(-2);
                     w.List_SetPage(-1);
                 },
                 5,
                 5,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, MovementsNeedTheListShown) {
    BuildList(25);
    // Hiding comes after the rows are added, so the movements are refused because of the hidden
    // list and not for want of rows.
    m_wnd.List_Show(FALSE);
    m_wnd.List_ScrollDown(3);
    m_wnd.List_SelectNext(3);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), 0);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 0);
}

struct RowTouchCase {
    const char* name;
    BYTE notifyOnRelease;
    std::vector<Note> afterDown;
    std::vector<Note> afterUp;
};

class RowTouch : public ListTest, public ::testing::WithParamInterface<RowTouchCase> {};

// The selection changes at the press in both modes; the switch moves only the notification. The
// notes are taken after each half of the touch, to prove that the other half posts nothing.
TEST_P(RowTouch, SelectsTheRowAndNotifiesAtDownOrAtRelease) {
    const RowTouchCase& c = GetParam();
    BuildList(12, 8, c.notifyOnRelease);
    m_wnd.List_SetTopIndex(1);
    // y is 90, and 90 / 40 gives visible row 2; the top row 1 is added to make row 3. A top row of
    // 0 would hide a missing addition.
    Down(100, 2 * 40 + 10);  // visible row 2 = row 3
    EXPECT_EQ(m_wnd.List_GetCurSel(), 3);
    EXPECT_EQ(TakeNotes(), c.afterDown);
    Up(100, 2 * 40 + 10);
    EXPECT_EQ(TakeNotes(), c.afterUp);
}

// The second value differs between the modes: 0 when notifying at the press, the row's data 1003
// when notifying at the release.
INSTANTIATE_TEST_SUITE_P(
    Switch, RowTouch,
    ::testing::Values(RowTouchCase{"at_touch_down", 0, {{MSG_SELECT, 3, 0}}, {}},
                      RowTouchCase{"at_release", 1, {}, {{MSG_SELECT, 3, 1003}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ARowWithoutTextOrPastTheRowsIsBackground) {
    BuildList(3);
    CBrowserListItem blank;
    m_wnd.List_AddItem(blank);  // row 3
    // Row 1 is selected so that a touch that wrongly selected a row or reset the selection would
    // be seen.
    m_wnd.List_SetCurSel(1);
    // y 130 falls on row 3, which exists but has no text. y 250 in the next tap falls on row 6,
    // past the four rows.
    Tap(100, 3 * 40 + 10);
    Tap(100, 6 * 40 + 10);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 1);
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_BG_DOWN, 100, 130},
                                              {MSG_BG_UP, 100, 130},
                                              {MSG_BG_DOWN, 100, 250},
                                              {MSG_BG_UP, 100, 250}}));
}

TEST_F(ListTest, NegativeAndPastTheEndIndexesAreRefused) {
    BuildList(5);
    m_wnd.List_SetCurSel(2);
    EXPECT_EQ(m_wnd.List_GetItem(-1), nullptr);
    EXPECT_EQ(m_wnd.List_GetItem(5), nullptr);
    EXPECT_EQ(m_wnd.List_GetItemText(-1), u"");
    EXPECT_FALSE(m_wnd.List_SetItemText(-1, u"x"));
    EXPECT_FALSE(m_wnd.List_SetItemText(5, u"x"));
    m_wnd.List_SetCurSel(-1);
    m_wnd.List_SetCurSelIndex(-4);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 2);
    m_wnd.List_SetTopIndex(-1);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), 0);
    EXPECT_FALSE(m_wnd.List_DeleteItem(-1));
    EXPECT_EQ(m_wnd.List_GetCount(), 5);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 0);  // a delete resets the selection first
    // Removes the last row, so the rows before it keep their indexes and the data 1002 is still
    // found at row 2.
    EXPECT_TRUE(m_wnd.List_DeleteItem(4));
    EXPECT_EQ(m_wnd.List_GetCount(), 4);
    EXPECT_TRUE(m_wnd.List_SelectByData(1002));
    EXPECT_EQ(m_wnd.List_GetCurSel(), 2);
    EXPECT_FALSE(m_wnd.List_SelectByData(7));
}

// ---- Scroll bar --------------------------------------------------------------------------

struct ScrollTouchCase {
    // Mode 0 pages towards the touch and mode 1 jumps to the touched place. The step mode matters
    // for the jump: 0 allows any row, 1 only the rows that belong to one of nSteps places.
    const char* name;
    int mode;      // nTouchMode
    int stepMode;  // nStepMode
    int startTop;
    int y;
    int topAfter;
    std::vector<Note> notes;
};

class ScrollTouch : public ListTest, public ::testing::WithParamInterface<ScrollTouchCase> {};

TEST_P(ScrollTouch, MovesTheListByTheTouchedPlace) {
    const ScrollTouchCase& c = GetParam();
    BuildList(40);  // largest top row 32
    // Written straight into the window's descriptor after the build, which works because these
    // values are read when the touch is handled.
    m_wnd.m_info.scroll.nTouchMode = c.mode;
    m_wnd.m_info.scroll.nStepMode = c.stepMode;
    m_wnd.m_info.scroll.nSteps = 5;
    m_wnd.List_SetTopIndex(c.startTop);
    TakeNotes();
    Tap(320, c.y);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), c.topAfter);
    // Only the edge messages are compared. Other notes a tap may bring, such as the scroll
    // position, don't belong to this table.
    std::vector<Note> notes;
    for (const Note& n : TakeNotes())
        if (n.msg == MSG_EDGE) notes.push_back(n);
    EXPECT_EQ(notes, c.notes);
}

// Paging moves by the 8 visible rows: 16 becomes 24 or 8, and 30 + 8 = 38 is cut to 32 with an
// edge message. In the jumps, y 160 is halfway down the track and gives half of 32. Five steps put
// the top rows at 0, 8, 16, 24 and 32, and y 200 lands on 24. A jump to the bottom posts no edge
// message.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollTouch,
    ::testing::Values(
        // Thumb at top 16: y 128, its middle 160.
        ScrollTouchCase{"page_down_below_the_thumb", 0, 0, 16, 250, 24, {}},
        ScrollTouchCase{"page_up_above_the_thumb", 0, 0, 16, 40, 8, {}},
        ScrollTouchCase{"the_thumbs_middle_does_nothing", 0, 0, 16, 160, 16, {}},
        ScrollTouchCase{"page_down_at_the_end", 0, 0, 30, 310, 32, {{MSG_EDGE, 0, 0}}},
        ScrollTouchCase{"jump_continuous", 1, 0, 0, 160, 16, {}},
        ScrollTouchCase{"jump_continuous_to_the_bottom", 1, 0, 0, 319, 32, {}},
        ScrollTouchCase{"jump_stepped", 1, 1, 0, 200, 24, {}},
        ScrollTouchCase{"jump_stepped_to_the_last_step", 1, 1, 0, 319, 32, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ScrollTouchesActAtReleaseWithNotifyOnRelease) {
    BuildList(40, 8, 1);
    m_wnd.m_info.scroll.nTouchMode = 1;
    // In jump mode y 160 leads to row 16, but the list must stay at row 0 until the finger is
    // lifted.
    Down(320, 160);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), 0);
    Up(320, 160);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), 16);
}

// The first row of the thumb drawn onto a black track-sized DC; -1 when none is drawn.
int ThumbY(CBrowserWnd& w) {
    // The buffer stands for the track alone, so its row 0 is the top of the track and the result
    // compares directly with the expected thumb position. Drawing also posts the scroll position
    // message, which the Thumb test relies on.
    CBufferDC track;
    track.Create(nullptr, 40, 320);
    RECT all{0, 0, 40, 320};
    FillRect(track, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    w.DrawScrollBar(track);
    // Black reads as 0, so the first other value in column 8 is the thumb's upper edge. The loop
    // must stay within the buffer's height, because GetPixel returns CLR_INVALID, which isn't 0,
    // outside it.
    for (int y = 0; y < 320; ++y)
        if (GetPixel(track, 8, y) != 0) return y;
    return -1;
}

struct ThumbCase {
    const char* name;
    int rows;
    int stepMode;
    int top;
    int y;
};

class Thumb : public ListTest, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(Thumb, SitsWhereTheTopRowSays) {
    const ThumbCase& c = GetParam();
    BuildList(c.rows);
    m_wnd.m_info.scroll.nStepMode = c.stepMode;
    m_wnd.m_info.scroll.nSteps = 5;
    m_wnd.List_SetTopIndex(c.top);
    // Clears the notes first, so that the one compared below comes from the drawing inside ThumbY.
    TakeNotes();
    EXPECT_EQ(ThumbY(m_wnd), c.y);
    // Five rows would give -3; a list shorter than a page has the largest top row 0, and that is
    // what the message carries.
    int largest = std::max(c.rows - 8, 0);
    EXPECT_EQ(TakeNotes(),
              (std::vector<Note>{{MSG_SCROLL_POS, static_cast<WPARAM>(c.top), largest}}));
}

// Continuous positions are top * 256 / 32, so row 16 gives 128. With five steps the thumb has the
// places 0, 64, 128, 192 and 256: row 15 would sit at 120 when continuous but is drawn at 128.
INSTANTIATE_TEST_SUITE_P(
    Table, Thumb,
    ::testing::Values(ThumbCase{"continuous_top", 40, 0, 0, 0},
                      ThumbCase{"continuous_middle", 40, 0, 16, 128},
                      ThumbCase{"continuous_end", 40, 0, 32, 256},
                      ThumbCase{"stepped_rounds_down_to_its_step", 40, 1, 15, 128},
                      ThumbCase{"stepped_end", 40, 1, 32, 256},
                      // A list that fits one page rests at the start in either mode.
                      ThumbCase{"continuous_one_page", 5, 0, 0, 0},
                      ThumbCase{"stepped_one_page", 5, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, AProportionalThumbFollowsTheShareOfVisibleRows) {
    BuildList(32);  // 8 of 32 rows: a quarter of the base length 160
    T_BROWSER_SCROLL& s = m_wnd.m_info.scroll;
    // A quarter of 160 makes the thumb 40 long, and 320 - 40 leaves the travel of 280. The fixed
    // end position of 256 from BuildList no longer applies, or the thumb would stop there.
    s.bProportional = 1;
    s.nThumbCX = 16;
    s.nThumbLength = 160;
    s.nTrackLength = 320;
    m_wnd.List_SetTopIndex(24);  // the end: travel 280
    EXPECT_EQ(ThumbY(m_wnd), 280);
}

TEST_F(ListTest, ATooLongTextEndsInDotsAndFitsItsField) {
    BuildList(0);
    CBufferDC dc;
    // The buffer is wider than the 300 of the text field, so letters running past the field would
    // be drawn and found by the scan below.
    dc.Create(nullptr, 500, 40);
    skinkit::FontSpec spec;
    spec.nHeight = 24;
    spec.pszFace = u"Tahoma";
    skinkit::SelectedFont font(dc, spec);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    std::u16string text(60, u'W');
    SIZE full{};
    GetTextExtentPoint32W(dc, text.c_str(), 60, &full);
    // Stops the test here if the font is too narrow: a text that fits the field gets no dots and
    // the checks below would mean nothing.
    ASSERT_GT(full.cx, 400);
    m_wnd.DrawTextEllipsis(dc, text, RECT{0, 0, 300, 40}, DT_LEFT | DT_SINGLELINE);
    int right = -1;
    // Columns are visited from left to right, so the last assignment leaves the rightmost inked
    // column. It must be beyond 250, as the cut should give up no more text than needed, and short
    // of 300.
    for (int x = 0; x < 500; ++x)
        for (int y = 0; y < 40; ++y)
            if (GetPixel(dc, x, y) != 0) right = x;
    EXPECT_GT(right, 250);
    EXPECT_LT(right, 300);
    // The last marks are the three dots: a few rows high, unlike the letters.
    int inked = 0;
    for (int y = 0; y < 40; ++y) inked += GetPixel(dc, right, y) != 0;
    EXPECT_LE(inked, 5);
}

}  // namespace
