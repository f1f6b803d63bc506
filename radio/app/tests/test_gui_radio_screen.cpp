// The main radio screen: what it shows on FM and AM, with a station name and radio text,
// during a traffic announcement, in the programme-type list, in the half and quarter
// picture-in-picture layouts and in Korean and Russian (golden pictures); where the tuning
// needle stands; which buttons each band and mode shows; list paging; and the
// programme-type rows that name no type.
#include "GuiTestSupport.h"
#include "Gui_Radio_Screen.h"
#include "RadioTexts.h"
#include "ce/gdi.h"
#include "ce/text.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

using namespace guitest;

namespace {

// Builds the main radio screen as the frame does and checks it in two ways: whole pictures against
// stored goldens, and single buttons, texts and captions through the window's info table. Build
// sets band and frequency in the frequency memory before it creates the screen, because captions
// and scale are taken from there. The parameterised classes further down inherit this set-up and
// vary band, region or text. Touches go as messages to the frame window, so a test that needs
// their effect must pass them on to the screen itself. Build ends by emptying the message record,
// so that a test counts only its own messages.
class MainScreenTest : public RadioGuiTest {
protected:
    void SetUp() override {
        RadioGuiTest::SetUp();
        WriteSharedDword(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE, 1);
        // SetNormalMode shows the radio text field only while this switch is on, so it must be set
        // before Build.
        fake_tunerlink::state().config.bRtOn = TRUE;
    }

    // Builds the screen as the frame does at start-up, on `band` at `freq`.
    void Build(DWORD band, DWORD freq, DWORD customer = 0) {
        // SetBand has to come before SetFreq, since the frequency is stored for the current band.
        m_FreqMem.SetBand(band);
        m_FreqMem.SetFreq(freq);
        T_RADIO_SCREEN_SETUP setup;
        setup.dwCustomer = customer;
        setup.bRdsOn = TRUE;
        ASSERT_TRUE(m_Screen.Create(m_hFrame, &RadioSkinDraw(), setup));
        m_Screen.SetPopupWnd(m_hPopup);
        m_Screen.ShowBand(band);
        m_Screen.ShowFreq(freq, FALSE);
        m_Screen.ShowPresetCaptions();
        m_Screen.ClearRds();
        m_Screen.SetNormalMode();
        TakeNotes();
    }

    // The common FM picture. The presets are stored before Build, which writes their captions;
    // name, text and flags come after it, because Build ends with ClearRds and would wipe them.
    // The sixth preset is 0 and leaves an empty caption.
    void FmStation() {
        const DWORD presets[6] = {8790, 9190, 9810, 10110, 10470, 0};
        m_FreqMem.SetBand(BAND_FM1);
        for (DWORD i = 0; i < 6; ++i) m_FreqMem.SetPreset(i, presets[i]);
        Build(BAND_FM1, 9810);
        // Counted from 1: the third preset is the tuned 9810.
        m_Screen.HighlightPreset(3);
        m_Screen.ShowStationName(u"RADIO 21");
        m_Screen.ShowRadioText(u"Morning show with traffic news at every half hour");
        m_Screen.ShowRdsFlags(FALSE, FALSE, TRUE, 10, u"Pop M");
        m_Screen.ShowStereo(TRUE);
    }

    BOOL ButtonShown(int i) { return m_Screen.Wnd().m_info.button[i].bUse; }
    BOOL TextShown(int i) { return m_Screen.Wnd().m_info.text[i].bUse; }

