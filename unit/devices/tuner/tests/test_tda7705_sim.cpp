// The simulated chip on its own: the mailbox check and the fault knobs.
#include <gtest/gtest.h>

#include "Tda7705Sim.h"

using unit::tuner::Tda7705Sim;

namespace {
// Each word goes out as its low 24 bits, high byte first, so 0x011002 becomes 01 10 02; anything
// above bit 23 is dropped.
std::vector<uint8_t> Frame(std::vector<uint32_t> words) {
    std::vector<uint8_t> b = {0xF1, 0x90, 0x00};
    for (uint32_t w : words) b.insert(b.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    return b;
}
// Packs the three reply bytes into 24 bits; callers shift right by 12 to compare the upper half.
uint32_t ReplyHeader(Tda7705Sim& chip) {
    const uint8_t hdr[] = {0x31, 0x90, 0x0A};
    uint8_t r[3] = {};
    EXPECT_TRUE(chip.transfer(Tda7705Sim::kTunerAddress, hdr, r));
    return uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
}
}  // namespace

TEST(Tda7705Sim, GoodFrameIsEchoedAndABadChecksumIsNot) {
    Tda7705Sim chip;
    // The last word is the sum of those before it: 0x011002 + 1 = 0x011003.
    ASSERT_TRUE(chip.transfer(0x61, Frame({0x011002, 1, 0x011003}), {}));
    // 0x011002 >> 12 is 0x11, which is 17.
    EXPECT_EQ(ReplyHeader(chip) >> 12, 17u);
    // One above the sum: the transfer itself still succeeds, and the refusal shows only in the
    // reply and the command record.
    ASSERT_TRUE(chip.transfer(0x61, Frame({0x011002, 1, 0x011004}), {}));
    EXPECT_NE(ReplyHeader(chip) >> 12, 17u);
    EXPECT_FALSE(chip.commands().back().accepted);
}

TEST(Tda7705Sim, FaultKnobsFailTransfersAndTheEeprom) {
    Tda7705Sim chip;
    chip.fail_next_transfers(2);
    uint8_t r[3];
    const uint8_t hdr[] = {0x31, 0x90, 0x0A};
    EXPECT_FALSE(chip.transfer(0x61, hdr, r));
    EXPECT_FALSE(chip.transfer(0x61, hdr, r));
    EXPECT_TRUE(chip.transfer(0x61, hdr, r));
    chip.set_eeprom({1, 2, 3});
    const uint8_t addr[] = {1};
    EXPECT_TRUE(chip.transfer(0x50, addr, {}));
    // With nothing written, the read starts at the address sent just before: offset 1 holds 2.
    EXPECT_TRUE(chip.transfer(0x50, {}, r));
    EXPECT_EQ(r[0], 2);
    chip.set_eeprom_absent(true);
    EXPECT_FALSE(chip.transfer(0x50, {}, r));
    chip.set_absent(true);
    EXPECT_FALSE(chip.transfer(0x61, hdr, r));
}

TEST(Tda7705Sim, ResetLineHoldsTheChipAndItsRisingEdgeRestartsIt) {
    Tda7705Sim chip;
    chip.set_reset_pin(false);
    uint8_t r[3];
    const uint8_t hdr[] = {0x31, 0x90, 0x0A};
    EXPECT_FALSE(chip.transfer(0x61, hdr, r));
    chip.set_reset_pin(true);
    EXPECT_TRUE(chip.transfer(0x61, hdr, r));
    EXPECT_EQ(chip.resets(), 1);
}
