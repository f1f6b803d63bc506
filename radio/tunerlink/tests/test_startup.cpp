// Start-up against the simulated chip: reset pulse, boot code, command order, busy limits,
// EEPROM parameters, the two message boxes and the band set-up per chip band and region.
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "BoardGpioSim.h"
#include "TunerFixture.h"
#include "Tunerlink.h"
#include "ce/msgbox.h"
#include "ce/storage.h"
#include "ce/ui_control.h"

using namespace tltest;

namespace {
using Cmds = std::vector<uint32_t>;

bool IsFm(DWORD band) {
    return band < 2;
}

// The first parameter of each accepted command numbered `number`.
std::vector<std::vector<uint32_t>> ParamsOf(const unit::tuner::Tda7705Sim& chip, uint32_t number) {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& c : chip.commands())
        if (c.accepted && c.number == number) out.push_back(c.params);
    return out;
}
// The message box open in front, once one is (bounded: null after 10 s).
std::optional<ce::ui::control::BoxEntry> WaitForOpenBox() {
    for (int i = 0; i < 20000; ++i) {
        auto boxes = ce::ui::control::boxes();
        if (!boxes.empty() && boxes.back().open) return boxes.back();
        usleep(500);
    }
    return std::nullopt;
}
}  // namespace

// The chip refuses the alignment: the start-up asks the user and, answered, stops there.
TEST_F(TunerTest, AFailedAlignmentAsksItsBoxAndTheStartUpEndsAfterTheAnswer) {
    m_chip->refuse_command(12);
    std::optional<ce::ui::control::BoxEntry> box;
    std::thread answerer([&] {
        box = WaitForOpenBox();
        if (box) ce::ui::control::answer_box(IDOK);
    });
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    EXPECT_EQ(Tunerlink_Init(), 0);
    answerer.join();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, u"Radio Error StartAlignement !!");
    EXPECT_EQ(box->caption, u"Radio");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_OK));
    EXPECT_FALSE(ce::ui::control::boxes().back().open);
    // Only the DSP mode went through: no front-end parameters, image rejection or RDS after.
    EXPECT_EQ(m_chip->command_numbers(), (Cmds{4}));
}

// Customer 30 with an answering EEPROM: a warning box on a thread of its own, while the
// start-up goes on; the radio works before and after the answer.
TEST_F(TunerTest, CustomerThirtyWarnsOfTheTunerInABoxThatDoesNotHoldTheStartUp) {
    OpenAndInit(0, 0, 30);
    auto box = WaitForOpenBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, u"Tev향을 위해 OIRT/LW 대응된 Tuner가 아닙니다.");
    EXPECT_EQ(box->caption, u"주의!");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_TOPMOST));
    SetFm(8930);  // the box is still open
    EXPECT_TRUE(ce::ui::control::answer_box(IDOK));
    for (int i = 0; i < 20000 && ce::ui::control::boxes().back().open; ++i) usleep(500);
    EXPECT_FALSE(ce::ui::control::boxes().back().open);
    EXPECT_EQ(ce::ui::control::boxes().size(), 1u);
    EXPECT_EQ(Tunerlink_SetFreq(9010), 1);
    EXPECT_EQ(m_chip->tuned_khz(), 90100u);
}

TEST_F(TunerTest, OnlyCustomerThirtyWithAnAnsweringEepromGetsTheWarning) {
    m_chip->set_eeprom_absent(true);
    OpenAndInit(0, 0, 30);
    TunerlinkClose();
    m_chip->set_eeprom_absent(false);
    OpenAndInit(0, 0, 8);
    usleep(50000);  // a box would be asked by now
    EXPECT_TRUE(ce::ui::control::boxes().empty());
}