    Gui_Radio_Screen m_Screen{m_FreqMem};
};

TEST_F(MainScreenTest, FmWithStationNameAndRadioTextMatchesItsGolden) {
    FmStation();
    EXPECT_TRUE(MatchesGolden("main_fm_station", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, TrafficAnnouncementMatchesItsGolden) {
    FmStation();
    // The poller's flags in the lit phase of the blinking "TA": the TP indicator is off.
    m_Screen.ShowRadioText(u"Traffic: A7 northbound closed after junction 12, delays 20 min");
    m_Screen.ShowRdsFlags(FALSE, TRUE, FALSE, 10, u"Pop M");
    EXPECT_TRUE(MatchesGolden("main_traffic", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, AmBandMatchesItsGolden) {
    // SetPreset writes to the current band, so AM must be selected before the presets and not only
    // later in Build.
    m_FreqMem.SetBand(BAND_AM);
    m_FreqMem.SetPreset(0, 531);
    m_FreqMem.SetPreset(1, 999);
    m_FreqMem.SetPreset(2, 1602);
    Build(BAND_AM, 999);
    m_Screen.HighlightPreset(2);
    EXPECT_TRUE(MatchesGolden("main_am", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, ProgrammeTypeListMatchesItsGolden) {
    FmStation();
    m_Screen.SetListMode();
    // A page holds five rows, so page 2 starts at row 5 and its third line is row 7.
    m_Screen.NextListPage();
    Shot(m_Screen.GetSafeHwnd());
    Tap(200, 82 + 70 * 2 + 35);  // "Science", the third row of page 2
    // Plays the part of the frame: the tap only sends it the row number, and the screen selects
    // the row when OnItemClick is called.
    for (const Note& n : TakeNotes(m_hFrame, UM_RADIO_SCREEN_LIST_SELECT)) {
        m_Screen.OnItemClick(static_cast<int>(n.wp));
    }
    EXPECT_EQ(m_Screen.GetSelectedRow(), 7);
    EXPECT_TRUE(MatchesGolden("pty_list", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, HalfLayoutMatchesItsGolden) {
    FmStation();
    // The frame moves itself to the right half and the screen takes its half layout.
    MoveWindow(m_hFrame, 400, 0, 400, 480, TRUE);
    // The window must already have its new size when the layout is applied, as it has in the
    // running program.
    m_Screen.SetPipLayout(PIP_MODE_HALF);
    EXPECT_TRUE(MatchesGolden("main_half", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, QuarterLayoutKeepsTheFullLayoutInASmallerWindow) {
    FmStation();
    MoveWindow(m_hFrame, 200, 0, 600, 480, TRUE);
    m_Screen.SetPipLayout(PIP_MODE_QUARTER);
    // Quarter mode is remembered as the mode but does not count as the half layout, so the buttons
    // keep their full arrangement and are cut off by the narrower window.
    EXPECT_FALSE(m_Screen.IsHalfLayout());
    EXPECT_EQ(m_Screen.GetPipMode(), PIP_MODE_QUARTER);
    EXPECT_TRUE(MatchesGolden("main_quarter", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, KoreanMainScreenMatchesItsGolden) {
    // Set before the screen is built, so that the captions are written in this language from the
    // start.
    SetLanguage(1042);
    FmStation();
    EXPECT_TRUE(MatchesGolden("main_korean", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, RussianMainScreenMatchesItsGolden) {
    SetLanguage(1049);
    FmStation();
    EXPECT_TRUE(MatchesGolden("main_russian", Shot(m_Screen.GetSafeHwnd())));
}

TEST_F(MainScreenTest, ALanguageChangeRewritesTheCaptionsAndListTexts) {
    Build(BAND_FM1, 9810);
    SetLanguage(1049);
    m_Screen.SetLanguageTexts();
    // A reference and not a copy, so the checks after each later language change see the new
    // captions.
    const T_BROWSER_INFO& in = m_Screen.Wnd().m_info;
    EXPECT_EQ(std::u16string(in.caption[RSB_SCAN].szText), u"Скан");
    EXPECT_EQ(std::u16string(in.caption[RSB_BSM].szText), u"BSM");
    EXPECT_EQ(in.caption[RSB_BSM].nHeight[0], kLanguageCaptionHeight);
    SetLanguage(1042);
    m_Screen.SetLanguageTexts();
    EXPECT_EQ(std::u16string(in.caption[RSB_BSM].szText), u"방송검색");
    // The Korean caption would fill the button at its height: it is drawn smaller, and the
    // next language's caption has its height back.
    EXPECT_LT(in.caption[RSB_BSM].nHeight[1], kLanguageCaptionHeight);
    // Goes from the reduced Korean caption to another language. Without a reset of the height the
    // smaller size would stay.
    SetLanguage(1033);
    m_Screen.SetLanguageTexts();
    EXPECT_EQ(in.caption[RSB_BSM].nHeight[1], kLanguageCaptionHeight);
}

// The needle stands 33 pixels into the 68-pixel window that follows the frequency.
struct NeedleCase {
    DWORD band;
    DWORD freq;
    // Pixels from the start of the scale, 0 to 518.
    int offset;
};

void PrintTo(const NeedleCase& c, std::ostream* os) {
    *os << "band " << c.band << " at " << c.freq;
}

class NeedleTest : public MainScreenTest, public ::testing::WithParamInterface<NeedleCase> {};

TEST_P(NeedleTest, StandsAtItsOffsetOnTheScale) {
    const NeedleCase c = GetParam();
    Build(c.band, c.freq);
    // The scale is drawn into a bitmap of full screen size, so it stands at the same coordinates
    // as in the window.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 800, 480);
    HGDIOBJ old = SelectObject(dc, bmp);
    m_Screen.DrawScale(dc, c.freq);
    const ce::gdi::Image shot = *ce::gdi::dc_image(dc);
    const ce::gdi::Image needle = *ce::gdi::bitmap_image(RadioSkinDraw().GetBitmap(RIMG_NEEDLE));
    // The scale begins at x = 107, and the needle stands 33 pixels into its window. For 9775 the
    // offset is 1025 * 518 / 2050 = 259, which puts it at 399.
    const int x = 107 + 33 + c.offset;
    // Three rows, near the top, in the middle and near the bottom, are compared with the needle
    // bitmap's own column 1. One row might match the background by chance.
    for (int y : {10, 42, 70}) {
        EXPECT_EQ(shot.at(x + 1, 298 + y), needle.at(1, y)) << "row " << y;
    }
    // GDI cannot delete a bitmap that is selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Bands, NeedleTest,
                         ::testing::Values(NeedleCase{BAND_FM1, 8750, 0},
                                           NeedleCase{BAND_FM1, 10800, 518},
                                           NeedleCase{BAND_FM1, 9775, 259},
                                           // AM always scales from 520 kHz.
                                           NeedleCase{BAND_AM, 1620, 518},
                                           NeedleCase{BAND_AM, 1070, 259}));

// The scale names the band its region tunes: Japan's FM runs 76-90 MHz, the others' 87.5-108.
struct LabelCase {
    DWORD region;
    DWORD band;
    std::vector<DWORD> values;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << "region " << c.region << " band " << c.band;
}

// Both ends are included when the step meets them: 8800 to 10800 by 400 gives six values. A step
// of 0 would never end.
std::vector<DWORD> Every(DWORD first, DWORD last, DWORD step) {
    std::vector<DWORD> out;
    for (DWORD v = first; v <= last; v += step) out.push_back(v);
    return out;
}

class ScaleLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ScaleLabelTest, NameTheBandOfTheRegion) {
    const LabelCase c = GetParam();
    CFreqMem mem;
    mem.SetRegion(c.region, 0);
    // Must follow SetRegion, because GetCurMin and GetCurMax below return the limits of the
    // current band in the region set before.
    mem.SetBand(c.band);
    EXPECT_EQ(ScaleLabelValues(c.band, mem.GetCurMin(), mem.GetCurMax()), c.values);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, ScaleLabelTest,
    ::testing::Values(LabelCase{0, BAND_FM1, Every(8800, 10800, 400)},
                      LabelCase{5, BAND_FM2, Every(7600, 9000, 200)},
                      LabelCase{3, BAND_FM1, Every(8800, 10400, 400)},  // 87.50-107.90
                      LabelCase{0, BAND_AM, Every(600, 1600, 200)},
                      LabelCase{3, BAND_AM, Every(600, 1600, 200)},  // up to 1710 kHz
                      LabelCase{0, BAND_OIRT, Every(6600, 7400, 200)},
                      LabelCase{0, BAND_LW, Every(160, 280, 20)},
                      LabelCase{9, BAND_FM1, {}}));  // no FM limits outside the table

// FM and OIRT values are in units of 10 kHz and are divided by 100 for the label; AM is already in
// kHz and is printed as it is.
TEST(ScaleLabelText, ReadsWholeMegahertzOrKilohertz) {
    EXPECT_EQ(ScaleLabelText(BAND_FM1, 10800), u"108");
    EXPECT_EQ(ScaleLabelText(BAND_OIRT, 6600), u"66");
    EXPECT_EQ(ScaleLabelText(BAND_AM, 1600), u"1600");
}

// In every region the needle, tuned to a labelled frequency, stands under that label's
// middle; the scale of each region is kept as a golden picture.
class ScaleRegionTest : public MainScreenTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ScaleRegionTest, TheNeedleStandsUnderItsNumber) {
    const DWORD region = GetParam();
    // Replaces the region given by the fixture. The defaults are loaded again so that no frequency
    // of the old region remains.
    m_FreqMem.SetRegion(region, 1);
    m_FreqMem.SetDefault();
    m_FreqMem.SetBand(BAND_FM1);
    const std::vector<DWORD> labels =
        ScaleLabelValues(BAND_FM1, m_FreqMem.GetCurMin(), m_FreqMem.GetCurMax());
    // The third label is used below, so a region with fewer must stop the test here. Japan gives
    // 8000 and the regions starting at 87.5 MHz give 9600, both well inside the scale.
    ASSERT_GE(labels.size(), 3u);
    const DWORD freq = labels[2];
    Build(BAND_FM1, freq);
    const ce::gdi::Image shot = Shot(m_Screen.GetSafeHwnd());
    // The width is the needle's travel plus its window: 518 + 68 = 586. Pixels are added row by
    // row below, which is the order at() reads them in.
    ce::gdi::Image scale{586, 84, {}};
    for (int y = 0; y < 84; ++y)
        for (int x = 0; x < 586; ++x) scale.pixels.push_back(shot.at(107 + x, 298 + y));
    EXPECT_TRUE(MatchesGolden("scale_region_" + std::to_string(region), scale));
    // The label's light strokes on either side of the needle, around the needle.
    const int needle = 33 +
                       static_cast<int>(ScaleOffset(BAND_FM1, freq, m_FreqMem.GetCurMin(),
                                                    m_FreqMem.GetCurMax())) +
                       1;
    // A column counts as light when any pixel in the middle rows has red, green and blue above
    // 200, which picks out the label's strokes from the darker scale.
    auto light = [&](int x) {
        for (int y = 20; y < 64; ++y) {
            const uint32_t p = scale.at(x, y);
            if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200)
                return true;
        }
        return false;
    };
    // Both start on the needle, so if no label is found they stay there and the two checks for a
    // distance of more than 5 fail.
    int left = needle, right = needle;
    for (int x = needle - 30; x <= needle + 30; ++x) {
        if (x >= needle - 1 && x <= needle + 1) continue;  // the needle itself
        if (!light(x)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
    }
    EXPECT_LT(left, needle - 5) << "no label left of the needle";
    EXPECT_GT(right, needle + 5) << "no label right of the needle";
    // The middle of the outermost strokes may be 2 pixels off, as the digits of a number are not
    // symmetrical.
    EXPECT_LE(std::abs((left + right) / 2 - needle), 2) << left << ".." << right;
}

// Range leaves out its end, so this runs regions 0 to REGION_COUNT - 1. A region added to the
// table is tested at once and needs a golden picture of its own.
INSTANTIATE_TEST_SUITE_P(Regions, ScaleRegionTest, ::testing::Range(DWORD{0}, REGION_COUNT));

// Which of the RDS buttons and where the picture-in-picture button stand, by band.
struct BandCase {
    DWORD band;
    BOOL rdsButtons;
    // The button stands at 263 beside the RDS buttons and moves to 439 when they are hidden.
    int pipX;
    const char16_t* caption;
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << "band " << c.band;
}

class BandButtonsTest : public MainScreenTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandButtonsTest, FollowTheBand) {
    const BandCase c = GetParam();
    // Starts on FM1 with the RDS buttons shown, so the other bands have to take them away and not
    // merely leave them hidden.
    Build(BAND_FM1, 9810);
    m_Screen.ShowBand(c.band);
    EXPECT_EQ(ButtonShown(RSB_RDS_SETUP), c.rdsButtons);
    EXPECT_EQ(ButtonShown(RSB_PTY_LIST), c.rdsButtons);
    EXPECT_EQ(m_Screen.Wnd().m_info.button[RSB_PIP].nX, c.pipX);
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_BAND].szText), c.caption);
}

// The last case uses a band number that does not exist: it must give a blank caption and the
// layout without RDS.
INSTANTIATE_TEST_SUITE_P(
    Bands, BandButtonsTest,
    ::testing::Values(BandCase{BAND_AM, 0, 439, u"AM"}, BandCase{BAND_FM1, 1, 263, u"FM1"},
                      BandCase{BAND_FM2, 1, 263, u"FM2"}, BandCase{BAND_FM3, 1, 263, u"FM3"},
                      BandCase{BAND_OIRT, 0, 439, u"OIRT"}, BandCase{BAND_LW, 0, 439, u"LW"},
                      BandCase{7, 0, 439, u"   "}));

TEST_F(MainScreenTest, CustomerThirtyCallsAmMw) {
    m_FreqMem.SetBand(BAND_AM);
    Build(BAND_AM, 999, 30);
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_BAND].szText), u"MW");
}

TEST_F(MainScreenTest, AStationNameReplacesTheFrequencyUntilTheNextRetune) {
    Build(BAND_FM1, 9810);
    // The name takes the place of the frequency, which moves to the smaller AF field. A retune
    // reverses all three fields at once.
    m_Screen.ShowStationName(u"RADIO 21");
    EXPECT_FALSE(TextShown(RST_FREQ));
    EXPECT_TRUE(TextShown(RST_PS));
    EXPECT_TRUE(TextShown(RST_AF_FREQ));
    m_FreqMem.SetFreq(9900);
    m_Screen.ShowFreq(9900, TRUE);
    EXPECT_TRUE(TextShown(RST_FREQ));
    EXPECT_FALSE(TextShown(RST_PS));
    EXPECT_FALSE(TextShown(RST_AF_FREQ));
    EXPECT_EQ(m_Screen.GetFreqOnDisplay(), 9900u);
    // The popup gets the main form of the text, padded and with two decimals for region 0's step
    // of 50 kHz.
    EXPECT_EQ(TakePopups(), std::vector<std::u16string>{u" 99.00"});
}

TEST_F(MainScreenTest, NoPopupWithoutOneAskedOrWithoutThePopupScreen) {
    Build(BAND_FM1, 9810);
    // Each call leaves out one condition: the first asks for no popup, the second asks for one
    // when the popup window is gone.
    m_Screen.ShowFreq(9820, FALSE);
    m_Screen.SetPopupWnd(nullptr);
    m_Screen.ShowFreq(9830, TRUE);
    EXPECT_TRUE(TakePopups().empty());
}

TEST_F(MainScreenTest, TheHighlightedPresetTakesTheSecondLook) {
    Build(BAND_FM1, 9810);
    // HighlightPreset counts from 1, so preset 2 is the button RSB_PRESET_1 + 1. Choosing another
    // preset must also give the old button its first look and caption colour back.
    m_Screen.HighlightPreset(2);
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PRESET_1 + 1), 1);
    m_Screen.HighlightPreset(5);
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PRESET_1 + 1), 0);
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PRESET_1 + 4), 1);
    EXPECT_EQ(m_Screen.Wnd().m_info.caption[RSB_PRESET_1 + 1].crText[0], RADIO_PRESET_CAPTION);
    // 0 removes the highlight. It is also the state that must survive the invalid 9 below.
    m_Screen.HighlightPreset(0);
    EXPECT_EQ(m_Screen.GetHighlightedPreset(), 0u);
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PRESET_1 + 4), 0);
    m_Screen.HighlightPreset(9);  // no such preset
    EXPECT_EQ(m_Screen.GetHighlightedPreset(), 0u);
}

