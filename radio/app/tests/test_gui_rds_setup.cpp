// The RDS setup screen: its picture (golden), the switches and what they write to the RDS
// library, the traffic-announcement mode and volume with their limits, and an unreadable
// configuration.
#include "GuiTestSupport.h"
#include "Gui_Radio_Screen.h"
#include "Gui_Rds_Setup.h"

using namespace guitest;

namespace {

// Fixture with the main radio screen and the setup screen created as its child window. SetUp
// leaves the setup screen unshown, so a test can still change the fake tuner state before calling
// Show. AF, TA and RT start on and the volume starts at 12. Tests that need another start value
// overwrite it first.
class RdsSetupTest : public RadioGuiTest {
protected:
    void SetUp() override {
        // The base fixture has to come first, because the lines below use its frame window and
        // frequency memory.
        RadioGuiTest::SetUp();
        m_FreqMem.SetBand(BAND_FM1);
        m_FreqMem.SetFreq(9810);
        T_RADIO_SCREEN_SETUP setup;
        setup.bRdsOn = TRUE;
        ASSERT_TRUE(m_Screen.Create(m_hFrame, &RadioSkinDraw(), setup));
        m_Screen.ShowBand(BAND_FM1);
        m_Screen.ShowFreq(9810, FALSE);
        ASSERT_TRUE(m_Setup.CreateScreen(m_Screen.GetSafeHwnd(), &RadioSkinDraw()));
        m_Setup.SetMainScreen(&m_Screen);
        // Counts the calls of the restart hook, so a test can check that choosing the seek mode
        // triggers it exactly once.
        m_Setup.SetTpLossRestartHook([this] { ++m_restarts; });
        auto& cfg = fake_tunerlink::state().config;
        cfg.bAfOn = TRUE;
        cfg.bTaOn = TRUE;
        cfg.bRtOn = TRUE;
        fake_tunerlink::state().taVolume = 12;
    }

    // Returns the recorded library writes in call order, each as text such as "SetConfigAfOn(0)".
    // An empty result means that nothing was written.
    std::vector<std::string> Setters() { return fake_tunerlink::calls_starting("SetConfig"); }
    bool Visible() { return IsWindowVisible(m_Setup.GetSafeHwnd()) != 0; }

    // Declared before m_Setup, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the main screen outlives the setup screen.
    Gui_Radio_Screen m_Screen{m_FreqMem};
    Gui_Rds_Setup m_Setup;
    int m_restarts = 0;
};

TEST_F(RdsSetupTest, TheScreenMatchesItsGolden) {
    m_Setup.Show();
    EXPECT_TRUE(MatchesGolden("rds_setup", Shot(m_Setup.GetSafeHwnd())));
}

TEST_F(RdsSetupTest, ShowReadsTheConfigurationWithoutWritingIt) {
    fake_tunerlink::state().config.bTaModeTpSeek = TRUE;
    m_Setup.Show();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(m_Setup.m_bShown, 1);
    // Indexed by the button id itself, not by the distance from RSS_AF. The switches alternate on
    // and off, so a mix-up of two neighbours shows.
    const BOOL expected[7] = {0, 1, 0, 1, 0, 1, 0};
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) EXPECT_EQ(m_Setup.IsSwitchShownOn(s), expected[s]);
    EXPECT_EQ(m_Setup.GetSelectedMode(), RSS_MODE_SEEK);
    EXPECT_EQ(m_Setup.GetShownVolume(), 12);
    EXPECT_EQ(std::u16string(m_Setup.m_info.caption[RSS_VOL_VALUE].szText), u"12");
    EXPECT_TRUE(Setters().empty());
}

struct ToggleCase {
    int button;
    const char* setter;
};

// GoogleTest finds this overload through the type's namespace and uses it to name the parameter in
// its messages.
void PrintTo(const ToggleCase& c, std::ostream* os) {
    *os << c.setter;
}

class RdsToggleTest : public RdsSetupTest, public ::testing::WithParamInterface<ToggleCase> {};

// The expected write is the opposite of the state shown before the press. AF starts on and must
// write "SetConfigAfOn(0)", while REG starts off and must write "SetConfigRegOn(1)". Comparing the
// whole list also proves that no other setting is written.
TEST_P(RdsToggleTest, ASwitchFlipsAndWritesItsNewValue) {
    const ToggleCase c = GetParam();
    m_Setup.Show();
    const BOOL before = m_Setup.IsSwitchShownOn(c.button);
    m_Setup.OnButtonUp(c.button);
    EXPECT_EQ(m_Setup.IsSwitchShownOn(c.button), !before);
    EXPECT_EQ(Setters(),
              std::vector<std::string>{std::string(c.setter) + "(" + (before ? "0" : "1") + ")"});
    const int image = m_Setup.m_info.button[c.button].nImage[0][0];
    EXPECT_EQ(image, before ? RIMG_CHECK_OFF : RIMG_CHECK_ON);
}