TEST_F(TunerTest, StartUpResetsBootsAndRunsTheStepsInOrder) {
    TunerlinkOpen(0, 1, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);

    // Reset pulse on port 2: guard pin out, reset low, guard low, reset high, guard in.
    std::vector<std::pair<int, uint32_t>> pulse;
    for (const auto& e : m_rig.gpio->events())
        if (e.port == 2) pulse.push_back({int(e.op), e.mask | (e.value << 31)});
    using Op = unit::dev::GpioEvent::Op;
    EXPECT_EQ(pulse,
              (std::vector<std::pair<int, uint32_t>>{{int(Op::kMode), 0x10000000u | 1u << 31},
                                                     {int(Op::kSet), 0x00000001u},
                                                     {int(Op::kSet), 0x10000000u},
                                                     {int(Op::kSet), 0x00000001u | 1u << 31},
                                                     {int(Op::kMode), 0x10000000u}}));
    EXPECT_EQ(m_chip->resets(), 1);

    EXPECT_EQ(m_chip->boot_words(), 1944u);
    // DSP mode 1, alignment, busy polls, three front-end writes, IR, busy polls, DSP mode 0,
    // then the RDS interrupt and its read-back.
    EXPECT_EQ(FoldedCommands(), (Cmds{4, 12, 17, 9, 9, 9, 25, 17, 4, 3, 0}));
    auto dsp = ParamsOf(*m_chip, 4);
    ASSERT_EQ(dsp.size(), 2u);
    EXPECT_EQ(dsp[0], (std::vector<uint32_t>{0x01A006, 1}));
    EXPECT_EQ(dsp[1], (std::vector<uint32_t>{0x01A006, 0}));
    EXPECT_EQ(ParamsOf(*m_chip, 25)[0], (std::vector<uint32_t>{3}));  // start-up IR mode
    EXPECT_EQ(ParamsOf(*m_chip, 3)[0], (std::vector<uint32_t>{0x014003, 0xC0, 0xC040}));
    EXPECT_EQ(ParamsOf(*m_chip, 9)[0],
              (std::vector<uint32_t>{0, 0x030200, 0x033020, 0xF83FD9, 0xB0E616, 0x167604, 0x8E1000,
                                     0x180EFB}));
}

TEST_F(TunerTest, AlignmentCarriesOneInRegionFive) {
    TunerlinkOpen(5, 0, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);
    EXPECT_EQ(ParamsOf(*m_chip, 12).at(0), (std::vector<uint32_t>{1}));
}

struct BusyCase {
    int polls;
    int result;
};
class BusyLimit : public TunerTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyLimit, AlignmentWaitsAtMostTwoHundredPolls) {
    m_chip->set_busy_polls(GetParam().polls);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    EXPECT_EQ(Tunerlink_Init(), GetParam().result);
    auto cmds = m_chip->command_numbers();
    size_t polls = std::count(cmds.begin(), cmds.end(), 17u);
    // Both busy periods (alignment and IR) when it passes; 200 polls when alignment fails.
    EXPECT_EQ(polls, GetParam().result ? 2u * (GetParam().polls + 1) : 200u);
}
INSTANTIATE_TEST_SUITE_P(Polls, BusyLimit,
                         ::testing::Values(BusyCase{0, 1}, BusyCase{199, 1}, BusyCase{200, 0}));

TEST_F(TunerTest, BuiltInImageLoadsBothTablesAndTheFmThresholds) {
    m_chip->set_eeprom_absent(true);  // the image is the library's own either way
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);
    const auto& fm = Tuner().FmThresholds();
    EXPECT_EQ((std::vector<DWORD>{fm.FS, fm.AC, fm.DE, fm.MP, fm.QU}),
              (std::vector<DWORD>{0xB8, 0x30, 0x06, 0x7F, 0x00}));
    EXPECT_TRUE(Tuner().HasBackEndTables());
    EXPECT_EQ(Tuner().AmFrontEnd()[0], 0x26039Eu);  // the image's, not the default
}

TEST_F(TunerTest, MissingImageFallsBackToDefaultsAndBandSetUpSurvivesWithoutTables) {
    DeleteFileW(TDA_EEPROM_IMAGE_PATH);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);
    EXPECT_FALSE(Tuner().HasBackEndTables());
    EXPECT_EQ(Tuner().AmFrontEnd()[0], 0x260F9Eu);
    const DWORD band = 1, min = 8750, max = 10800, freq = 8930;
    EXPECT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);  // step 22 fails, not fatally
    EXPECT_EQ(m_chip->tuned_khz(), 89300u);
}

TEST_F(TunerTest, ShortBackEndTableKeepsThresholdsInsteadOfReadingBeforeIt) {
    auto image = ReadDataFile("TDA7705_EEPROM.BIN");
    image[17] = 3;  // FM back-end table of three records
    unsigned sum = 0;
    for (int i = 0; i < 21; ++i) sum += image[81 + i];
    image[18] = BYTE(sum - 1);
    WriteCeFile(TDA_EEPROM_IMAGE_PATH, image);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);
    EXPECT_EQ(Tuner().FmThresholds().FS, 0u);
    EXPECT_TRUE(Tuner().HasBackEndTables());
}