TEST_F(MainScreenTest, APresetCaptionShowsItsStationNameOrItsFrequency) {
    m_FreqMem.SetBand(BAND_FM1);
    m_FreqMem.SetPreset(0, 8750);
    // Empty, so its caption is a single space where preset 1 shows a frequency.
    m_FreqMem.SetPreset(1, 0);
    Build(BAND_FM1, 9810);
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_PRESET_1].szText), u"87.50");
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_PRESET_1 + 1].szText), u" ");
    // A name of all eight characters comes without a terminator from the library.
    fake_tunerlink::state().presetName = "ABCDEFGH";
    m_Screen.ShowPresetCaption(0);
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_PRESET_1].szText), u"ABCDEFGH");
    // Blanks the captions only; the stored presets are not touched by the test and could be shown
    // again.
    m_Screen.BlankPresetCaptions();
    EXPECT_EQ(std::u16string(m_Screen.Wnd().m_info.caption[RSB_PRESET_1].szText), u" ");
}

TEST_F(MainScreenTest, TheRadioTextSwitchDecidesTheTextAtTheNextNormalMode) {
    Build(BAND_FM1, 9810);
    EXPECT_TRUE(TextShown(RST_RT));
    fake_tunerlink::state().config.bRtOn = FALSE;
    // The switch is read here and not watched, so a changed setting has no effect on the screen
    // until this call.
    m_Screen.SetNormalMode();
    EXPECT_FALSE(TextShown(RST_RT));
}

