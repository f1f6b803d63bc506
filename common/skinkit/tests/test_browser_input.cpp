// Touches and keys injected through the window server, against the notifications the
// screen posts to the application's main window.
#include "KitTestSupport.h"

using namespace kittest;

namespace {

// The screen is 400 x 300 in an 800 x 480 main window, so touches can end outside it.
struct TouchCase {
    // Used by the suite's name generator as the last part of the test name, so it may hold only
    // letters, digits and underscores and must be unique within the table.
    const char* name;
    POINT down;
    // Where the touch ends. A button's release message depends on this point being inside the
    // screen, not on it still being on the button.
    POINT up;
    // The complete list in posting order. A button note carries the button index and 0, a
    // background note carries the x and y of the touch.
    std::vector<Note> expected;
};

// KitTest supplies the window and the helpers, and WithParamInterface adds GetParam() to it. Each
// table entry runs as a test of its own, so no press or note carries over from one case to the
// next.
class Posting : public KitTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(Posting, TouchesPostTheirNotifications) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 100, 100);
    Build(info);
    const TouchCase& c = GetParam();
    Down(c.down.x, c.down.y);
    Up(c.up.x, c.up.y);
    // The whole vector is compared, so an extra, missing or reordered note fails the case just as
    // a wrong value does.
    EXPECT_EQ(TakeNotes(), c.expected);
}

// The button's corner is at 100,100 and the point 200,150 already misses it. The release at
// 350,250 is off the button but within 400 x 300, so MSG_UP still names button 0. The release at
// 600,400 is beyond both limits, so only the background release is posted, with its coordinates
// unclamped.
INSTANTIATE_TEST_SUITE_P(
    Table, Posting,
    ::testing::Values(
        // A button touch also posts the background touch: only the list takes those.
        TouchCase{
            "press_and_release_on_the_button",
            {120, 110},
            {121, 111},
            {{MSG_DOWN, 0, 0}, {MSG_BG_DOWN, 120, 110}, {MSG_UP, 0, 0}, {MSG_BG_UP, 121, 111}}},
        TouchCase{
            "release_beside_the_button_inside_the_screen",
            {120, 110},
            {350, 250},
            {{MSG_DOWN, 0, 0}, {MSG_BG_DOWN, 120, 110}, {MSG_UP, 0, 0}, {MSG_BG_UP, 350, 250}}},
        TouchCase{
            "background_only", {20, 20}, {30, 30}, {{MSG_BG_DOWN, 20, 20}, {MSG_BG_UP, 30, 30}}},
        TouchCase{"right_and_bottom_edges_are_outside_the_button",
                  {200, 150},
                  {200, 150},
                  {{MSG_BG_DOWN, 200, 150}, {MSG_BG_UP, 200, 150}}},
        // Captured release outside the screen: no button release.
        TouchCase{"release_outside_the_screen",
                  {120, 110},
                  {600, 400},
                  {{MSG_DOWN, 0, 0}, {MSG_BG_DOWN, 120, 110}, {MSG_BG_UP, 600, 400}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers what the release_outside_the_screen case can't show: that the pressed button is forgotten
// as well as not reported. If button 3 were still held as pressed, the release at 20,20, which is
// inside the screen, would post MSG_UP for it.
TEST_F(KitTest, AReleaseOutsideTheScreenEndsThePressSoALaterTouchReportsNoOldButton) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 3, 100, 100);
    Build(info);
    Down(120, 110);
    Up(600, 400);
    // Drops the notes of the first touch, so that the comparison below sees the second touch
    // alone.
    TakeNotes();
    Tap(20, 20);  // a touch on no button
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_BG_DOWN, 20, 20}, {MSG_BG_UP, 20, 20}}));
    // The push button's check goes back to 0 even though no release message was posted for it.
    EXPECT_EQ(m_wnd.GetButtonCheck(3), 0);
}

