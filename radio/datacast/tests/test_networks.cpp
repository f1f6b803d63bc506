// Network records, the pool and "\NAND Flash\Rds.DB"; the switch file "\NAND Flash\Rds.cfg".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Config.h"
#include "NetworkPool.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/testing.h"

namespace {

// Checks the record of one network, the pool that keeps records for bands and presets, and the two
// files that hold the pool and the switches. In a record, entry 0 is the current frequency and the
// entries after it are alternatives, each with its own level, PI and times. Records and pools take
// the time from Now, so a test ages entries by changing g_now. That variable keeps its value from
// one test to the next, so tests that depend on time set it first. The file tests save, damage the
// bytes on the host and load again, expecting damaged data to be refused.
DWORD g_now = 0;
DWORD Now() {
    return g_now;
}

TEST(NetworkRecord, CurrentFrequencyAndAlternatives) {
    CNetworkRecord r(&Now);
    // Fills entry 0 but leaves the count at 0; the count starts with the first AddAf.
    r.SetCurrent(9010);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(r.Freq(0), 9010u);
    r.AddAf(9010);
    EXPECT_EQ(r.Count(), 1u);
    r.AddAf(9500);
    EXPECT_EQ(r.Count(), 2u);
    // 9500 is already in the list, so it changes places with entry 0 and the count stays at 2.
    r.SetCurrent(9500);
    EXPECT_EQ(r.Freq(0), 9500u);
    EXPECT_EQ(r.Freq(1), 9010u);
    EXPECT_EQ(r.Count(), 2u);
}

TEST(NetworkRecord, TheTwentySixthAlternativeReplacesTheLast) {
    CNetworkRecord r(&Now);
    r.SetCurrent(8760);
    // Entry 0 holds 8760, so the first 24 of these fill entries 1 to 24 and the 25th already finds
    // the list full.
    for (DWORD f = 0; f < 25; ++f) r.AddAf(8770 + 10 * f);
    EXPECT_EQ(r.Count(), 25u);
    r.AddAf(10700);
    EXPECT_EQ(r.Count(), 25u);
    EXPECT_EQ(r.Freq(24), 10700u);
    EXPECT_EQ(r.Pi(24), 0xFFFF);
}

TEST(NetworkRecord, StalestIsOldestSeenThenWeakest) {
    CNetworkRecord r(&Now);
    r.SetCurrent(8800);
    // Entries 2 and 3 tie as oldest at 10, so the level decides: 80 is below 90 and entry 3 is
    // chosen. The time has to be set before an entry is added and given its level.
    const DWORD seen[] = {50, 10, 10};
    const BYTE levels[] = {100, 90, 80};
    for (int i = 0; i < 3; ++i) {
        g_now = seen[i];
        r.AddAf(9000 + 100 * i);
        r.SetLevel(i + 1, levels[i]);
    }
    DWORD i = 0;
    ASSERT_EQ(r.FindStalest(&i), 1);
    EXPECT_EQ(i, 3u);
    ASSERT_EQ(r.Remove(i), 1);
    EXPECT_EQ(r.Count(), 3u);
    // Entry 0, the current frequency, cannot be removed.
    EXPECT_EQ(r.Remove(0), 0);
}

// Kind 0 is the same PI, kind 1 differs only in the second hex digit, as 0xD5C2 does from 0xD3C2,
// and kind 2 differs elsewhere. Only kind 1 depends on the regional switch: it is accepted with
// the switch off and refused with it on.
TEST(NetworkRecord, CheckPiByRegionalBits) {
    struct Case {
        WORD pi;
        bool regOn;
        int result;
        DWORD kind;
    } cases[] = {
        {0xD3C2, false, 1, 0}, {0xD3C2, true, 1, 0},  {0xD5C2, false, 1, 1},
        {0xD5C2, true, 0, 1},  {0xD3C3, false, 0, 2}, {0x13C2, false, 0, 2},
    };
    CNetworkRecord r(&Now);
    r.SetCurrent(9000);
    r.SetPi(0xD3C2);
    for (const auto& c : cases) {
        // Starts at a value that is no kind, which shows that the kind is written even when the PI
        // is refused.
        DWORD kind = 9;
        EXPECT_EQ(r.CheckPi(c.pi, &kind, c.regOn), c.result) << std::hex << c.pi << c.regOn;
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(NetworkRecord, BestAfIsTheStrongestAcceptable) {
    CNetworkRecord r(&Now);
    g_now = 1000;
    r.SetCurrent(9000);
    r.AddAf(9000);
    r.SetPi(0xD3C2);
    r.AddAf(9100);
    r.AddAf(9200);
    r.AddAf(9300);
    r.SetLevel(1, 210);
    r.SetAfPi(0x1111, 1);  // strongest, but another programme confirmed just now
    r.SetLevel(2, 201);
    r.SetAfPi(0xD3C2, 2);
    r.SetLevel(3, 150);
    DWORD i = 0;
    ASSERT_EQ(r.BestAf(&i, false), 1);
    EXPECT_EQ(r.Freq(i), 9200u);
    // The PI 0x1111 was noted at 1000 and the time is now 1601, so it no longer counts against
    // 9100, whose level 210 beats 201.
    g_now += 601;  // the refused PI has grown stale
    ASSERT_EQ(r.BestAf(&i, false), 1);
    EXPECT_EQ(r.Freq(i), 9100u);
}

struct FileFixture : ::testing::Test {
    // The folder must exist before the files can be saved in it.
    void SetUp() override { CreateDirectoryW(u"\\NAND Flash", nullptr); }
    // Gives the host path of a file that the code under test knows below "\NAND Flash".
    std::filesystem::path Host(const char* name) {
        return ce::runtime::root_dir() / "NAND Flash" / name;
    }
    std::vector<char> Read(const char* name) {
        std::ifstream in(Host(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const char* name, const std::vector<char>& bytes) {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(FileFixture, NetworkFileRoundTripAndAFlippedByteEmptiesThePool) {
    g_now = 77;
    // Three bands and 18 presets, so the last valid indexes are 2 and 17; band 3 is refused both
    // when saving and when loading.
    CNetworkPool pool(3, 18, &Now);
    CNetworkRecord r(&Now);
    r.SetCurrent(9010);
    r.AddAf(9500);
    r.SetPi(0xD3C2);
    r.SetPs("SWR3    ");
    ASSERT_EQ(pool.SaveBand(1, &r), 1);
    ASSERT_EQ(pool.SavePreset(17, &r), 1);
    EXPECT_EQ(pool.SaveBand(3, &r), 0);
    ASSERT_EQ(pool.Save(), 1);
    auto bytes = Read("Rds.DB");
    // 3 + 18 = 21 networks of 416 bytes make 8736, and one check byte follows.
    ASSERT_EQ(bytes.size(), 8737u);

    CNetworkPool loaded(3, 18, &Now);
    ASSERT_EQ(loaded.Load(), 1);
    CNetworkRecord back(&Now);
    DWORD f = 0;
    char ps[8];
    ASSERT_EQ(loaded.LoadPreset(17, &back, &f, ps), 1);
    EXPECT_EQ(f, 9010u);
    EXPECT_EQ(std::string(ps, 8), "SWR3    ");
    EXPECT_EQ(back.Pi(0), 0xD3C2);
    EXPECT_EQ(back.Freq(1), 9500u);
    EXPECT_EQ(loaded.LoadBand(3, &back, &f, ps), 0);
    auto net = loaded.Band(1);
    ASSERT_TRUE(net);
    // The record was saved at time 77, but times are not carried over: after loading, every entry
    // counts as never seen and never confirmed.
    for (const auto& e : net->af) {
        EXPECT_EQ(e.dwPiTime, kRdsNever);
        EXPECT_EQ(e.dwSeenTime, kRdsNever);
    }

    // Flips one bit in the first byte, in the middle and in the check byte itself; each must make
    // the load fail.
    for (size_t at : {size_t{0}, size_t{5000}, bytes.size() - 1}) {
        auto bad = bytes;
        bad[at] ^= 0x40;
        Write("Rds.DB", bad);
        CNetworkPool p(3, 18, &Now);
        EXPECT_EQ(p.Load(), 0) << at;
    }
    bytes.pop_back();
    Write("Rds.DB", bytes);
    CNetworkPool shortPool(3, 18, &Now);
    EXPECT_EQ(shortPool.Load(), 0);
}

TEST_F(FileFixture, ACountBeyondTheEntriesFromTheFileIsClamped) {
    CNetworkPool pool(1, 0, &Now);
    auto image = pool.Image();
    // Byte 412 is the count of the only network, 0 in an empty pool. Changing it to 200 changes
    // the XOR of the image by 200, so the same value goes into the check byte and the image still
    // loads. The count must then be cut to the entries that exist, or loops over it would run past
    // them.
    image[412] = 200;
    image.back() ^= 200;
    ASSERT_EQ(pool.LoadImage(image), 1);
    CNetworkRecord r(&Now);
    pool.LoadBand(0, &r, nullptr, nullptr);
    EXPECT_EQ(r.Count(), kRdsAfEntries);
}

// The log tells a failed write of the temporary file from a short one, for both files.
TEST_F(FileFixture, FailedSavesOfBothFilesLogWhetherTheWriteFailedOrFellShort) {
    CConfig cfg;
    cfg.SetType(48);
    cfg.SetDefault();
    CNetworkPool pool(3, 18, &Now);
    const struct {
        unsigned long limit;
        const char* text;
    } cases[] = {{0, "WriteFile Fail"}, {20, "Written File Size unmatched"}};
    // With a limit of 0 nothing can be written and the call fails. With 20 a part is written, as
    // both files are longer, at 44 and 8737 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string log = ce::testing::capture_stderr([&] {
            ce::testing::FileSizeLimit limit(c.limit);
            EXPECT_EQ(cfg.Save(), 0);
            EXPECT_EQ(pool.Save(), 0);
        });
        for (const char* who : {"CConfig::Save - ", "CNetworkPool::Save - "}) {
            const std::string line = std::string(who) + c.text + "! ";
            EXPECT_NE(log.find(line), std::string::npos) << log;
            EXPECT_EQ(log.find(line + "ec="), std::string::npos) << "a write carries no code";
        }
    }
}

TEST_F(FileFixture, SwitchFileRoundTripAndDamagedFilesGiveTheDefaults) {
    CConfig cfg;
    cfg.SetType(48);
    cfg.SetDefault();
    cfg.File().byTaVolume = 17;
    cfg.File().dwAfModePiMute = 1;
    ASSERT_EQ(cfg.Save(), 1);
    auto bytes = Read("Rds.cfg");
    ASSERT_EQ(bytes.size(), 44u);
    // The last byte makes the XOR of the whole file 0.
    char x = 0;
    for (char b : bytes) x ^= b;
    EXPECT_EQ(x, 0);

    CConfig back;
    // Type 1 has EON off by default, so the 1 read below must come from the file.
    back.SetType(1);
    ASSERT_EQ(back.Load(), 1);
    EXPECT_EQ(back.File().byTaVolume, 17);
    EXPECT_EQ(back.File().dwEonOn, 1u);

    struct Damage {
        const char* name;
        std::vector<char> bytes;
    };
    auto flipped = bytes;
    flipped[24] ^= 1;
    // An added zero leaves the XOR at 0, so only the length of 45 can give this file away.
    auto longer = bytes;
    longer.push_back(0);
    for (const Damage& d : {Damage{"flipped", flipped}, Damage{"45 bytes", longer}}) {
        Write("Rds.cfg", d.bytes);
        CConfig c;
        c.SetType(1);
        EXPECT_EQ(c.Load(), 0) << d.name;
        EXPECT_EQ(c.File().byTaVolume, 0) << d.name;
        EXPECT_EQ(c.File().dwRtOn, 1u) << d.name;  // type 1's defaults
        EXPECT_EQ(c.File().dwAfOn, 0u) << d.name;
    }
}

// Type 7 has no row of its own and gets the same switches as type 32.
TEST(ConfigDefaults, RowsPerType) {
    struct Row {
        DWORD type, af, reg, ta, eon, rt, news;
    } rows[] = {{0, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 1, 1},  {16, 0, 1, 0, 0, 1, 0},
                {32, 1, 1, 0, 0, 0, 0}, {48, 1, 1, 1, 1, 1, 1}, {7, 1, 1, 0, 0, 0, 0}};
    for (const Row& r : rows) {
        CConfig c;
        c.SetType(r.type);
        c.SetDefault();
        const auto& f = c.File();
        EXPECT_EQ(f.dwAfOn, r.af) << r.type;
        EXPECT_EQ(f.dwRegOn, r.reg) << r.type;
        EXPECT_EQ(f.dwTaOn, r.ta) << r.type;
        EXPECT_EQ(f.dwEonOn, r.eon) << r.type;
        EXPECT_EQ(f.dwRtOn, r.rt) << r.type;
        EXPECT_EQ(f.dwNewsOn, r.news) << r.type;
    }
}

}  // namespace