TEST_F(MainScreenTest, TheListModeShowsOnlyTheListAndItsButtons) {
    Build(BAND_FM1, 9810);
    m_Screen.SetListMode();
    // Relies on the order of the button numbers: those up to RSB_PTY_LIST belong to the normal
    // screen, and the list's own buttons come after them.
    for (int i = 0; i <= RSB_PTY_LIST; ++i) EXPECT_FALSE(ButtonShown(i)) << "button " << i;
    for (int i : {RSB_LIST_BACK, RSB_LIST_NEXT, RSB_LIST_PREV}) EXPECT_TRUE(ButtonShown(i));
    EXPECT_FALSE(ButtonShown(RSB_PTY_SEEK_UP));
    EXPECT_TRUE(m_Screen.Wnd().List_IsShown());
    // The frequency moves to the right to make room for the list, and SetNormalMode has to move it
    // back.
    EXPECT_EQ(m_Screen.Wnd().m_info.text[RST_FREQ].nX, 476);
    m_Screen.SetNormalMode();
    EXPECT_FALSE(m_Screen.Wnd().List_IsShown());
    EXPECT_EQ(m_Screen.Wnd().m_info.text[RST_FREQ].nX, 306);
    EXPECT_TRUE(ButtonShown(RSB_SCAN));
}