TEST_F(KitTest, ButtonTypesKeepTheirChecksAsTheirTypeSays) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 0, 0);    // push
    AddButton(info, 1, 100, 0);  // toggle
    info.button[1].nType = 1;
    AddButton(info, 2, 200, 0);  // latching
    info.button[2].nType = 2;
    info.button[1].bCheck = 1;
    Build(info);
    // Down and Up are sent separately here because a push button's check is 1 only between them;
    // after a Tap it would already read 0.
    Down(10, 10);
    EXPECT_EQ(m_wnd.GetButtonCheck(0), 1);
    Up(10, 10);
    EXPECT_EQ(m_wnd.GetButtonCheck(0), 0);
    // A toggle changes once per tap, at the press. Two taps are needed to tell it from the
    // latching type: the second brings the toggle back to 0.
    Tap(110, 10);
    EXPECT_EQ(m_wnd.GetButtonCheck(1), 1);  // the release leaves the press's flip
    Tap(110, 10);
    EXPECT_EQ(m_wnd.GetButtonCheck(1), 0);
    Tap(210, 10);
    EXPECT_EQ(m_wnd.GetButtonCheck(2), 1);
    m_wnd.ReleaseButtons();  // only push buttons are released
    EXPECT_EQ(m_wnd.GetButtonCheck(2), 1);
    // At this point the toggle reads 0 and the latching button 1, so both values expected below
    // are changes. The reset restores each button's initial bCheck; it doesn't simply clear the
    // checks, or button 1 would stay at 0.
    m_wnd.ResetButtonChecks();
    EXPECT_EQ(m_wnd.GetButtonCheck(1), 1);  // the toggle's initial check
    EXPECT_EQ(m_wnd.GetButtonCheck(2), 0);
}

TEST_F(KitTest, OverlappingButtonsGoToTheLowestIndex) {
    T_BROWSER_INFO info = BaseInfo();
    info.uMsgBgDown = info.uMsgBgUp = 0;  // a message number of 0 is not posted
    // Button 4 is added before button 2 and both cover 70,70. The touch goes to 2, so the index
    // decides and not the order of the AddButton calls.
    AddButton(info, 4, 50, 50);
    AddButton(info, 2, 60, 60);
    Build(info);
    Tap(70, 70);
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_DOWN, 2, 0}, {MSG_UP, 2, 0}}));
}

TEST_F(KitTest, TouchDownsAreDroppedWhileDrawingIsLockedButReleasesStillCount) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 100, 100);
    Build(info);
    Down(120, 110);
    // TRUE is the value that locks here, the reverse of the Win32 WM_SETREDRAW message. The lock
    // comes in the middle of a touch and must leave the capture alone, otherwise the release could
    // be lost and the button would stay pressed.
    m_wnd.SetRedraw(TRUE);
    EXPECT_EQ(GetCapture(), m_wnd.GetSafeHwnd());
    Up(120, 110);
    EXPECT_EQ(GetCapture(), nullptr);
    // This press arrives while the lock is still on. It adds nothing to the notes, which end with
    // the release of the first touch.
    Down(120, 110);
    EXPECT_EQ(
        TakeNotes(),
        (std::vector<Note>{
            {MSG_DOWN, 0, 0}, {MSG_BG_DOWN, 120, 110}, {MSG_UP, 0, 0}, {MSG_BG_UP, 120, 110}}));
}

struct ListCmdCase {
    const char* name;
    // Goes into bNotifyOnRelease, which decides at which end of the touch the button's list
    // command runs.
    BYTE notifyOnRelease;
    int topAfterDown;
    int topAfterUp;
};

class ListCommands : public KitTest, public ::testing::WithParamInterface<ListCmdCase> {};

// The top row is read after the press and again after the release. That shows when the command
// runs and also that it runs once: with the switch at 0 the top row is 3 after the press and must
// not become 6 at the release.
TEST_P(ListCommands, ActAtTouchDownOrAtReleaseBySwitch) {
    T_BROWSER_INFO info = BaseInfo();
    AddList(info, 0, 0, 4);
    AddButton(info, 0, 300, 0, 100, 50);
    // With 20 rows and 4 to a page the largest top row is 16, so scrolling by 3 is never cut short
    // and the top row shows the full count.
    info.button[0].nListCmd = BROWSER_LISTCMD_SCROLL_DOWN;
    info.button[0].nListCmdCount = 3;
    info.bNotifyOnRelease = GetParam().notifyOnRelease;
    Build(info);
    AddRows(20);
    Down(350, 20);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), GetParam().topAfterDown);
    Up(350, 20);
    EXPECT_EQ(m_wnd.List_GetTopIndex(), GetParam().topAfterUp);
}

