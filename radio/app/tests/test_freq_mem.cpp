// The frequency memory: region tables, defaults, and Radio.DB on disk.
#include <gtest/gtest.h>

#include <vector>

#include "FakeTunerlink.h"
#include "FreqMem.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/testing.h"

namespace {

// Checks CFreqMem through its public calls and through the bytes it leaves at RADIO_DB_PATH. The
// byte helpers build and damage the 200-byte image by hand, so the disk layout is tested against
// literal offsets and not only against the program's own encoder. Limits and defaults are compared
// with one table of regions, Load is fed damaged files and files of other regions, and the network
// handling is read from the call record of the fake tuner link. That record is shared, so it is
// cleared before each test and again just before a step whose calls are compared. SetRegion comes
// before SetDefault or Load, since limits and defaults depend on the region.
std::vector<uint8_t> ReadDb() {
    auto bytes = ce::storage::load_file(RADIO_DB_PATH, 4096);
    return bytes ? *bytes : std::vector<uint8_t>{};
}

// The result of CreateDirectoryW is ignored because the folder may already exist. A failed ASSERT
// in this void helper leaves only the helper, so the calling test would run on with the old file.
void WriteDb(const std::vector<uint8_t>& bytes) {
    CreateDirectoryW(u"\\NAND Flash", nullptr);
    ASSERT_TRUE(ce::storage::save_file_atomic(RADIO_DB_PATH, bytes));
}

// Writes the value low byte first: 8750 is 0x222E and is stored as 2E 22 00 00. There is no bounds
// check, so off + 3 must lie inside the vector.
void Put(std::vector<uint8_t>& b, size_t off, DWORD v) {
    for (int k = 0; k < 4; ++k) b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Makes the XOR of the image 0 again after an edit.
void Reseal(std::vector<uint8_t>& b) {
    // The old check byte has to be cleared first, or it would enter the sum. x is then the XOR of
    // all the other bytes, and storing it here makes the whole image XOR to x ^ x = 0.
    b[196] = 0;
    uint8_t x = 0;
    for (uint8_t v : b) x ^= v;
    b[196] = x;
}

class FreqMemTest : public ::testing::Test {
protected:
    // The fixture object, and mem with it, is new for each test, but the fake's state is global
    // and would carry over calls and names from the test before.
    void SetUp() override { fake_tunerlink::reset(); }
    CFreqMem mem;
};

// One region with the limits and the six default presets expected of it. AM values are in kHz and
// FM values in units of 10 kHz, so 8750 means 87.50 MHz and an FM step of 5 means 50 kHz.
struct RegionCase {
    DWORD region;
    DWORD fmMin, fmMax, fmStep, amMin, amMax, amStep;
    std::array<DWORD, 6> am;
    std::array<DWORD, 6> fm;
};

// In this row and those below the sixth preset repeats the first, so a default band always holds
// two equal presets and a search has to settle which one wins.
const std::array<DWORD, 6> kAmEu = {531, 603, 999, 1404, 1602, 531};
const std::array<DWORD, 6> kAmKr = {531, 603, 900, 1233, 1602, 531};
const std::array<DWORD, 6> kAmUs = {530, 600, 1000, 1400, 1620, 530};
const std::array<DWORD, 6> kFm = {8750, 9010, 9810, 10610, 10790, 8750};
const std::array<DWORD, 6> kFmJp = {7600, 8000, 8300, 8800, 9000, 7600};
const std::array<DWORD, 6> kOirt = {6581, 6644, 6722, 6830, 6926, 6581};
const std::array<DWORD, 6> kLw = {144, 153, 171, 198, 261, 144};

// Regions 0 and 7 expect the same values; they are separate rows so that both numbers are proved
// to have a table entry.
const RegionCase kRegions[] = {
    {0, 8750, 10800, 5, 522, 1620, 9, kAmEu, kFm},
    {1, 8750, 10800, 10, 530, 1620, 10, kAmUs, kFm},
    {2, 8750, 10790, 10, 530, 1620, 10, kAmUs, kFm},
    {3, 8750, 10790, 20, 530, 1710, 10, kAmUs, kFm},
    {4, 8750, 10800, 10, 531, 1602, 9, kAmKr, kFm},
    {5, 7600, 9000, 10, 522, 1629, 9, kAmEu, kFmJp},
    {6, 8750, 10800, 10, 520, 1620, 5, kAmUs, kFm},
    {7, 8750, 10800, 5, 522, 1620, 9, kAmEu, kFm},
};

TEST_F(FreqMemTest, RegionSetsLimitsAndStepsOfEveryBand) {
    for (const RegionCase& c : kRegions) {
        SCOPED_TRACE(c.region);
        // A new object for each row, so that limits left by the previous region cannot hide a
        // value that SetRegion failed to set.
        CFreqMem m;
        m.SetRegion(c.region, 0);
        EXPECT_EQ(m.GetBandMin(BAND_AM), c.amMin);
        EXPECT_EQ(m.GetBandMax(BAND_AM), c.amMax);
        EXPECT_EQ(m.GetBandStep(BAND_AM), c.amStep);
        for (DWORD b : {BAND_FM1, BAND_FM2, BAND_FM3}) {
            EXPECT_EQ(m.GetBandMin(b), c.fmMin);
            EXPECT_EQ(m.GetBandMax(b), c.fmMax);
            EXPECT_EQ(m.GetBandStep(b), c.fmStep);
        }
        // OIRT and LW are compared with constants inside the loop because their limits must not
        // change with the region.
        EXPECT_EQ(m.GetBandMin(BAND_OIRT), 6581u);
        EXPECT_EQ(m.GetBandMax(BAND_OIRT), 7400u);
        EXPECT_EQ(m.GetBandStep(BAND_OIRT), 3u);
        EXPECT_EQ(m.GetBandMin(BAND_LW), 144u);
        EXPECT_EQ(m.GetBandMax(BAND_LW), 288u);
        EXPECT_EQ(m.GetBandStep(BAND_LW), 9u);
    }
}

TEST_F(FreqMemTest, DefaultFileIsByteExactForEveryRegion) {
    for (const RegionCase& c : kRegions) {
        SCOPED_TRACE(c.region);
        CFreqMem m;
        m.SetRegion(c.region, 0);
        // SetDefault also chooses the current band: it ends on FM1 at the first preset, with the
        // current limits taken from that band.
        ASSERT_EQ(m.SetDefault(), 1);
        EXPECT_EQ(m.GetBand(), BAND_FM1);
        EXPECT_EQ(m.GetFreq(), c.fm[0]);
        EXPECT_EQ(m.GetCurMin(), c.fmMin);
        EXPECT_EQ(m.GetCurStep(), c.fmStep);
        ASSERT_EQ(m.Save(), 1);

        // The rows stand in the order of the band numbers: AM 0, FM1 to FM3 1 to 3, OIRT 4, LW 5.
        // The three FM bands share one set of defaults.
        const std::array<DWORD, 6>* rows[6] = {&c.am, &c.fm, &c.fm, &c.fm, &kOirt, &kLw};
        // The layout is 4 bytes for the current band, 24 for six preset indices, 24 for six band
        // frequencies and 144 for 36 presets, which ends at 196. The check byte follows there, and
        // bytes 197 to 199 stay 0.
        std::vector<uint8_t> want(200, 0);
        Put(want, 0, BAND_FM1);
        for (int b = 0; b < 6; ++b) {
            Put(want, 4 + 4 * b, 1);  // every default band stands on its first preset
            Put(want, 28 + 4 * b, (*rows[b])[0]);
            // Presets are stored band by band. FM1 is band 1, so its first preset lies at 52 + 4 *
            // 6 = 76.
            for (int p = 0; p < 6; ++p) Put(want, 52 + 4 * (b * 6 + p), (*rows[b])[p]);
        }
        Reseal(want);
        EXPECT_EQ(ReadDb(), want);
    }
}

TEST_F(FreqMemTest, SaveThenLoadGivesBackTheMemory) {
    mem.SetRegion(0, 0);
    mem.SetDefault();
    // Two bands are changed, so that the file must carry the frequency of a band that is not the
    // current one as well as that of the current one.
    mem.SetBand(BAND_OIRT);
    mem.SetFreq(6722);
    mem.StorePreset(3);
    mem.SetBand(BAND_AM);
    mem.SetFreq(999);
    ASSERT_EQ(mem.Save(), 1);
    const T_RADIO_DB saved = mem.GetImage();

    CFreqMem loaded;
    loaded.SetRegion(0, 0);
    ASSERT_EQ(loaded.Load(), 1);
    // Comparing the encoded bytes covers all fields of the file in one step and gives a readable
    // difference on failure.
    EXPECT_EQ(EncodeRadioDb(loaded.GetImage()), EncodeRadioDb(saved));
    EXPECT_EQ(loaded.GetBand(), BAND_AM);
    EXPECT_EQ(loaded.GetFreq(), 999u);
    EXPECT_EQ(loaded.GetBandFreq(BAND_OIRT), 6722u);
    // The limit is not in the file. It shows that Load also brings the current limits in line with
    // the loaded band, AM of region 0.
    EXPECT_EQ(loaded.GetCurMax(), 1620u);
}

// Edits of a valid region-0 file, each of which the load must refuse.
struct BadFile {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(std::vector<uint8_t>&);
};

// The first five edits break the size or the checksum. The appended 0 leaves the XOR unchanged, so
// only the size can give that file away. The other edits call Reseal, which leaves the range
// checks as the only reason to refuse them.
const BadFile kBadFiles[] = {
    {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
    {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
    {"a flipped bit", [](std::vector<uint8_t>& b) { b[60] ^= 0x10; }},
    {"a flipped check byte", [](std::vector<uint8_t>& b) { b[196] ^= 0xFF; }},
    {"FM2 band frequency 0",
     [](std::vector<uint8_t>& b) {
         Put(b, 28 + 4 * 2, 0);
         Reseal(b);
     }},
    {"FM1 preset above the band",
     [](std::vector<uint8_t>& b) {
         // Offset 76 is the first preset of FM1, and 10900 is above the region's 10800. A preset
         // of 0 would be accepted as empty.
         Put(b, 52 + 4 * 6, 10900);
         Reseal(b);
     }},
    {"LW band frequency below the band",
     [](std::vector<uint8_t>& b) {
         Put(b, 28 + 4 * 5, 143);
         Reseal(b);
     }},
    {"band 6",
     [](std::vector<uint8_t>& b) {
         Put(b, 0, 6);
         Reseal(b);
     }},
    {"preset index 7",
     [](std::vector<uint8_t>& b) {
         // A preset index runs from 1 to 6, with 0 for none, so 7 is the first value out of range.
         Put(b, 4 + 4 * 1, 7);
         Reseal(b);
     }},
};

TEST_F(FreqMemTest, LoadRefusesBadFilesAndKeepsTheMemory) {
    mem.SetRegion(0, 0);
    mem.SetDefault();
    mem.SetBand(BAND_LW);
    ASSERT_EQ(mem.Save(), 1);
    const std::vector<uint8_t> good = ReadDb();
    // The edits write at fixed offsets, so the test must stop here if the file is not full size.
    ASSERT_EQ(good.size(), 200u);

    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        std::vector<uint8_t> bytes = good;
        bad.edit(bytes);
        WriteDb(bytes);
        CFreqMem m;
        m.SetRegion(0, 0);
        // The defaults stand on FM1 while the file stands on LW, so a load that applied part of
        // the file before refusing it would show up in the band.
        m.SetDefault();
        const T_RADIO_DB before = m.GetImage();
        EXPECT_EQ(m.Load(), 0);
        EXPECT_EQ(EncodeRadioDb(m.GetImage()), EncodeRadioDb(before));
        EXPECT_EQ(m.GetBand(), BAND_FM1);
    }
}

// A file saved under one region and loaded under another: frequencies off the new region's
// channel raster refuse the file (the defaults of the new region follow), whatever lies
// within its limits; a file whose channels are all on the new raster is kept.
TEST_F(FreqMemTest, AFileFromAnotherRegionIsKeptOnlyWhenItsChannelsAreOnTheNewRaster) {
    struct Case {
        const char* what;
        DWORD saved, band, freq, loaded;
        int ok;
    };
    // Distance from the band minimum decides. 1010 - 531 = 479 is no multiple of 9, while 1233 -
    // 522 = 711 is 79 * 9. The second row is tuned to a valid LW 144 and still fails, because a
    // stored AM default such as 530 is off the raster: all bands count, not just the current one.
    // In the last row 8760 is 10 above 8750 where the step is 20, and it is kept, so FM there is
    // held to the 100 kHz grid and not to the tuning step.
    const Case cases[] = {
        {"AM 1010 from the USA in Korea's 9 kHz band", 1, BAND_AM, 1010, 4, 0},
        {"the USA's AM defaults in Europe's 9 kHz band", 1, BAND_LW, 144, 0, 0},
        {"FM 87.55 from Europe on Korea's 100 kHz raster", 0, BAND_FM2, 8755, 4, 0},
        {"FM 87.60 from Europe in Korea", 0, BAND_FM2, 8760, 4, 1},
        {"Korea's channels on Europe's raster", 4, BAND_AM, 1233, 0, 1},
        {"AM 1010 in the USA itself", 1, BAND_AM, 1010, 1, 1},
        {"an RDS alternative frequency on the 100 kHz grid in USA3", 1, BAND_FM1, 8760, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFreqMem saved;
        saved.SetRegion(c.saved, 0);
        saved.SetDefault();
        saved.SetBand(c.band);
        saved.SetFreq(c.freq);
        ASSERT_EQ(saved.Save(), 1);
        CFreqMem m;
        m.SetRegion(c.loaded, 0);
        EXPECT_EQ(m.Load(), c.ok);
        if (c.ok) {
            EXPECT_EQ(m.GetFreq(), c.freq);
        }
    }
}

TEST_F(FreqMemTest, LoadWithoutFileFailsAndAcceptsEmptyPresets) {
    mem.SetRegion(0, 0);
    EXPECT_EQ(mem.Load(), 0);

    mem.SetDefault();
    // 0 marks an empty preset and is valid in the file, unlike a band frequency of 0, which
    // kBadFiles expects to be refused.
    mem.SetPreset(2, 0);
    ASSERT_EQ(mem.Save(), 1);
    CFreqMem loaded;
    loaded.SetRegion(0, 0);
    EXPECT_EQ(loaded.Load(), 1);
    EXPECT_EQ(loaded.GetPreset(2), 0u);
}

TEST_F(FreqMemTest, SaveFailureLeavesMemoryAndOldFile) {
    mem.SetRegion(0, 0);
    mem.SetDefault();
    // A folder where the file should be: the save cannot replace it.
    CreateDirectoryW(u"\\NAND Flash", nullptr);
    ASSERT_TRUE(CreateDirectoryW(RADIO_DB_PATH, nullptr));
    const T_RADIO_DB before = mem.GetImage();
    EXPECT_EQ(mem.Save(), 0);
    EXPECT_EQ(EncodeRadioDb(mem.GetImage()), EncodeRadioDb(before));
}

// A field engineer reading the log tells a failed write from a short one.
TEST_F(FreqMemTest, AFailedAndAShortWriteOfTheTemporaryFileLogTheirOwnLines) {
    mem.SetRegion(0, 0);
    mem.SetDefault();
    CreateDirectoryW(u"\\NAND Flash", nullptr);
    // A limit of 0 bytes makes the write fail outright; 64 bytes lets the first part of the 200
    // through, which gives a short write.
    for (const auto& [limit, text] :
         {std::pair{0ul, "WriteFile Fail"}, std::pair{64ul, "Written File Size unmatched"}}) {
        SCOPED_TRACE(text);
        // The init capture is needed because limit is a structured binding, which C++17 does not
        // let a lambda capture directly.
        const std::string log = ce::testing::capture_stderr([&, limit = limit] {
            ce::testing::FileSizeLimit guard(limit);
            EXPECT_EQ(mem.Save(), 0);
        });
        const std::string line = std::string("CFreqMem::Save - ") + text + "! ";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line + "ec="), std::string::npos) << "a write carries no code: " << log;
    }
}

TEST_F(FreqMemTest, RegionWithoutTableLeavesAmAndFmEmpty) {
    for (DWORD region : {8u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(region);
        CFreqMem m;
        m.SetRegion(region, 1);
        ASSERT_EQ(m.SetDefault(), 1);
        EXPECT_EQ(m.GetFreq(), 0u);
        EXPECT_EQ(m.GetCurStep(), 0u);
        EXPECT_EQ(m.GetPresetIndex(), 0u) << "an empty preset is never the current one";
        // The frequency and all six presets are 0 here, yet equal zeros must not count as a match.
        EXPECT_EQ(m.MatchPreset(), 0u);
        for (DWORD p = 0; p < 6; ++p) EXPECT_EQ(m.GetPreset(p), 0u);
        m.SetBand(BAND_LW);
        EXPECT_EQ(m.GetFreq(), 144u);
        EXPECT_EQ(m.GetPresetIndex(), 1u);
        // Its own defaults carry zero band frequencies, so the file never loads.
        ASSERT_EQ(m.Save(), 1);
        EXPECT_EQ(m.Load(), 0);
    }
}

TEST_F(FreqMemTest, BandChangeSavesOldNetworksAndLoadsTheNewBandNetwork) {
    mem.SetRegion(0, 1);
    mem.SetDefault();
    mem.RecallPreset(2);  // FM1 preset 3
    // Drops the calls made by the recall, so that the list below holds those of the band change
    // alone.
    fake_tunerlink::reset();
    mem.SetBand(BAND_FM3);
    // The order matters: the networks are saved under the old band before they are released, and
    // only then is the new band's network loaded. The preset number is FM band * 6 + preset, here
    // 0 * 6 + 2.
    EXPECT_EQ(fake_tunerlink::state().calls,
              (std::vector<std::string>{"SaveBandNetwork(0)", "SavePresetNetwork(2)",
                                        "ReleaseNetwork()", "LoadBandNetwork(2)"}));
    EXPECT_EQ(mem.GetBandFreq(BAND_FM1), 9810u);

    fake_tunerlink::reset();
    mem.SetBand(BAND_AM);  // FM3 stands on its preset 1: network 2 * 6 + 0
    EXPECT_EQ(fake_tunerlink::state().calls,
              (std::vector<std::string>{"SaveBandNetwork(2)", "SavePresetNetwork(12)",
                                        "ReleaseNetwork()"}));
    fake_tunerlink::reset();
    // Band numbers end at 5. A higher one must leave both the band and the networks alone.
    mem.SetBand(6);
    EXPECT_TRUE(fake_tunerlink::state().calls.empty());
    EXPECT_EQ(mem.GetBand(), BAND_AM);
}

TEST_F(FreqMemTest, PresetsStoreRecallAndMatch) {
    mem.SetRegion(0, 1);
    mem.SetDefault();
    mem.SetBand(BAND_FM2);
    std::vector<DWORD> redrawn;
    mem.SetCaptionRedraw([&](DWORD i) { redrawn.push_back(i); });
    fake_tunerlink::reset();
    mem.SetFreq(9500);
    // StorePreset counts from 0 and GetPresetIndex from 1, so storing slot 4 makes preset 5
    // current. Its network is 1 * 6 + 4 = 10, as FM2 is the second FM band.
    mem.StorePreset(4);
    EXPECT_EQ(mem.GetPreset(4), 9500u);
    EXPECT_EQ(mem.GetPresetIndex(), 5u);
    EXPECT_EQ(redrawn, std::vector<DWORD>{4});
    EXPECT_EQ(fake_tunerlink::calls_starting("SavePresetNetwork"),
              std::vector<std::string>{"SavePresetNetwork(10)"});

    mem.RecallPreset(1);
    EXPECT_EQ(mem.GetFreq(), 9010u);
    EXPECT_EQ(mem.GetPresetIndex(), 2u);
    EXPECT_EQ(fake_tunerlink::calls_starting("LoadPresetNetwork"),
              std::vector<std::string>{"LoadPresetNetwork(7)"});

    mem.SetFreq(8750);
    EXPECT_EQ(mem.MatchPreset(), 1u) << "the first of two equal presets";
    mem.SetFreq(8800);
    EXPECT_EQ(mem.MatchPreset(), 0u);

    // Slots end at 5 and indices at 6. These three calls are out of range and must change nothing,
    // so the frequency stays at 8800.
    mem.StorePreset(6);
    mem.RecallPreset(6);
    mem.SetPresetIndex(7);
    EXPECT_EQ(mem.GetPreset(6), 0u);
    EXPECT_EQ(mem.GetFreq(), 8800u);
    EXPECT_EQ(mem.GetPresetIndex(), 0u);
}

TEST_F(FreqMemTest, PresetStationNameOnlyOnFmWithRds) {
    fake_tunerlink::state().presetName = "RADIO 1";
    mem.SetRegion(0, 1);
    mem.SetDefault();
    char name[8] = {};
    EXPECT_TRUE(mem.GetPresetStationName(3, name));
    EXPECT_EQ(fake_tunerlink::calls_starting("GetPresetNetworkInfo"),
              std::vector<std::string>{"GetPresetNetworkInfo(3)"});
    fake_tunerlink::state().presetName = "";
    EXPECT_FALSE(mem.GetPresetStationName(3, name));
    fake_tunerlink::state().presetName = "RADIO 1";
    // The fake has a name ready again, so each refusal from here on comes from the slot, the band
    // or the missing RDS and not from an empty name.
    EXPECT_FALSE(mem.GetPresetStationName(6, name));
    mem.SetBand(BAND_OIRT);
    EXPECT_FALSE(mem.GetPresetStationName(0, name));

    CFreqMem noRds;
    noRds.SetRegion(0, 0);
    noRds.SetDefault();
    EXPECT_FALSE(noRds.GetPresetStationName(0, name));
}

}  // namespace