TEST_F(MainScreenTest, TheListPageStaysBetweenOneAndSix) {
    Build(BAND_FM1, 9810);
    m_Screen.SetListMode();
    m_Screen.PrevListPage();
    EXPECT_EQ(m_Screen.GetListPage(), 1);
    // More presses than there are pages, to run into the upper end.
    for (int i = 0; i < 8; ++i) m_Screen.NextListPage();
    EXPECT_EQ(m_Screen.GetListPage(), 6);
    // Five rows a page: page 6 begins at row 5 * 5 = 25.
    EXPECT_EQ(m_Screen.Wnd().List_GetTopIndex(), 25);
}

TEST_F(MainScreenTest, AChosenRowShowsTheSeekButtonsAndPagingHidesThem) {
    Build(BAND_FM1, 9810);
    m_Screen.SetListMode();
    EXPECT_TRUE(m_Screen.OnItemClick(3));
    EXPECT_TRUE(ButtonShown(RSB_PTY_SEEK_DOWN));
    EXPECT_TRUE(ButtonShown(RSB_PTY_SEEK_UP));
    EXPECT_EQ(TakeNotes(m_hMainMenu, UM_KEY_TOUCH_NOTIFY).size(), 1u);
    m_Screen.ShowNotFound(TRUE);
    EXPECT_TRUE(TextShown(RST_NOT_FOUND));
    // Paging takes the chosen row out of view, so the seek buttons and the message about the last
    // search must go with it.
    m_Screen.NextListPage();
    EXPECT_FALSE(ButtonShown(RSB_PTY_SEEK_UP));
    EXPECT_FALSE(TextShown(RST_NOT_FOUND));
}

