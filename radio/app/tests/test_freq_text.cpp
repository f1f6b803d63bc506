// Frequency texts and the band arithmetic behind the screens.
#include <gtest/gtest.h>

#include <string>

#include "FreqText.h"
#include "RadioBands.h"
#include "ce/text.h"

namespace {

// Checks the functions that turn a frequency into text and the arithmetic for stepping, typed
// entries, the tuning scale and the band key. They are free functions that receive band, limits
// and step as arguments, so no fixture or set-up order is needed. Regions without a band appear as
// limits and step of 0, which must give a harmless result instead of a division by zero. Texts are
// compared as UTF-8 so that a failure prints readably.
std::string U8(const CString& s) {
    return ce::to_utf8(s.GetString());
}

// The three expected forms of one frequency. af is null where the band has no such form, and the
// check is then skipped.
struct TextCase {
    DWORD band, step, freq;
    const char* main;
    const char* preset;
    const char* af;
};

// The step decides the decimals on FM: 5 needs two, 10 and 20 need one. The main form pads values
// below 100 MHz with a space, so the digits keep their places when tuning passes 100.
const TextCase kTexts[] = {
    {BAND_FM1, 5, 8750, " 87.50", "87.50", "(87.50)"},   // region 0
    {BAND_FM2, 10, 8750, " 87.5", "87.5", "(87.5)"},     // regions 1-7
    {BAND_FM3, 20, 10790, "107.9", "107.9", "(107.9)"},  // region 3
    {BAND_FM1, 5, 10805, "108.05", "108.05", "(108.05)"},
    {BAND_OIRT, 3, 6581, " 65.81", "65.81", "(65.81)"},
    {BAND_AM, 9, 531, "531", "531", nullptr},
    {BAND_AM, 10, 1710, "1710", "1710", nullptr},
    {BAND_LW, 9, 144, "144", "144", nullptr},
};

TEST(FreqText, MainPresetAndAfFormsFollowBandAndStep) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(c.freq);
        EXPECT_EQ(U8(FreqMainText(c.band, c.step, c.freq)), c.main);
        EXPECT_EQ(U8(FreqPresetText(c.band, c.step, c.freq)), c.preset);
        if (c.af) {
            EXPECT_EQ(U8(FreqAfText(c.step, c.freq)), c.af);
        }
    }
    EXPECT_EQ(U8(FreqPresetText(BAND_FM1, 5, 0)), " ") << "an empty preset";
}

TEST(BandArithmetic, StepWrapsAtBothEnds) {
    EXPECT_EQ(StepFrequency(10800, true, 8750, 10800, 5), 8750u);
    EXPECT_EQ(StepFrequency(10795, true, 8750, 10800, 5), 10800u);
    EXPECT_EQ(StepFrequency(8750, false, 8750, 10800, 5), 10800u);
    // The values are unsigned, so 3 - 9 would turn into a huge number if it were subtracted before
    // the comparison with the minimum.
    EXPECT_EQ(StepFrequency(3, false, 0, 288, 9), 288u) << "below 0 wraps to the maximum";
    EXPECT_EQ(StepFrequency(0xFFFFFFFF, true, 1, 0xFFFFFFFF, 9), 1u) << "no overflow";
}