INSTANTIATE_TEST_SUITE_P(Switch, ListCommands,
                         ::testing::Values(ListCmdCase{"at_touch_down", 0, 3, 3},
                                           ListCmdCase{"at_release", 1, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the list hidden, the touch at 350,20 passes through the button and counts as background.
// The button neither runs its command nor posts a message of its own.
TEST_F(KitTest, AListCommandButtonExistsOnlyWhileTheListShows) {
    T_BROWSER_INFO info = BaseInfo();
    AddList(info, 0, 0, 4);
    info.list.bInitShow = 0;
    AddButton(info, 0, 300, 0);
    info.button[0].nListCmd = BROWSER_LISTCMD_SCROLL_DOWN;
    Build(info);
    Tap(350, 20);
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_BG_DOWN, 350, 20}, {MSG_BG_UP, 350, 20}}));
}

// ---- Navigation --------------------------------------------------------------------------

std::vector<int> NavOrder(const CBrowserWnd& w) {
    // The list reports the id 0 and a button reports 10 plus its index, so {12, 0, 10, 11} reads
    // as button 2, the list, button 0, button 1.
    std::vector<int> ids;
    for (int k = 0; k < w.GetNavCount(); ++k) ids.push_back(w.GetNavEntryId(k));
    return ids;
}

TEST_F(KitTest, NavigationOrderSortsByZAndKeepsTheAddingOrderForEqualZ) {
    T_BROWSER_INFO info = BaseInfo();
    info.bKeyNav = 1;
    // The list and buttons 0 and 1 share the order value 5, and the list comes first among them.
    // Button 2 is added last but has the lower value 2, so it moves to the front and gets the
    // first focus.
    AddList(info, 0, 100, 4);
    info.list.nZOrder = 5;
    AddButton(info, 0, 0, 0);
    AddButton(info, 1, 100, 0);
    AddButton(info, 2, 200, 0);
    info.button[0].nZOrder = 5;
    info.button[1].nZOrder = 5;
    info.button[2].nZOrder = 2;
    Build(info);
    EXPECT_EQ(NavOrder(m_wnd), (std::vector<int>{12, 0, 10, 11}));
    EXPECT_EQ(m_wnd.GetFocusId(), 12);
    // A second descriptor replaces the order instead of adding to it.
    m_wnd.SetInfo(&info);
    EXPECT_EQ(NavOrder(m_wnd), (std::vector<int>{12, 0, 10, 11}));
}

TEST_F(KitTest, KeysMoveTheFocusWrapAndActivate) {
    T_BROWSER_INFO info = BaseInfo();
    info.bKeyNav = 1;
    AddList(info, 0, 100, 4);
    AddButton(info, 0, 0, 0);
    AddButton(info, 1, 100, 0);
    info.list.nZOrder = 9;  // order: button 0, button 1, list
    Build(info);
    AddRows(6);
    EXPECT_EQ(m_wnd.GetFocusId(), 10);
    // The focus starts on button 0, the first entry, so one step to the left has to wrap.
    Key(VK_LEFT);
    EXPECT_EQ(m_wnd.GetFocusId(), 0);  // wrapped to the last entry, the shown list
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 2);
    // Enter on the list posts the selected row and its data: AddRows gives row n the data 1000 +
    // n, so row 2 carries 1002. The arrow keys before it changed the selection without posting
    // anything.
    Key(VK_RETURN);
    Key(VK_RIGHT);
    EXPECT_EQ(m_wnd.GetFocusId(), 10);
    // Enter on a button posts the press message and no release, as the single MSG_DOWN in the
    // notes shows.
    Key(VK_RETURN);
    Key(VK_UP);  // list keys act only while the list has the focus
    EXPECT_EQ(m_wnd.List_GetCurSel(), 2);
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_SELECT, 2, 1002}, {MSG_DOWN, 0, 0}}));
}