TEST_F(MainScreenTest, RowsPastTheLastProgrammeTypeDoNothing) {
    Build(BAND_FM1, 9810);
    m_Screen.SetListMode();
    // A valid choice first, so that the checks below can tell a refused row from a cleared
    // selection.
    m_Screen.OnItemClick(4);
    m_Screen.NextListPage();
    TakeNotes();
    // 29 is the first row without a programme type. It is also the empty fifth line of page 6,
    // since that page begins at row 25.
    for (int row : {29, 30, 31, -1}) {
        EXPECT_FALSE(m_Screen.OnItemClick(row)) << row;
        EXPECT_FALSE(ButtonShown(RSB_PTY_SEEK_UP)) << row;
        EXPECT_EQ(m_Screen.GetSelectedRow(), 4) << row;
    }
    EXPECT_TRUE(TakeNotes(m_hMainMenu, UM_KEY_TOUCH_NOTIFY).empty());
}

TEST_F(MainScreenTest, TheEmptyLastRowOfTheLastPageTakesNoTouch) {
    Build(BAND_FM1, 9810);
    m_Screen.SetListMode();
    for (int i = 0; i < 5; ++i) m_Screen.NextListPage();
    // Paints the page before the touch, so that the tap meets the list as it stands on page 6.
    Shot(m_Screen.GetSafeHwnd());
    TakeNotes();
    Tap(200, 82 + 70 * 4 + 35);  // the fifth row of page 6 is empty
    EXPECT_TRUE(TakeNotes(m_hFrame, UM_RADIO_SCREEN_LIST_SELECT).empty());
    // The fourth line shows that the list still takes touches on this page: it is row 25 + 3 = 28,
    // the last one with a type.
    Tap(200, 82 + 70 * 3 + 35);  // "Document"
    const auto notes = TakeNotes(m_hFrame, UM_RADIO_SCREEN_LIST_SELECT);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wp, WPARAM{PTY_LIST_LAST_ROW});
}

