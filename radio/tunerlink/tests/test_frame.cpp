// Byte forms on the wire: golden bytes of the command mailbox, memory and raw writes, and
// the 24-bit fixed-point conversion.
#include "TdaFrame.h"
#include "TunerFixture.h"
#include "Tunerlink.h"

using namespace tltest;

namespace {
// The tests compare the bytes built by the tda functions with fixed byte lists, then check that
// tuning and seeking through the exports put the same bytes on the simulated bus. FrameBytes wraps
// a command frame as a memory write to the mailbox, the form in which commands go out. Words are
// 24 bits wide and sent high byte first.
std::vector<BYTE> FrameBytes(DWORD cmd, std::vector<DWORD> params) {
    auto frame = tda::CommandFrame(cmd, params);
    return tda::MemWriteBytes(tda::kMailbox, frame);
}
}  // namespace

// After the three address bytes comes the header 0x008002, with command 8 shifted left by 12 bits,
// then 89300 as 0x015CD4. The checksum is their sum, 0x01DCD6.
TEST(TdaFrame, TuneCommandGoesOutAsHeaderParameterAndChecksum) {
    EXPECT_EQ(FrameBytes(8, {89300}), (std::vector<BYTE>{0xF1, 0x90, 0x00, 0x00, 0x80, 0x02, 0x01,
                                                         0x5C, 0xD4, 0x01, 0xDC, 0xD6}));
}

TEST(TdaFrame, NegativeSeekStepIsTwosComplementAndChecksumWraps) {
    // -1000 kHz: 0xFFFC18; checksum (0x015002 + 0xFFFC18) mod 2^24 = 0x014C1A.
    EXPECT_EQ(FrameBytes(21, {DWORD(-1000) & 0xFFFFFF}),
              (std::vector<BYTE>{0xF1, 0x90, 0x00, 0x01, 0x50, 0x02, 0xFF, 0xFC, 0x18, 0x01, 0x4C,
                                 0x1A}));
}

TEST(TdaFrame, MemoryAndRawFormsCarryTheirPrefixes) {
    const DWORD one[] = {0x7FD2E9};
    EXPECT_EQ(tda::MemWriteBytes(0x01B079, one),
              (std::vector<BYTE>{0x91, 0xB0, 0x79, 0x7F, 0xD2, 0xE9}));
    // The first byte joins the prefix to the top of the address, 0x01; reading more than one word
    // turns 0x31 into 0x71.
    EXPECT_EQ(tda::MemReadHeader(0x01900A, 1), (std::array<BYTE, 3>{0x31, 0x90, 0x0A}));
    EXPECT_EQ(tda::MemReadHeader(0x01900A, 4), (std::array<BYTE, 3>{0x71, 0x90, 0x0A}));
    // Three address bytes are followed by two records of four bytes; the count decides how many
    // are taken and also changes the first byte.
    const BYTE rec[] = {0x01, 0xB3, 0xC7, 0x64, 0x29, 0xE2, 0x5C, 1, 2, 3, 4};
    EXPECT_EQ(tda::Raw32WriteBytes(rec, rec + 3, 1),
              (std::vector<BYTE>{0x81, 0xB3, 0xC7, 0x64, 0x29, 0xE2, 0x5C}));
    EXPECT_EQ(tda::Raw32WriteBytes(rec, rec + 3, 2)[0], 0xE1);
}

TEST(TdaFrame, FixedPointConvertsBothWaysAndSaturates) {
    struct Case {
        double real;
        DWORD word;
    };
    // The word is the value times 2^23 in two's complement: 0.5 gives 0x400000 and -0.5 gives
    // 0xC00000. 1.5 does not fit and stops at the largest word.
    for (Case c : {Case{0.5, 0x400000}, Case{-1.0, 0x800000}, Case{1.5, 0x7FFFFF},
                   Case{-0.5, 0xC00000}, Case{0.0, 0}})
        EXPECT_EQ(tda::RealToFixed(c.real), c.word) << c.real;
    EXPECT_DOUBLE_EQ(tda::FixedToReal(0x400000), 0.5);
    EXPECT_DOUBLE_EQ(tda::FixedToReal(0x800000), -1.0);
    EXPECT_DOUBLE_EQ(tda::FixedToReal(0xC00000), -0.5);
}

TEST_F(TunerTest, TuningPutsTheGoldenFrameOnTheBus) {
    OpenAndInit();
    SetFm();
    Tunerlink_SetFreq(8930);
    auto t = m_chip->transfers();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].address, 0x61);
    EXPECT_EQ(t[0].write, FrameBytes(8, {89300}));
    EXPECT_EQ(t[1].write, (std::vector<BYTE>{0x31, 0x90, 0x0A}));  // echo read
    EXPECT_EQ(t[1].read_len, 3u);
}

TEST_F(TunerTest, SeekDownSendsTheNegatedStepInKilohertz) {
    OpenAndInit();
    SetFm();
    // An up value of 0 means down, and a step of 10 is 100 kHz, so the chip gets 2^24 - 100 =
    // 0xFFFF9C.
    const DWORD up = 0, step = 10;
    ASSERT_EQ(Tunerlink_SeekStart(up, step), 1);
    auto c = m_chip->commands();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].number, 21u);
    EXPECT_EQ(c[0].params, (std::vector<uint32_t>{0xFFFF9C}));  // -100 kHz
    EXPECT_EQ(m_chip->transfers()[0].write, FrameBytes(21, {0xFFFF9C}));
}