TEST_F(TunerTest, DamagedBootCodeFailsStartUpWithoutSendingAnyOfIt) {
    auto boot = ReadDataFile("TDA7705_BOOT.BIN");
    boot.pop_back();  // no end byte
    WriteCeFile(TDA_BOOTCODE_PATH, boot);
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    EXPECT_EQ(Tunerlink_Init(), 0);
    EXPECT_EQ(m_chip->boot_words(), 0u);
    EXPECT_TRUE(m_chip->command_numbers().empty());
}

struct BandCase {
    DWORD chipBand;
    DWORD region;
    DWORD min, max, freq;
    DWORD dspMode;
    std::vector<uint32_t> afParams;
    DWORD irMode;
    uint32_t tuneKhz;
    size_t patches;
    uint32_t thresholdWord1;
};

class SetBandCase : public TunerTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(SetBandCase, SendsTheBandsModesLimitsTablesAndPatches) {
    const BandCase& c = GetParam();
    OpenAndInit(c.region);
    DWORD band = c.chipBand;
    ASSERT_EQ(Tuner().SetBand(&band, c.min, c.max, c.freq), 1);
    EXPECT_EQ(ParamsOf(*m_chip, 4).at(0), (std::vector<uint32_t>{0x01A006, c.dspMode}));
    EXPECT_EQ(ParamsOf(*m_chip, 10).at(0), c.afParams);
    EXPECT_EQ(ParamsOf(*m_chip, 25).at(0), (std::vector<uint32_t>{c.irMode}));
    EXPECT_EQ(ParamsOf(*m_chip, 8).at(0), (std::vector<uint32_t>{c.tuneKhz}));
    EXPECT_EQ(ParamsOf(*m_chip, 20).at(0).at(1), c.thresholdWord1);
    // Back-end records go out as one-word raw writes; patches as one-word memory writes.
    size_t records = m_chip->raw_writes().size();
    EXPECT_EQ(records, IsFm(c.chipBand) ? 140u : 19u);
    EXPECT_EQ(m_chip->word_writes().size(), c.patches);
    if (IsFm(c.chipBand)) {
        auto y = ParamsOf(*m_chip, 5);
        ASSERT_FALSE(y.empty());
        EXPECT_EQ(y[0][0], 0x01B0A1u);
        EXPECT_EQ(y[0][1], (c.region == 0 || c.region == 7) ? 0x28BA00u : 0x1C9F00u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bands, SetBandCase,
    ::testing::Values(
        BandCase{0, 0, 8750, 10800, 8930, 1, {1, 87500, 108000}, 2, 89300, 0, 0xB00000},
        BandCase{0, 4, 8750, 10800, 8930, 1, {1, 87500, 108000}, 2, 89300, 0, 0xB00000},
        BandCase{1, 0, 6580, 7400, 6600, 1, {1, 65800, 74000}, 2, 66000, 0, 0xB00000},
        BandCase{2, 0, 531, 1602, 999, 2, {2, 531, 1602}, 1, 999, 26, 0xB20000},
        BandCase{2, 1, 530, 1710, 1000, 2, {3, 530, 1710}, 1, 1000, 26, 0xB20000},
        BandCase{2, 5, 522, 1629, 594, 2, {2, 522, 1629}, 1, 594, 26, 0xB20000},
        BandCase{3, 1, 153, 279, 153, 2, {3, 153, 279}, 1, 153, 26, 0xBA0000},
        BandCase{4, 7, 531, 1602, 531, 2, {3, 531, 1602}, 1, 531, 26, 0xB20000}));

TEST_F(TunerTest, ChipBandSevenIsRefusedAtThePatchStep) {
    OpenAndInit();
    DWORD band = 7;
    EXPECT_EQ(Tuner().SetBand(&band, 8750, 10800, 8750), 0);
    EXPECT_EQ(m_chip->command_numbers(), (std::vector<uint32_t>{4}));  // DSP mode only
}

struct RadioBand {
    DWORD radioBand;
    DWORD chipBand;
};
class RadioBandMap : public TunerTest, public ::testing::WithParamInterface<RadioBand> {};

TEST_P(RadioBandMap, MapsTheRadiosBandToTheChipBand) {
    OpenAndInit();
    const DWORD band = GetParam().radioBand, min = 100, max = 2000, freq = 1000;
    Tunerlink_SetBand(band, min, max, freq);
    EXPECT_EQ(Tuner().ChipBand(), GetParam().chipBand);
}
INSTANTIATE_TEST_SUITE_P(Map, RadioBandMap,
                         ::testing::Values(RadioBand{0, 2}, RadioBand{1, 0}, RadioBand{3, 0},
                                           RadioBand{4, 1}, RadioBand{5, 3}, RadioBand{7, 0}));