TEST_F(MainScreenTest, TheHalfLayoutHidesWhatHasNoRoomAndNormalModeKeepsItHidden) {
    Build(BAND_FM1, 9810);
    m_Screen.SetPipLayout(PIP_MODE_HALF);
    for (int i :
         {RSB_BSM, RSB_SCAN, RSB_NUMPAD, RSB_STEP_UP, RSB_STEP_DOWN, RSB_RDS_SETUP, RSB_PTY_LIST}) {
        EXPECT_FALSE(ButtonShown(i)) << "button " << i;
    }
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PIP), 1);
    EXPECT_EQ(m_Screen.Wnd().m_info.button[RSB_PIP].nX, 319);
    // Presets 3 and 4 stand in different rows here, at 323 and 382, because the half width does
    // not hold all six side by side.
    EXPECT_EQ(m_Screen.Wnd().m_info.button[RSB_PRESET_1 + 3].nY, 382);
    EXPECT_EQ(m_Screen.Wnd().m_info.button[RSB_PRESET_1 + 2].nY, 323);
    m_Screen.SetNormalMode();  // as when the RDS setup screen closes
    EXPECT_FALSE(ButtonShown(RSB_STEP_UP));
    EXPECT_EQ(m_Screen.Wnd().m_info.text[RST_FREQ].nX, 102);
    // Going back to full must undo everything the half layout changed: hidden buttons, the look of
    // the picture-in-picture button and the touch areas.
    m_Screen.SetPipLayout(PIP_MODE_FULL);
    EXPECT_TRUE(ButtonShown(RSB_STEP_UP));
    EXPECT_EQ(m_Screen.Wnd().GetButtonState(RSB_PIP), 0);
    EXPECT_EQ(m_Screen.Wnd().m_info.button[RSB_SEEK_UP].nHitX, 680);
}

TEST_F(MainScreenTest, RdsFlagsShowTaBeforeTpAndOnlyKnownProgrammeTypes) {
    Build(BAND_FM1, 9810);
    // All flags are on, and 32 is one past the highest programme type, 31, so the type must stay
    // hidden whatever its text says.
    m_Screen.ShowRdsFlags(TRUE, TRUE, TRUE, 32, u"??");
    EXPECT_TRUE(TextShown(RST_TP_TA));
    EXPECT_FALSE(TextShown(RST_PTY));
    m_Screen.ShowRdsFlags(FALSE, FALSE, FALSE, 31, u"Alarm");
    EXPECT_FALSE(TextShown(RST_TP_TA));
    EXPECT_TRUE(TextShown(RST_PTY));
    int cleared = 0;
    // The hook lets the owner drop its own RDS state when the screen clears; it must run exactly
    // once for each ClearRds.
    m_Screen.SetRdsClearHook([&] { ++cleared; });
    m_Screen.ShowTpLost(TRUE);
    EXPECT_TRUE(TextShown(RST_NO_TP));
    m_Screen.ClearRds();
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(TextShown(RST_NO_TP));
    EXPECT_FALSE(TextShown(RST_PTY));
}