INSTANTIATE_TEST_SUITE_P(Switches, RdsToggleTest,
                         ::testing::Values(ToggleCase{RSS_AF, "SetConfigAfOn"},
                                           ToggleCase{RSS_REG, "SetConfigRegOn"},
                                           ToggleCase{RSS_TA, "SetConfigTaOn"},
                                           ToggleCase{RSS_EON, "SetConfigEonOn"},
                                           ToggleCase{RSS_RT, "SetConfigRtOn"},
                                           ToggleCase{RSS_NEWS, "SetConfigNewsOn"}));

TEST_F(RdsSetupTest, AnUnreadableConfigurationShowsEverythingOffAndAToggleSwitchesOn) {
    // An answer of 0 makes the configuration read fail, although the fake still holds AF on and
    // volume 12.
    fake_tunerlink::state().configAnswer = 0;
    m_Setup.Show();
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) EXPECT_FALSE(m_Setup.IsSwitchShownOn(s));
    EXPECT_EQ(m_Setup.GetShownVolume(), 0);
    EXPECT_EQ(m_Setup.GetSelectedMode(), RSS_MODE_WARN);
    // The toggle works from the shown state. AF is shown off, so the press writes 1 even though
    // the fake's stored value is already on.
    m_Setup.OnButtonUp(RSS_AF);
    EXPECT_TRUE(m_Setup.IsSwitchShownOn(RSS_AF));
    EXPECT_EQ(Setters(), std::vector<std::string>{"SetConfigAfOn(1)"});
}

TEST_F(RdsSetupTest, TheSelectedModeTakesNoTouchAndTheOtherDoes) {
    m_Setup.Show();
    Shot(m_Setup.GetSafeHwnd());
    // The offset of 29 is half the button's hit width of 58, so the tap lands in the middle.
    Tap(700 + 29, 202 + 29);  // "Auto Seek"
    // A tap only sends a message to the frame window, with the button id in wp. No frame code
    // handles it here, so the test passes it on to OnButtonUp itself.
    for (const Note& n : TakeNotes(m_hFrame, UM_RDS_SETUP_BUTTON_UP)) {
        m_Setup.OnButtonUp(static_cast<int>(n.wp));
    }
    EXPECT_EQ(m_Setup.GetSelectedMode(), RSS_MODE_SEEK);
    EXPECT_EQ(m_restarts, 1);
    // A hit width of 0 is what keeps the selected mode from taking touches. The other mode gets
    // its width back.
    EXPECT_EQ(m_Setup.m_info.button[RSS_MODE_SEEK].nHitCX, 0);
    EXPECT_EQ(m_Setup.m_info.button[RSS_MODE_WARN].nHitCX, 58);
    Tap(700 + 29, 202 + 29);  // a second time: not a button any more
    EXPECT_TRUE(TakeNotes(m_hFrame, UM_RDS_SETUP_BUTTON_UP).empty());
    EXPECT_EQ(Setters(), std::vector<std::string>{"SetConfigTaModeTpSeek(1)"});
}

struct VolumeCase {
    BYTE start;
    int button;
    int shown;
    std::vector<std::string> setters;
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << "volume " << int(c.start) << " button " << c.button;
}

class RdsVolumeTest : public RdsSetupTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(RdsVolumeTest, StepsWithinZeroToThirty) {
    const VolumeCase c = GetParam();
    fake_tunerlink::state().taVolume = c.start;
    m_Setup.Show();
    m_Setup.OnButtonUp(c.button);
    EXPECT_EQ(m_Setup.GetShownVolume(), c.shown);
    EXPECT_EQ(Setters(), c.setters);
}

// At 30 and at 0 a step past the limit changes nothing and writes nothing. A stored 40, already
// above the limit, also stays as it is on a step up and is not pulled back to 30.
INSTANTIATE_TEST_SUITE_P(
    Limits, RdsVolumeTest,
    ::testing::Values(VolumeCase{12, RSS_VOL_UP, 13, {"SetConfigTaVolume(13)"}},
                      VolumeCase{12, RSS_VOL_DOWN, 11, {"SetConfigTaVolume(11)"}},
                      VolumeCase{30, RSS_VOL_UP, 30, {}}, VolumeCase{0, RSS_VOL_DOWN, 0, {}},
                      VolumeCase{40, RSS_VOL_UP, 40, {}}));

TEST_F(RdsSetupTest, BackHidesTheScreenAndTheMainScreenHidesTheRadioTextSwitchedOff) {
    m_Setup.Show();
    m_Setup.OnButtonUp(RSS_RT);  // radio text off
    m_Setup.OnButtonUp(RSS_BACK);
    EXPECT_FALSE(Visible());
    EXPECT_EQ(m_Setup.m_bShown, 0);
    // The text is switched off in the main screen's own data, which the setup screen reaches
    // through SetMainScreen.
    EXPECT_FALSE(m_Screen.Wnd().m_info.text[RST_RT].bUse);
}

TEST_F(RdsSetupTest, LanguageTextsFollowTheDisplayLanguage) {
    m_Setup.Show();
    SetLanguage(1049);
    // The screen is already showing when the language changes, so its texts are reloaded
    // explicitly before the picture is taken.
    m_Setup.SetLanguageTexts();
    m_Setup.OnButtonUp(RSS_REG);  // on, shown in Russian
    EXPECT_TRUE(MatchesGolden("rds_setup_russian", Shot(m_Setup.GetSafeHwnd())));
}

}  // namespace
