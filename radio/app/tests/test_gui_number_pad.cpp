// The number pad screen: its picture during an entry (golden), the buttons and the
// steering-wheel keys, Enter with and without the hidden test code, and closing.
#include "GuiTestSupport.h"
#include "Gui_NumberPad.h"
#include "Gui_Radio_Screen.h"
#include "system/UnitProtocol.h"

using namespace guitest;

namespace {

// Drives the number pad as the frame does, by passing it button, timer and steering-wheel events,
// and reads the result from its window caption, its visibility and the two hooks. The main screen
// is created first because the pad is opened on its window. The tune and test-mode hooks only
// record, so a test sees which channel the pad would tune without any tuning taking place. Set-up
// ends by emptying the message record, so that later checks count only messages caused by the test
// itself.
class NumberPadTest : public RadioGuiTest {
protected:
    void SetUp() override {
        RadioGuiTest::SetUp();
        m_FreqMem.SetBand(BAND_FM1);
        m_FreqMem.SetFreq(9810);
        T_RADIO_SCREEN_SETUP setup;
        setup.bRdsOn = TRUE;
        ASSERT_TRUE(m_Screen.Create(m_hFrame, &RadioSkinDraw(), setup));
        m_Screen.ShowBand(BAND_FM1);
        m_Screen.ShowFreq(9810, FALSE);
        m_Screen.ShowPresetCaptions();
        ASSERT_TRUE(
            m_Pad.Create(m_Screen.GetSafeHwnd(), &RadioSkinDraw(), RADIO_CAPTION, m_FreqMem));
        m_Pad.SetTuneHook([this](DWORD f) { m_tuned.push_back(f); });
        m_Pad.SetTestModeHook([this] { ++m_testModes; });
        TakeNotes();
    }

    // Only the release is sent, since a digit is entered when its button is let go. The button
    // numbers 0 to 9 are the digits themselves.
    void Type(std::initializer_list<int> digits) {
        for (int d : digits) m_Pad.OnButtonUp(d);
    }
    std::u16string Window() { return m_Pad.Wnd().m_info.caption[NPB_WINDOW].szText; }
    bool PadVisible() { return IsWindowVisible(m_Pad.Wnd().GetSafeHwnd()) != 0; }

