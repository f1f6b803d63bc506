// The mailbox exchange: parameter limit, echo retries, short replies, the failure breaker
// and the silent alternative bus.
#include "TunerFixture.h"
#include "Tunerlink.h"
#include "ce/devices.h"

using namespace tltest;

// The tests send commands and raw writes through the tuner object while the simulated chip gives
// wrong echoes, fails transfers or is absent. They check the results and how many transfers
// reached the chip. Failures in a row are counted across calls: one success sets the count back to
// 0, and at 51 all further I/O stops, including that of the exports.
TEST_F(TunerTest, NineParametersAreRefusedWithoutIo) {
    OpenAndInit();
    const DWORD params[9] = {};
    EXPECT_EQ(Tuner().Command_Write(9, params, nullptr), 0);
    EXPECT_EQ(m_chip->transfer_count(), 0u);
}

// Each wrong echo costs one more mailbox write: two wrong echoes succeed on the third frame, while
// three give up there without a fourth.
struct EchoCase {
    int wrongEchoes;
    int result;
    size_t frames;  // mailbox writes seen by the chip
};
class EchoRetry : public TunerTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EchoRetry, RetriesAWrongEchoUpToThreeTries) {
    OpenAndInit();
    m_chip->wrong_echo_next(GetParam().wrongEchoes);
    EXPECT_EQ(Tuner().Command(11, {1}), GetParam().result);
    EXPECT_EQ(m_chip->commands().size(), GetParam().frames);
}
INSTANTIATE_TEST_SUITE_P(Echoes, EchoRetry,
                         ::testing::Values(EchoCase{0, 1, 1}, EchoCase{2, 1, 3},
                                           EchoCase{3, 0, 3}));

TEST_F(TunerTest, ReplyShorterThanAskedIsAFailure) {
    OpenAndInit();
    // The second word must keep its fill, because the reply has nothing for it.
    DWORD out[2] = {0xAAAAAA, 0xBBBBBB};
    EXPECT_EQ(Tuner().Tda_command_Read(17, {}, out, 2), 0);  // busy status has one word
    EXPECT_EQ(out[1], 0xBBBBBBu);
    EXPECT_EQ(Tuner().Tda_command_Read(17, {}, out, 1), 1);
}

TEST_F(TunerTest, FiftyOneFailuresInARowStopAllIo) {
    OpenAndInit();
    // Exactly 51 transfers fail, so the chip would answer the next one; that none goes out
    // afterwards is the library's own stop.
    m_chip->fail_next_transfers(51);
    for (int i = 0; i < 51; ++i)
        Tuner().WriteTuner(reinterpret_cast<const BYTE*>("\x91\0\0\0\0\0"), 6);
    EXPECT_EQ(Tuner().FailCount(), 51u);
    size_t before = m_chip->transfer_count();
    EXPECT_EQ(Tuner().Command(11, {1}), 0);
    EXPECT_EQ(Tunerlink_SetFreq(8930), 0);
    EXPECT_EQ(m_chip->transfer_count(), before);
}

TEST_F(TunerTest, OneSuccessBeforeTheLimitResetsTheCount) {
    OpenAndInit();
    const BYTE word[] = {0x91, 0xB0, 0x00, 0, 0, 0};
    // Fifty is one short of the limit, so the next write still goes out, succeeds and clears the
    // count.
    m_chip->fail_next_transfers(50);
    for (int i = 0; i < 50; ++i) Tuner().WriteTuner(word, sizeof word);
    EXPECT_EQ(Tuner().WriteTuner(word, sizeof word), 1);
    EXPECT_EQ(Tuner().FailCount(), 0u);
    // A second run of fifty shows that counting began again from 0; a total of 100 would have
    // blocked the command below.
    m_chip->fail_next_transfers(50);
    for (int i = 0; i < 50; ++i) Tuner().WriteTuner(word, sizeof word);
    EXPECT_EQ(Tuner().Command(11, {1}), 1);
}

TEST_F(TunerTest, AbsentChipFailsStartUpAndTripsTheBreaker) {
    m_chip->set_absent(true);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    EXPECT_EQ(Tunerlink_Init(), 0);  // the first boot record fails
    // Every command on an absent chip fails at least one transfer, so sixty are enough to pass the
    // limit.
    for (int i = 0; i < 60; ++i) Tuner().Command(11, {1});
    size_t before = m_chip->transfer_count();
    Tuner().Command(11, {1});
    EXPECT_EQ(m_chip->transfer_count(), before);
}

TEST_F(TunerTest, AlternativeBusMakesEveryCommandSucceedWithoutIo) {
    // The alternative bus leads to the same simulated chip, so any transfer made on it would show
    // in the count.
    ce::devices::bind(u"I2G1:", u"sim:tda7705");
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, TUNER_DEVICE_ID_ALT);
    m_chip->clear_log();
    EXPECT_EQ(Tunerlink_Init(), 1);
    const DWORD band = 1, min = 8750, max = 10800, freq = 9000;
    EXPECT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);
    EXPECT_EQ(m_chip->transfer_count(), 0u);
}