TEST_F(KitTest, EnterPostsTheReleaseWhenThereIsNoPressMessageAndRunsListCommands) {
    T_BROWSER_INFO info = BaseInfo();
    info.bKeyNav = 1;
    // A message number of 0 is not posted, so Enter on a button falls back to the release message.
    info.uMsgButtonDown = 0;
    AddList(info, 0, 100, 4);
    info.list.nZOrder = 9;
    AddButton(info, 0, 0, 0);
    AddButton(info, 1, 100, 0);
    info.button[1].nListCmd = BROWSER_LISTCMD_SELECT_NEXT;
    info.button[1].nListCmdCount = 2;
    Build(info);
    AddRows(6);
    Key(VK_RETURN);
    Key(VK_RIGHT);
    EXPECT_EQ(m_wnd.GetFocusId(), 11);  // list-command buttons take the focus while the list shows
    // Runs the command with its count of 2, moving the selection from row 0 to row 2. A
    // list-command button posts no button message, so the only note below comes from button 0.
    Key(VK_RETURN);
    EXPECT_EQ(m_wnd.List_GetCurSel(), 2);
    EXPECT_EQ(TakeNotes(), (std::vector<Note>{{MSG_UP, 0, 0}}));
}

TEST_F(KitTest, AHiddenListAndItsCommandButtonsAreSkipped) {
    T_BROWSER_INFO info = BaseInfo();
    info.bKeyNav = 1;
    AddList(info, 0, 100, 4);
    info.list.bInitShow = 0;
    AddButton(info, 0, 0, 0);
    AddButton(info, 1, 100, 0);
    AddButton(info, 2, 200, 0);
    info.button[1].nListCmd = BROWSER_LISTCMD_SCROLL_UP;
    Build(info);
    EXPECT_EQ(m_wnd.GetFocusId(), 10);  // the list (entry 0) was passed over
    // Skipping works in both directions and across the wrap. To the right, 10 passes over command
    // button 11 to reach 12, and 12 passes over the hidden list to reach 10 again; the left key
    // then makes that last step backwards.
    Key(VK_RIGHT);
    EXPECT_EQ(m_wnd.GetFocusId(), 12);
    Key(VK_RIGHT);
    EXPECT_EQ(m_wnd.GetFocusId(), 10);
    Key(VK_LEFT);
    EXPECT_EQ(m_wnd.GetFocusId(), 12);
}

TEST_F(KitTest, NothingFocusableLeavesNoFocusAndKeysDoNothing) {
    struct Case {
        const char* name;
        bool list;
        bool commandButton;
    };
    for (Case c : {Case{"hidden list and list-command buttons only", true, true},
                   Case{"no entries at all", false, false}}) {
        T_BROWSER_INFO info = BaseInfo();
        info.bKeyNav = 1;
        if (c.list) {
            AddList(info, 0, 100, 4);
            info.list.bInitShow = 0;
        }
        if (c.commandButton) {
            AddButton(info, 0, 0, 0);
            info.button[0].nListCmd = BROWSER_LISTCMD_SCROLL_DOWN;
        }
        // In the first pass the window doesn't exist yet, so the focus is checked on the
        // descriptor alone. The second pass replaces the descriptor of the window built in the
        // first, which covers the change on a live window too.
        m_wnd.SetInfo(&info);
        EXPECT_EQ(m_wnd.GetFocusId(), -1) << c.name;
        if (!m_wnd.GetSafeHwnd()) Build(info);
        Key(VK_RIGHT);
        Key(VK_RETURN);
        EXPECT_EQ(m_wnd.GetFocusId(), -1) << c.name;
        EXPECT_TRUE(TakeNotes().empty()) << c.name;
    }
}

TEST_F(KitTest, AButtonTouchTakesTheKeyFocus) {
    T_BROWSER_INFO info = BaseInfo();
    info.bKeyNav = 1;
    AddButton(info, 0, 0, 0);
    AddButton(info, 1, 100, 0);
    Build(info);
    Tap(150, 20);
    EXPECT_EQ(m_wnd.GetFocusId(), 11);
    // Moving the focus from code follows the same ids, and a button that the descriptor doesn't
    // use is refused.
    EXPECT_TRUE(m_wnd.SetFocusButton(0));
    EXPECT_EQ(m_wnd.GetFocusId(), 10);
    EXPECT_FALSE(m_wnd.SetFocusButton(5));
}

}  // namespace
