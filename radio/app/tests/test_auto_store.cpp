// The auto-store ranking of the presets of the current band.
#include <gtest/gtest.h>

#include <vector>

#include "FakeTunerlink.h"
#include "FreqMem.h"

namespace {

struct Station {
    DWORD freq;
    BYTE level;
    WORD pi;
};

// Each test starts with the current band's presets cleared, so they hold only what it inserts.
// Presets and Levels read the six slots in order, empty ones as 0.
class AutoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_tunerlink::reset();
        mem.SetRegion(0, 1);
        mem.SetDefault();
        mem.ClearBandPresets();
    }
    void Insert(const std::vector<Station>& stations, BOOL afOn) {
        for (const Station& s : stations) mem.AutoStoreInsert(s.freq, s.level, s.pi, afOn);
    }
    std::vector<DWORD> Presets() const {
        std::vector<DWORD> out;
        for (DWORD p = 0; p < 6; ++p) out.push_back(mem.GetPreset(p));
        return out;
    }
    std::vector<int> Levels() const {
        std::vector<int> out;
        for (DWORD p = 0; p < 6; ++p) out.push_back(mem.GetPresetLevel(p));
        return out;
    }
    CFreqMem mem;
};

TEST_F(AutoStoreTest, StationsFillEmptyPresetsInOrderAndResetTheirNetworks) {
    // Drops whatever SetUp caused to be logged, so the list below holds only the resets made by
    // the insertions.
    fake_tunerlink::reset();
    Insert({{8800, 20, 0}, {9100, 50, 0}}, FALSE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{8800, 9100, 0, 0, 0, 0}));
    EXPECT_EQ(mem.GetPresetCount(), 2u);
    EXPECT_EQ(fake_tunerlink::calls_starting("ResetPresetNetwork"),
              (std::vector<std::string>{"ResetPresetNetwork(0)", "ResetPresetNetwork(1)"}));
}

TEST_F(AutoStoreTest, FullBandReplacesTheFirstWeakestWithAStrongerStation) {
    Insert(
        {{8800, 40, 0}, {9000, 30, 0}, {9200, 30, 0}, {9400, 50, 0}, {9600, 60, 0}, {9800, 70, 0}},
        FALSE);
    // 9000 and 9200 share the lowest level, 30. The new 35 beats it, so 9000, the first of them,
    // goes, the later presets move up and 10000 takes the last slot.
    mem.AutoStoreInsert(10000, 35, 0, FALSE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{8800, 9200, 9400, 9600, 9800, 10000}));
    EXPECT_EQ(Levels(), (std::vector<int>{40, 30, 50, 60, 70, 35}));
    EXPECT_EQ(mem.GetPresetCount(), 6u);

    mem.AutoStoreInsert(10200, 30, 0, FALSE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{8800, 9200, 9400, 9600, 9800, 10000}))
        << "a station no stronger than the weakest is dropped";
}

TEST_F(AutoStoreTest, SameProgrammeWithAfKeepsOnlyTheStrongerAtTheEnd) {
    Insert({{8800, 40, 0xD311}, {9000, 30, 0xD322}, {9200, 50, 0xD333}}, TRUE);
    // With AF on, the shared PI 0xD311 makes 9900 compete with 8800 alone; at 40 against 40 the
    // stored one stays.
    mem.AutoStoreInsert(9900, 40, 0xD311, TRUE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{8800, 9000, 9200, 0, 0, 0})) << "same level";

    // Now 45 beats 40: 8800 is removed, the others move up and 9900 lands in slot 2, behind them.
    mem.AutoStoreInsert(9900, 45, 0xD311, TRUE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{9000, 9200, 9900, 0, 0, 0}));
    EXPECT_EQ(mem.GetPresetPi(2), 0xD311);
    EXPECT_EQ(Levels(), (std::vector<int>{30, 50, 45, 0, 0, 0}));
}

// Each call lacks one condition for treating stations as the same programme: AF is off in the
// first, the PI is zero in the second.
TEST_F(AutoStoreTest, SameProgrammeWithoutAfOrWithoutPiIsStoredAgain) {
    Insert({{8800, 40, 0xD311}, {9900, 45, 0xD311}}, FALSE);
    Insert({{9000, 40, 0}, {9100, 45, 0}}, TRUE);
    EXPECT_EQ(Presets(), (std::vector<DWORD>{8800, 9900, 9000, 9100, 0, 0}));
}

}  // namespace