TEST(BandArithmetic, NormalisationScalesIntoTheBandAndSnapsDown) {
    // The entry is scaled by powers of ten until it fits: 98 becomes 9800, 108000 becomes 10800.
    // It then drops to the raster counted from the minimum: 6600 - 6581 = 19, which is six steps
    // of 3 and a rest of 1, so 6599. An FM entry of 5 goes from 5000 to 50000 without ever fitting
    // and gives 0.
    struct Case {
        DWORD n, min, max, step, want;
    } cases[] = {
        {8750, 8750, 10800, 5, 8750},
        {8753, 8750, 10800, 5, 8750},
        {98, 8750, 10800, 5, 9800},
        {5, 8750, 10800, 5, 0},
        {108000, 8750, 10800, 5, 10800},
        {1603, 522, 1620, 9, 1602},
        {53, 522, 1620, 9, 522},
        {5, 522, 1620, 9, 0},
        {6600, 6581, 7400, 3, 6599},
        {8750, 0, 0, 0, 0},
        {0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(NormaliseChannel(c.n, c.min, c.max, c.step), c.want);
    }
}

TEST(BandArithmetic, NeedleSpansTheScaleAndAmStartsAt520) {
    EXPECT_EQ(ScaleOffset(BAND_FM1, 8750, 8750, 10800), 0u);
    EXPECT_EQ(ScaleOffset(BAND_FM1, 10800, 8750, 10800), 518u);
    EXPECT_EQ(ScaleOffset(BAND_FM1, 9775, 8750, 10800), 259u);
    EXPECT_EQ(ScaleOffset(BAND_AM, 520, 522, 1620), 0u);
    EXPECT_EQ(ScaleOffset(BAND_AM, 1620, 522, 1620), 518u);
    // Counting from 520 gives 11 * 518 / 1100 = 5.18, cut to 5. Counting from this region's own
    // minimum of 531 would give 0.
    EXPECT_EQ(ScaleOffset(BAND_AM, 531, 531, 1602), 5u);
    // A region without the band has no span: no division by zero, the needle rests at 0.
    EXPECT_EQ(ScaleOffset(BAND_FM1, 0, 0, 0), 0u);
    EXPECT_EQ(ScaleOffset(BAND_AM, 0, 0, 0), 0u);
    EXPECT_EQ(ScaleOffset(BAND_FM1, 20000, 8750, 10800), 518u);
}

TEST(BandArithmetic, DragPositionGivesTheChannelBelow) {
    // Position 140 is offset 0 and 658 is offset 518. Positions outside these two are held at the
    // ends of the band.
    EXPECT_EQ(ScaleFrequencyAt(140, BAND_FM1, 8750, 10800, 5), 8750u);
    EXPECT_EQ(ScaleFrequencyAt(100, BAND_FM1, 8750, 10800, 5), 8750u);
    EXPECT_EQ(ScaleFrequencyAt(658, BAND_FM1, 8750, 10800, 5), 10800u);
    EXPECT_EQ(ScaleFrequencyAt(692, BAND_FM1, 8750, 10800, 5), 10800u);
    // Offset 399 - 140 = 259 is 9775, which lies between two channels of the 100 kHz raster; the
    // lower one wins.
    EXPECT_EQ(ScaleFrequencyAt(399, BAND_FM1, 8750, 10800, 10), 9770u);
    EXPECT_EQ(ScaleFrequencyAt(140, BAND_AM, 522, 1620, 9), 522u) << "520 is below the band";
    EXPECT_EQ(ScaleFrequencyAt(400, BAND_FM1, 0, 0, 0), 0u);
}

TEST(BandArithmetic, BandKeyOrderDependsOnTheCustomer) {
    // Returns the starting band followed by n presses of the band key, each starting from the band
    // before.
    auto run = [](DWORD customer, DWORD start, int n) {
        std::vector<DWORD> out{start};
        for (int i = 0; i < n; ++i) out.push_back(NextBand(out.back(), customer));
        return out;
    };
    EXPECT_EQ(run(0, BAND_AM, 3), (std::vector<DWORD>{0, 1, 2, 0}));
    EXPECT_EQ(run(8, BAND_AM, 4), (std::vector<DWORD>{0, 1, 2, 3, 0}));
    EXPECT_EQ(run(30, BAND_FM1, 5), (std::vector<DWORD>{1, 2, 4, 0, 5, 1}));
    // A band that is not in the customer's cycle still has a successor, so the key cannot get
    // stuck there.
    EXPECT_EQ(NextBand(BAND_FM3, 30), BAND_FM1);
    EXPECT_EQ(NextBand(BAND_OIRT, 0), BAND_AM);
    EXPECT_EQ(NextBand(BAND_LW, 8), BAND_AM);
}

TEST(BandArithmetic, RegionNames) {
    EXPECT_EQ(ce::to_utf8(RegionName(0)), "EUROPE");
    EXPECT_EQ(ce::to_utf8(RegionName(7)), "MIDLE EAST");
    EXPECT_EQ(ce::to_utf8(RegionName(8)), "REGION NOT DEFINED");
}

}  // namespace