// Texts from a broadcast keep their "&": drawn with the "&", a text is wider than the same
// text without it; read as a mnemonic prefix the "&" would vanish (an underline under the
// next character instead), leaving both as wide.
struct AsSentCase {
    const char* what;
    // The part of the screen in which the text is drawn. Changes outside it are not counted.
    RECT field;
    const char16_t* withAmpersand;
    const char16_t* without;
};

void PrintTo(const AsSentCase& c, std::ostream* os) {
    *os << c.what;
}

class AsSentTest : public MainScreenTest, public ::testing::WithParamInterface<AsSentCase> {
protected:
    // Sends the text down the path named by the case. Any name not listed ends in the preset
    // branch, so the spelling must match the table.
    void Show(const char16_t* text) {
        const std::string what = GetParam().what;
        if (what == "station name") {
            m_Screen.ShowStationName(text);
        } else if (what == "radio text") {
            m_Screen.ShowRadioText(text);
        } else if (what == "programme type") {
            m_Screen.ShowRdsFlags(FALSE, FALSE, FALSE, 17, text);
        } else {
            // A preset caption takes its name from the tuner link, not from an argument, so the
            // text is planted in the fake and the caption written again.
            fake_tunerlink::state().presetName = ce::to_utf8(text);
            m_Screen.ShowPresetCaption(0);
        }
    }
    // Columns of the field that differ from the field showing nothing.
    int InkWidth(const ce::gdi::Image& blank, const ce::gdi::Image& shot) {
        const RECT r = GetParam().field;
        // -1 means that no column has changed yet, and the result is then 0. Otherwise the width
        // counts both ends: columns 10 to 14 give 5. One differing pixel is enough for a column,
        // so the inner loop stops there.
        int first = -1, last = -1;
        for (int x = r.left; x < r.right; ++x) {
            for (int y = r.top; y < r.bottom; ++y) {
                if (shot.at(x, y) != blank.at(x, y)) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        return first < 0 ? 0 : last - first + 1;
    }
};

TEST_P(AsSentTest, AnAmpersandIsDrawnAsACharacter) {
    const AsSentCase c = GetParam();
    m_FreqMem.SetBand(BAND_FM1);
    // The preset must not be empty, or its caption would show a space instead of the station name.
    m_FreqMem.SetPreset(0, 9810);
    Build(BAND_FM1, 9810);
    // The blank picture is taken with a space in the same field, so that only the text's own
    // pixels differ from it.
    Show(u" ");
    const ce::gdi::Image blank = Shot(m_Screen.GetSafeHwnd());
    Show(c.without);
    const int without = InkWidth(blank, Shot(m_Screen.GetSafeHwnd()));
    Show(c.withAmpersand);
    const int with = InkWidth(blank, Shot(m_Screen.GetSafeHwnd()));
    // Without this check a text that is not drawn at all would go unnoticed in the shorter form.
    EXPECT_GT(without, 0);
    // Only the "&" differs between the two texts, so the extra width is that of one character.
    // Read as a prefix it would add none.
    EXPECT_GE(with - without, 8) << "with \"&\": " << with << ", without: " << without;
}

// Each pair is equal except for the "&"; the radio text keeps both spaces around it, so that their
// width cancels out.
INSTANTIATE_TEST_SUITE_P(
    Broadcast, AsSentTest,
    ::testing::Values(AsSentCase{"station name", {220, 152, 500, 222}, u"R&B", u"RB"},
                      AsSentCase{"radio text",
                                 {120, 240, 680, 295},
                                 u"Lime Cordiale & Idris Elba",
                                 u"Lime Cordiale  Idris Elba"},
                      AsSentCase{"programme type", {415, 80, 525, 120}, u"Soft R&B", u"Soft RB"},
                      AsSentCase{"preset", {1, 382, 134, 441}, u"R&B FM", u"RB FM"}));

}  // namespace
