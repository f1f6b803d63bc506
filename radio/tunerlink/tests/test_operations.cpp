// Tuning, stereo with the automatic bandwidth, mute, and the test operations with their
// logs on the card.
#include <fstream>

#include "TunerFixture.h"
#include "Tunerlink.h"
#include "ce/storage.h"

using namespace tltest;

namespace {
using unit::tuner::Command;
using Params = std::vector<uint32_t>;
// The tests call the exports and look for the effect in the chip's command log, in its memory or
// in the log file on the card. Accepted drops the commands the chip did not accept, so the checks
// see only those that took effect, in the order sent. Several tests clear the log halfway, because
// setting a band or polling sends commands that would be counted with the next step's.
std::vector<Command> Accepted(const unit::tuner::Tda7705Sim& chip) {
    std::vector<Command> out;
    for (const auto& c : chip.commands())
        if (c.accepted) out.push_back(c);
    return out;
}
}  // namespace

TEST_F(TunerTest, FmTuneResetsTheBandwidthAndAmTuneSetsItsOwn) {
    OpenAndInit();
    SetFm();
    ASSERT_EQ(Tunerlink_SetFreq(9570), 1);
    auto c = Accepted(*m_chip);
    // One FM tune is three commands: the frequency, with 9570 sent as 95700 kHz, then the two that
    // reset the bandwidth.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].params, (Params{95700}));
    EXPECT_EQ(c[1].params, (Params{2, 4}));
    EXPECT_EQ(c[2].params, (Params{0}));
    const DWORD band = 0, min = 531, max = 1602, freq = 999;
    ASSERT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);
    m_chip->clear_log();
    ASSERT_EQ(Tunerlink_SetFreq(1008), 1);
    c = Accepted(*m_chip);
    ASSERT_EQ(c.size(), 2u);
    // AM frequencies are already in kHz, so 1008 goes out unchanged, and a single bandwidth
    // command follows.
    EXPECT_EQ(c[0].params, (Params{1008}));
    EXPECT_EQ(c[1].params, (Params{10}));
}

struct BwCase {
    uint8_t fs, qq;
    DWORD mode;
    Params command;  // the DISS command sent, empty for none
};
class Bandwidth : public TunerTest, public ::testing::WithParamInterface<BwCase> {};

TEST_P(Bandwidth, StereoPollFollowsTheLevelWordAndSendsOnlyOnChange) {
    unit::tuner::Station s;
    s.freq_khz = 95700;
    s.fs = GetParam().fs;
    s.quality = GetParam().qq;
    s.de = 0;
    s.stereo = true;
    m_chip->set_stations({s});
    OpenAndInit();
    SetFm(9570);
    EXPECT_EQ(Tunerlink_GetStereo(), 1);
    EXPECT_EQ(Tuner().BandwidthMode(), GetParam().mode);
    std::vector<Params> sent;
    for (const auto& c : Accepted(*m_chip))
        if (c.number == 26) sent.push_back(c.params);
    // An empty command in the case means that no command 26 was sent at all, not one without
    // parameters.
    EXPECT_EQ(sent, GetParam().command.empty() ? std::vector<Params>{}
                                               : std::vector<Params>{GetParam().command});
    // The station has not changed, so the second poll arrives at the same mode and has nothing to
    // send.
    m_chip->clear_log();
    Tunerlink_GetStereo();
    for (const auto& c : Accepted(*m_chip)) EXPECT_NE(c.number, 26u);
}
// The mode is one above the second parameter sent: mode 5 goes with {1, 4} and mode 4 with {1, 3}.
// In the middle case the mode stays 0, so nothing is sent.
INSTANTIATE_TEST_SUITE_P(Levels, Bandwidth,
                         ::testing::Values(BwCase{0xB8, 0x00, 5, {1, 4}},
                                           BwCase{0xAA, 0xFF, 0, {}},  // just below 0xAB0000
                                           BwCase{0xAB, 0x00, 4, {1, 3}}));

TEST_F(TunerTest, MuteWritesTheOutputLevel) {
    OpenAndInit();
    Tunerlink_SetMute(1);
    EXPECT_EQ(m_chip->y_mem(0x01B3C7), 0x0651E4u);
    // Both calls write the same word, so the larger value here replaces the one left by the first
    // call.
    Tunerlink_SetMute(2);
    EXPECT_EQ(m_chip->y_mem(0x01B3C7), 0x7E1938u);
}

TEST_F(TunerTest, StatusOpWritesTwentyBytesAndSwitchesTheTestLogOnAndOff) {
    OpenAndInit();
    SetFm(8930);
    Tunerlink_GetStereo();
    // The status takes five words, or 20 bytes; the sixth is a guard that must survive although
    // the size passed covers it.
    DWORD out[6] = {0, 0, 0, 0, 0, 0xDEAD};
    TunerLink_DebugOut(80, out, sizeof out);
    EXPECT_EQ(out[0], 8930u);
    EXPECT_EQ(out[1], 0xC86002u);  // level word of 89.30 MHz
    EXPECT_EQ(out[5], 0xDEADu);

    // The folder has to exist before the seek below writes its log into it.
    CreateDirectoryW(u"\\SDMMC Card", nullptr);
    // One good stop: the station flag, 95700 kHz, and a level word with level 0xC0 and quality
    // 0x50. Three such reads complete a seek, which gives three rows.
    const std::array<uint32_t, 4> good = {1u << 16, 95700, 0, 0xC05000};
    m_chip->script_seek_status({good, good, good});
    DWORD freq = 0;
    BYTE level = 0;
    GetSeekOK(&freq, &level);
    TunerLink_DebugIn(255, nullptr, 0);  // off again
    // The same seek runs again with the log off; if it were still on, the file would hold six
    // rows.
    m_chip->script_seek_status({good, good, good});
    GetSeekOK(&freq, &level);

    FILE* f = ce_fopen("\\SDMMC Card\\Tunetest.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[256] = {};
    int rows = 0;
    while (fgets(line, sizeof line, f)) {
        EXPECT_EQ(std::string(line).substr(0, 9), "95700\t1\t0");
        ++rows;
    }
    EXPECT_EQ(rows, 3);  // the reads of the first seek only: then the log went off
    fclose(f);
}

TEST_F(TunerTest, TestOpsRefuseInputShorterThanTheirOwn) {
    OpenAndInit();
    DWORD th = 0x50;
    // Two bytes are less than the DWORD this operation needs, so the threshold keeps its 0; the
    // full size then sets it.
    TunerLink_DebugIn(65, &th, 2);
    EXPECT_EQ(Tuner().FmThresholds().QU, 0u);
    TunerLink_DebugIn(65, &th, sizeof th);
    EXPECT_EQ(Tuner().FmThresholds().QU, 0x50u);
}