    // Declared before the pad, so it is destroyed after it: the pad's parent window belongs to
    // this screen.
    Gui_Radio_Screen m_Screen{m_FreqMem};
    Gui_NumberPad m_Pad;
    std::vector<DWORD> m_tuned;
    int m_testModes = 0;
};

TEST_F(NumberPadTest, AnEntryInProgressMatchesItsGolden) {
    m_Pad.Open(9810);
    // Digits enter from the right with the decimal point fixed, so 8, 7, 5 reads 8.75 and the free
    // places show as underscores.
    Type({8, 7, 5});
    EXPECT_EQ(Window(), u"__8.75MHz");
    EXPECT_TRUE(MatchesGolden("number_pad_entry", Shot(m_Pad.Wnd().GetSafeHwnd())));
}

TEST_F(NumberPadTest, OpeningShowsTheFrequencyInFullFormAndClosingHidesThePad) {
    EXPECT_FALSE(PadVisible());
    m_Pad.Open(9810);
    EXPECT_TRUE(PadVisible());
    EXPECT_EQ(m_Pad.bShow, 1);
    EXPECT_EQ(Window(), u"98.10 MHz");
    Type({1, 0});
    m_Pad.OnButtonUp(NPB_BACK);
    EXPECT_FALSE(PadVisible());
    EXPECT_EQ(m_Pad.bShow, 0);
    // Back throws the typed digits away and tunes nothing, unlike Enter.
    EXPECT_EQ(m_Pad.Entry().GetDigits(), 0u);
    EXPECT_TRUE(m_tuned.empty());
}

TEST_F(NumberPadTest, TouchesOnTheDigitsReachTheFrameAsPadNotifications) {
    m_Pad.Open(9810);
    Shot(m_Pad.Wnd().GetSafeHwnd());
    TakeNotes();
    // The centre of the key in the second column of the first row.
    Tap(179 + 101 + 50, 84 + 43);  // "2"
    std::vector<Note> all = TakeNotes();
    std::vector<std::pair<UINT, WPARAM>> seen;
    // Other windows may get messages from the same tap, so only those sent to the frame are kept.
    // Their order counts too: down before up.
    for (const Note& n : all)
        if (n.hwnd == m_hFrame) seen.emplace_back(n.msg, n.wp);
    const std::vector<std::pair<UINT, WPARAM>> expected = {{UM_NUMPAD_BUTTON_DOWN, 2},
                                                           {UM_NUMPAD_BUTTON_UP, 2}};
    EXPECT_EQ(seen, expected);
}

// An empty tuned list means that Enter must close the pad without tuning.
struct EnterCase {
    std::vector<int> digits;
    std::vector<DWORD> tuned;
};

// GoogleTest finds this overload by its name and argument type and uses it to print the case when
// a test fails.
void PrintTo(const EnterCase& c, std::ostream* os) {
    *os << "entry";
    for (int d : c.digits) *os << " " << d;
}

class PadEnterTest : public NumberPadTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(PadEnterTest, TunesTheChannelOfTheEntryAndCloses) {
    m_Pad.Open(9810);
    for (int d : GetParam().digits) m_Pad.OnButtonUp(d);
    m_Pad.OnButtonUp(NPB_ENTER);
    // The pad starts at 9810, so the entry 9, 8 tunes 9800 while 9, 8, 1, 0 names the channel
    // already tuned and calls no hook. The pad closes in either case.
    EXPECT_EQ(m_tuned, GetParam().tuned);
    EXPECT_FALSE(PadVisible());
    EXPECT_EQ(m_testModes, 0);
}

// Region 0: FM 87.50-108.00 in steps of 50 kHz.
INSTANTIATE_TEST_SUITE_P(Region0, PadEnterTest,
                         ::testing::Values(EnterCase{{8, 7, 5, 0}, {8750}},
                                           EnterCase{{9, 8}, {9800}},        // scaled twice
                                           EnterCase{{8, 7, 5, 3}, {8750}},  // the channel below
                                           EnterCase{{9, 8, 1, 0}, {}},      // already tuned
                                           EnterCase{{5}, {}}));             // no channel

TEST_F(NumberPadTest, TheHiddenCodeSwitchesToTestModeOnlyFromThePadsOwnEnter) {
    m_Pad.Open(9810);
    Type({3, 1, 3, 3, 7});
    m_Pad.OnButtonUp(NPB_ENTER);
    EXPECT_EQ(m_testModes, 1);
    EXPECT_TRUE(m_tuned.empty());
    m_Pad.Open(9810);
    Type({3, 1, 3, 3, 7});
    // The wheel's Enter is handled and counts as a key press, but the count must stay at 1, since
    // only the button on the pad leads to test mode.
    EXPECT_TRUE(m_Pad.OnSwcKey(20, 1));
    EXPECT_EQ(m_testModes, 1);
}

TEST_F(NumberPadTest, BackspaceAndDeleteWorkOnTheEntry) {
    m_Pad.Open(9810);
    Type({1, 0, 7});
    m_Pad.OnButtonUp(NPB_BACKSPACE);
    // Removing the 7 shifts the rest back to the right: 1.07 becomes .10.
    EXPECT_EQ(Window(), u"___.10MHz");
    m_Pad.OnButtonUp(NPB_DELETE);
    EXPECT_EQ(Window(), u"___.__MHz");
    EXPECT_EQ(m_Pad.Entry().GetDigits(), 0u);
}

TEST_F(NumberPadTest, TheStepButtonsStepOnPressAndRepeatOnTheFramesTimers) {
    m_Pad.Open(9810);
    m_Pad.OnButtonDown(NPB_STEP_UP);
    EXPECT_EQ(Window(), u"98.15 MHz");
    m_Pad.OnTimer(RADIO_TIMER_PAD_UP);
    EXPECT_EQ(Window(), u"98.20 MHz");
    // Letting go ends the repeat and must not step again: the next two steps down lead from 98.20
    // back to 98.10.
    m_Pad.OnButtonUp(NPB_STEP_UP);
    m_Pad.OnButtonDown(NPB_STEP_DOWN);
    m_Pad.OnTimer(RADIO_TIMER_PAD_DOWN);
    EXPECT_EQ(Window(), u"98.10 MHz");
    // Stepping changes only the number shown; the radio is not tuned by it.
    EXPECT_TRUE(m_tuned.empty());
    // Each press reports a touch to the main menu.
    EXPECT_EQ(TakeNotes(m_hMainMenu, UM_KEY_TOUCH_NOTIFY).size(), 2u);
}

// One wheel key with its kind and the expected result. Where handled is false the window must
// still show the typed 1.07, and no touch may be reported.
struct KeyCase {
    DWORD code;
    DWORD kind;
    BOOL handled;
    const char16_t* window;  // after typing 1, 0, 7 and the key
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "code " << c.code << " kind " << c.kind;
}

class PadKeyTest : public NumberPadTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PadKeyTest, SteeringWheelKeysWorkThePad) {
    const KeyCase c = GetParam();
    m_Pad.Open(9810);
    Type({1, 0, 7});
    EXPECT_EQ(m_Pad.OnSwcKey(c.code, c.kind), c.handled);
    EXPECT_EQ(Window(), c.window);
    EXPECT_EQ(TakeNotes(m_hMainMenu, UM_KEY_TOUCH_NOTIFY).size(), c.handled ? 1u : 0u);
}

// Code 13 takes away one digit with kind 1 but is refused with kind 4, so the kind matters for
// some keys and not for others. The two step keys start from the tuned 98.10 and not from the
// half-typed entry, which is why 98.15 and 98.05 are expected.
INSTANTIATE_TEST_SUITE_P(
    Codes, PadKeyTest,
    ::testing::Values(KeyCase{4, 3, TRUE, u"_10.74MHz"},  // a digit, any kind
                      KeyCase{13, 1, TRUE, u"___.10MHz"}, KeyCase{78, 2, TRUE, u"___.__MHz"},
                      KeyCase{13, 4, FALSE, u"__1.07MHz"}, KeyCase{19, 4, TRUE, u"98.15 MHz"},
                      KeyCase{58, 4, TRUE, u"98.05 MHz"}, KeyCase{57, 1, FALSE, u"__1.07MHz"},
                      KeyCase{33, 1, FALSE, u"__1.07MHz"}));

TEST_F(NumberPadTest, TheHalfLayoutHidesThePadButKeepsItsEntry) {
    m_Pad.Open(9810);
    Type({8, 9});
    m_Pad.HideKeepEntry();
    EXPECT_FALSE(PadVisible());
    // Hiding for the half layout keeps the two digits, where closing with Back would have set the
    // count to 0.
    EXPECT_EQ(m_Pad.Entry().GetDigits(), 2u);
    m_Pad.OnSwcKey(21, 1);  // closing a closed pad changes nothing
    EXPECT_EQ(m_Pad.Entry().GetDigits(), 2u);
}

}  // namespace
