// Seek: classification of the chip's stops, a seek round the simulated band, cancel.
#include "TunerFixture.h"
#include "Tunerlink.h"

using namespace tltest;

namespace {
using Status = std::array<uint32_t, 4>;
// The scripted tests feed GetSeekOK prepared status reads and check how it classes the stop; the
// others run a seek in the simulated band from start through polls and continues to its end or a
// cancel. kG marks a read with a station and kF one where the band edge was passed. On FM the
// decision takes up to five reads, three of which must be good, while on AM one read decides.
constexpr uint32_t kG = 1u << 16, kF = 1u << 17;
// Packs the four status words: Stop(kG, 0x50) gives {0x10000, 95700, 0, 0xC05000}, with the level
// in the top byte of the last word and the quality below it.
Status Stop(uint32_t flags, uint8_t qu, uint32_t khz = 95700, uint8_t fs = 0xC0) {
    return {flags, khz, 0, uint32_t(fs) << 16 | uint32_t(qu) << 8};
}
}  // namespace

// One scripted stop and its expected class. chipBand 0 sets up FM; any other value sets up the AM
// band.
struct SeekCase {
    const char* name;
    DWORD chipBand;
    std::vector<Status> reads;
    _SEEK_RESULT result;
    BYTE level;  // 0xEE: untouched
};
class SeekStatus : public TunerTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekStatus, ClassifiesTheStop) {
    const SeekCase& c = GetParam();
    OpenAndInit();
    if (c.chipBand == 0)
        SetFm();
    else {
        // This is the radio's band number, not the chip's: radio band 0 becomes chip band 2.
        const DWORD band = 0, min = 531, max = 1602, freq = 531;
        ASSERT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);
    }
    m_chip->script_seek_status(c.reads);
    DWORD freq = 0;
    BYTE level = 0xEE;
    EXPECT_EQ(GetSeekOK(&freq, &level), c.result);
    EXPECT_EQ(level, c.level);
}
// An FM read is good when it has kG and enough quality: 0x50 passes, 0x30 and 0x40 do not. The
// first case has its third good read on the fourth try; the second has only two in five. A single
// read with kF is enough to report the edge.
INSTANTIATE_TEST_SUITE_P(
    Stops, SeekStatus,
    ::testing::Values(SeekCase{"ThreeGoodReadsNotInARow",
                               0,
                               {Stop(kG, 0x50), Stop(kG, 0x30), Stop(kG, 0x50), Stop(kG, 0x50)},
                               SEEK_RESULT_FOUND,
                               0xC0},
                      SeekCase{"FiveReadsWithoutThreeGood",
                               0,
                               {Stop(kG, 0x50), Stop(kG, 0x30), Stop(kG, 0x40), Stop(0, 0x50),
                                Stop(kG, 0x50)},
                               SEEK_RESULT_NONE,
                               0xEE},
                      SeekCase{"EdgePassedWithoutStation",
                               0,
                               {Stop(0, 0), Stop(kF, 0), Stop(0, 0), Stop(0, 0), Stop(0, 0)},
                               SEEK_RESULT_BAND_EDGE,
                               0xEE},
                      SeekCase{"FoundAtTheEndOfACycle",
                               0,
                               {Stop(kG | kF, 0x60), Stop(kG | kF, 0x60), Stop(kG | kF, 0x60)},
                               SEEK_RESULT_FOUND_CYCLE,
                               0xC0},
                      SeekCase{"AmOneReadFoundAtCycleEnd",
                               2,
                               {Stop(kG | kF, 0, 999, 0xB5)},
                               SEEK_RESULT_FOUND_CYCLE,
                               0xB5},
                      SeekCase{"AmOneReadNothing", 2, {Stop(0, 0, 999)}, SEEK_RESULT_NONE, 0xEE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TunerTest, SeekOkWithoutLevelPointerDoesNotWriteThroughIt) {
    OpenAndInit();
    SetFm();
    m_chip->script_seek_status({Stop(kG, 0x50), Stop(kG, 0x50), Stop(kG, 0x50)});
    DWORD freq = 0;
    EXPECT_EQ(GetSeekOK(&freq, nullptr), SEEK_RESULT_FOUND);
    // The chip's 95700 kHz comes back in units of 10 kHz.
    EXPECT_EQ(freq, 9570u);
}

struct Sweep {
    DWORD start;
    std::vector<DWORD> stops;
};
class SeekSweep : public TunerTest, public ::testing::WithParamInterface<Sweep> {};

// As the radio's seek does: continue after every stop until the chip has gone round.
TEST_P(SeekSweep, StopsAtEachGoodStationAndWrapsAtTheBandEdge) {
    OpenAndInit();
    SetFm(GetParam().start);
    const DWORD up = 1, step = 10;
    ASSERT_EQ(Tunerlink_SeekStart(up, step), 1);
    std::vector<DWORD> found;
    _SEEK_RESULT r = SEEK_RESULT_NONE;
    // The bound ends the test even if the edge is never reported.
    for (int i = 0; i < 20; ++i) {
        DWORD freq = 0;
        BYTE level = 0;
        r = GetSeekOK(&freq, &level);
        // A station found at the end of the cycle is also the last stop, so it is recorded before
        // the loop ends.
        if (r == SEEK_RESULT_FOUND || r == SEEK_RESULT_FOUND_CYCLE) found.push_back(freq);
        if (r == SEEK_RESULT_BAND_EDGE || r == SEEK_RESULT_FOUND_CYCLE) break;
        Tunerlink_SeekContinue();
    }
    EXPECT_EQ(found, GetParam().stops);  // 91.50 MHz is below the quality threshold
    EXPECT_EQ(r, SEEK_RESULT_BAND_EDGE);
}
// From 10000 the seek takes the two stations above first, then wraps and finds 8930 and 9570 from
// the bottom of the band.
INSTANTIATE_TEST_SUITE_P(Band, SeekSweep,
                         ::testing::Values(Sweep{8750, {8930, 9570, 10110, 10670}},
                                           Sweep{10000, {10110, 10670, 8930, 9570}}));

TEST_F(TunerTest, SeekCancelReadsTheSettledFrequency) {
    OpenAndInit();
    SetFm(9000);
    const DWORD up = 1, step = 10;
    Tunerlink_SeekStart(up, step);
    DWORD freq = 1234;
    EXPECT_EQ(Tunerlink_SeekCancel(&freq), 1);
    // 91.50 MHz is too weak for a normal seek to report, but cancel gives the frequency where the
    // chip stands, whatever its quality.
    EXPECT_EQ(freq, 9150u);
}

TEST_F(TunerTest, SeekCancelThatNeverSettlesReportsNoFrequency) {
    OpenAndInit();
    SetFm(9000);
    // Ten polls are more than cancel waits for, so it fails and replaces the caller's 1234 with 0.
    m_chip->set_settle_polls(10);
    const DWORD up = 1, step = 10;
    Tunerlink_SeekStart(up, step);
    DWORD freq = 1234;
    EXPECT_EQ(Tunerlink_SeekCancel(&freq), 0);
    EXPECT_EQ(freq, 0u);
}
