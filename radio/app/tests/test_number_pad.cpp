// The number pad's entry: what it shows while typing and what Enter tunes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NumberPadEntry.h"
#include "ce/text.h"

namespace {

// The values are band, lowest frequency, highest frequency and channel step. FM counts in units of
// 10 kHz, so 8750 is 87.50 MHz, while AM counts in kHz.
const T_PAD_BAND kFmEurope{BAND_FM1, 8750, 10800, 5};  // region 0
const T_PAD_BAND kFmUsa{BAND_FM2, 8750, 10800, 10};    // region 1
const T_PAD_BAND kFmUsa3{BAND_FM1, 8750, 10790, 20};   // region 3
const T_PAD_BAND kAmEurope{BAND_AM, 522, 1620, 9};
const T_PAD_BAND kOirt{BAND_OIRT, 6581, 7400, 3};
// With a step of 0, snapping to a channel would divide by zero, so Enter has to give up before it
// gets that far.
const T_PAD_BAND kNoBand{BAND_FM1, 0, 0, 0};  // a region without FM

// Converts the pad's text to UTF-8 so that it compares with plain string literals.
std::string U8(const CString& s) {
    return ce::to_utf8(s.GetString());
}

struct EntryCase {
    const char* what;
    const T_PAD_BAND* band;
    std::vector<DWORD> digits;
    const char* shown;
    DWORD tuned;  // 0: the pad closes without tuning
};

// Enter multiplies a number below the band by 10, at most twice, then rounds down to a channel.
// Typing 98 gives 980, then 9800. A single 9 reaches only 900 and tunes nothing. For kFmUsa3, 982
// becomes 9820, which is 1070 above the minimum; 1070 leaves 10 over a step of 20, so 9810 is
// tuned. A digit beyond the field's length starts a new entry: the sixth for kFmEurope, the fifth
// for kFmUsa.
const EntryCase kEntries[] = {
    {"fm europe", &kFmEurope, {8, 7, 5, 0}, "_87.50MHz", 8750},
    {"scaled twice", &kFmEurope, {9, 8}, "___.98MHz", 9800},
    {"between channels", &kFmEurope, {8, 7, 5, 3}, "_87.53MHz", 8750},
    {"five digits", &kFmEurope, {1, 0, 7, 9, 5}, "107.95MHz", 10795},
    {"sixth digit restarts", &kFmEurope, {1, 0, 7, 9, 5, 9}, "___._9MHz", 0},
    {"one digit", &kFmEurope, {9}, "___._9MHz", 0},
    {"three digits", &kFmEurope, {1, 0, 1}, "__1.01MHz", 10100},
    {"fm usa", &kFmUsa, {1, 0, 7, 9}, "107.9 MHz", 10790},
    {"fm usa fifth digit", &kFmUsa, {1, 0, 7, 9, 8}, "___.8 MHz", 0},
    {"fm usa two", &kFmUsa, {9, 5}, "__9.5 MHz", 9500},
    {"fm usa3 snaps to 200 kHz", &kFmUsa3, {9, 8, 2}, "_98.2 MHz", 9810},
    {"am", &kAmEurope, {1, 6, 0, 2}, "1602 KHz", 1602},
    {"am above a channel", &kAmEurope, {1, 6, 0, 3}, "1603 KHz", 1602},
    {"am two digits", &kAmEurope, {5, 3}, "__53 KHz", 522},
    {"below the band", &kFmEurope, {5}, "___._5MHz", 0},
    {"oirt", &kOirt, {6, 6, 0, 0}, "_66.00MHz", 6599},
    {"nothing typed", &kFmEurope, {}, "___.__MHz", 0},
    {"no band in this region", &kNoBand, {9, 8}, "___.98MHz", 0},
};

TEST(NumberPadEntry, TypedDigitsShowAndTuneTheChannel) {
    for (const EntryCase& c : kEntries) {
        SCOPED_TRACE(c.what);
        CNumberPadEntry pad;
        pad.Clear(*c.band);
        for (DWORD d : c.digits) pad.AddDigit(*c.band, d);
        EXPECT_EQ(U8(pad.Text()), c.shown);
        const T_PAD_ENTER enter = pad.Enter(*c.band, true);
        EXPECT_EQ(enter.dwFreq, c.tuned);
        EXPECT_FALSE(enter.bTestCode);
    }
}

TEST(NumberPadEntry, NothingOutsideTheBandIsEverTuned) {
    for (const T_PAD_BAND* band : {&kFmEurope, &kFmUsa, &kFmUsa3, &kAmEurope, &kOirt, &kNoBand}) {
        // A step of 7 keeps the loop short and still runs through all ten final digits.
        for (DWORD n = 0; n < 100000; n += 7) {
            CNumberPadEntry pad;
            for (char ch : std::to_string(n)) pad.AddDigit(*band, DWORD(ch - '0'));
            const DWORD f = pad.Enter(*band, false).dwFreq;
            // Zero means nothing was tuned. The skip also keeps kNoBand, whose step is 0, away
            // from the remainder below.
            if (f == 0) continue;
            ASSERT_GE(f, band->dwMin) << n;
            ASSERT_LE(f, band->dwMax) << n;
            ASSERT_EQ((f - band->dwMin) % band->dwStep, 0u) << n;
        }
    }
}

TEST(NumberPadEntry, BackspaceAndClear) {
    CNumberPadEntry pad;
    for (DWORD d : {8u, 7u, 5u}) pad.AddDigit(kFmEurope, d);
    // Removes the last digit, so 875 becomes 87 and the remaining digits move right in the mask.
    pad.Backspace(kFmEurope);
    EXPECT_EQ(U8(pad.Text()), "___.87MHz");
    EXPECT_EQ(pad.GetDigits(), 2u);
    pad.Backspace(kFmEurope);
    pad.Backspace(kFmEurope);
    EXPECT_EQ(U8(pad.Text()), "___.__MHz");
    EXPECT_EQ(pad.GetEntry(), 0u);
    EXPECT_EQ(pad.GetDigits(), 0u);
    pad.AddDigit(kAmEurope, 9);
    // Clear takes its empty mask from the band it is given, so the AM form has four places and no
    // decimal point.
    pad.Clear(kAmEurope);
    EXPECT_EQ(U8(pad.Text()), "____ KHz");
}

TEST(NumberPadEntry, StepsGoFromTheShownValueAndWrap) {
    CNumberPadEntry pad;
    pad.ShowValue(kFmEurope, 10800);
    EXPECT_EQ(U8(pad.Text()), "108.00 MHz");
    // 10800 is the top of the band, so a step up wraps to the bottom at 8750.
    pad.Step(kFmEurope, true);
    EXPECT_EQ(U8(pad.Text()), "87.50 MHz");
    EXPECT_EQ(pad.GetEntry(), 8750u);
    EXPECT_EQ(pad.Enter(kFmEurope, false).dwFreq, 8750u);
    pad.AddDigit(kFmEurope, 9);  // a digit after a step starts a new entry
    EXPECT_EQ(pad.GetEntry(), 9u);

    pad.ShowValue(kFmUsa, 8750);
    pad.Step(kFmUsa, false);
    EXPECT_EQ(U8(pad.Text()), "108.0 MHz");
    // The step leaves the value in 10 kHz units; Enter's scaling by 10 brings it back.
    EXPECT_EQ(pad.Enter(kFmUsa, false).dwFreq, 10800u);

    pad.ShowValue(kAmEurope, 531);
    pad.Step(kAmEurope, false);
    EXPECT_EQ(U8(pad.Text()), "522 KHz");
    // 522 has three figures but the count is 4, so after a step GetDigits does not tell how many
    // figures are shown.
    EXPECT_EQ(pad.GetDigits(), 4u);
}

TEST(NumberPadEntry, TestCodesOnlyFromThePadsOwnEnter) {
    for (DWORD code : {NUMPAD_TEST_CODE_5, NUMPAD_TEST_CODE_4}) {
        CNumberPadEntry pad;
        // A code must fit in the five digits kFmEurope accepts, since a sixth would start the
        // entry again.
        for (char ch : std::to_string(code)) pad.AddDigit(kFmEurope, DWORD(ch - '0'));
        EXPECT_TRUE(pad.Enter(kFmEurope, true).bTestCode);
        // The same entry is entered again with the flag off. This checks the flag only because
        // Enter leaves the typed number in place.
        EXPECT_FALSE(pad.Enter(kFmEurope, false).bTestCode);
        EXPECT_EQ(pad.Enter(kFmEurope, true).dwFreq, 0u) << "a test code tunes nothing";
        EXPECT_EQ(pad.Enter(kAmEurope, true).dwFreq, 0u);
    }
}

}  // namespace
