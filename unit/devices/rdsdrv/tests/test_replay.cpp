// Recorded broadcasts through the simulated driver into Datacast (rdsreplay), and the
// driver's ring and faults. The recordings come from outside the project
// (testdata/rds-spy-logs, or $HEADUNIT_RDS_LOGS); the replays skip when they are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "system/RdsBlockRing.h"
#include "RdsCharset.h"
#include "RdsDriverSim.h"
#include "RdsSpyLog.h"
#include "ce/devices.h"
#include "ce/kernel.h"
#include "ce/runtime.h"
#include "ce/testing.h"

namespace {

using Pipe = std::unique_ptr<FILE, int (*)(FILE*)>;

// Starts rdsreplay on the logs; its standard output is read from the pipe. Replays that run
// at once each need a unit of their own (rdsreplay makes one when none is named).
Pipe StartReplay(const std::vector<std::filesystem::path>& logs, const char* options = "",
                 bool own_unit = false) {
    std::string cmd = std::string(own_unit ? "env -u HEADUNIT_ROOT -u HEADUNIT_RUNTIME " : "") +
                      "\"" + RDSREPLAY_PATH + "\" " + options;
    for (const auto& log : logs) cmd += " \"" + log.string() + "\"";
    return Pipe(popen((cmd + " 2>/dev/null").c_str(), "r"), pclose);
}

std::string ReadAll(Pipe& p) {
    std::string out;
    std::array<char, 512> buf;
    while (p && fgets(buf.data(), buf.size(), p.get())) out += buf.data();
    return out;
}

std::string RunReplay(const std::filesystem::path& log) {
    Pipe p = StartReplay({log});
    return ReadAll(p);
}

std::string Field(const std::string& json, const std::string& key) {
    auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "<absent>";
    at += key.size() + 3;
    if (json[at] == '"') {
        auto end = json.find('"', at + 1);
        return json.substr(at + 1, end - at - 1);
    }
    return json.substr(at, json.find_first_of(",}", at) - at);
}

struct ReplayCase {
    const char* log;  // below the recordings' folder
    const char* pi;
    const char* ps;  // a static name the station sent, as another decoder reported it
    const char* ct;  // "" when not compared
    const char* rt;
};

TEST(Replay, RecordedStationsSettleTheirPiPsClockAndText) {
    auto dir = unit::rds::recorded_logs_dir(ce::testing::testdata_dir());
    if (dir.empty())
        GTEST_SKIP() << "no recorded RDS logs (testdata/rds-spy-logs or $HEADUNIT_RDS_LOGS)";
    const ReplayCase cases[] = {
        {"Czech Republic/2D04_-_2020-08-21_18-24-22.spy", "2D04", "EVROPA 2", "2020-08-21 18:25",
         "Stahuj apku Youradio Talk - zpravy a podcasty pro iOS a Android"},
        {"Czech Republic/210E_-_2020-08-21_17-48-06.spy", "210E", "Radio Z ", "",
         "Informace ze sveta penez, politiky a spolecnosti  -  radiozet.cz"},
        {"Germany/D00F - 2017-04-03 21-32-32 DE STR AFNEAGLE.rds", "D00F", "AFNEAGLE",
         "2017-04-03 21:42", ""},
        {"Netherlands/83BE - 2019-05-05 10-13-54.spy", "83BE", "", "", ""},
        {"USA/14F9 - 2019-05-04 00-15-34.spy", "14F9", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        auto path = dir / c.log;
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "recording missing: " << path;
            continue;
        }
        std::string json = RunReplay(path);
        EXPECT_EQ(Field(json, "pi"), c.pi) << json;
        if (*c.ps) {
            EXPECT_EQ(Field(json, "ps"), c.ps) << json;
        }
        if (*c.ct) {
            EXPECT_EQ(Field(json, "ct"), c.ct) << json;
        }
        if (*c.rt) {
            EXPECT_EQ(Field(json, "rt"), c.rt) << json;
        }
    }
}

// A right result is the JSON line alone: the decoder's own lines (a first start's missing
// settings file among them) stay off stderr, where 13 of them came before.
TEST(Replay, ARightResultIsAllItPrints) {
    const auto log = ce::runtime::root_dir() / "station.spy";
    {
        std::ofstream out(log);
        for (int round = 0; round < 20; ++round)
            out << "1234 0000 E0CD 4142\n1234 0001 E0CD 4344\n"
                   "1234 0002 E0CD 4546\n1234 0003 E0CD 4748\n";
    }
    const auto err = ce::runtime::root_dir() / "replay.err";
    std::string cmd = "env -u HEADUNIT_ROOT -u HEADUNIT_RUNTIME -u HEADUNIT_LOG_DIR \"" +
                      std::string(RDSREPLAY_PATH) + "\" \"" + log.string() + "\" 2>\"" +
                      err.string() + "\"";
    Pipe p(popen(cmd.c_str(), "r"), pclose);
    const std::string json = ReadAll(p);
    EXPECT_EQ(pclose(p.release()), 0);
    EXPECT_EQ(Field(json, "pi"), "1234") << json;
    EXPECT_EQ(Field(json, "ps"), "ABCDEFGH") << json;
    std::ifstream in(err);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
}

// The fast replay moves a simulated clock as the broadcast would, so the decoder settles on
// what it settles on at the broadcast's own rate. Short recordings: the paced replays take
// as long as they last (up to 14 s, all at once).
TEST(Replay, TheFastReplayGivesWhatTheBroadcastsOwnRateGives) {
    auto dir = unit::rds::recorded_logs_dir(ce::testing::testdata_dir());
    if (dir.empty())
        GTEST_SKIP() << "no recorded RDS logs (testdata/rds-spy-logs or $HEADUNIT_RDS_LOGS)";
    std::vector<std::filesystem::path> logs;
    for (const char* name : {"Czech Republic/2491_-_2020-08-21_18-04-59.spy",  // name
                             "France/F221 - 2019-05-04 02-34-46.spy",          // radio text
                             "Italy/5070 - 2019-05-04 22-14-08.spy",           // clock time
                             "Sweden/E724 - 2019-05-04 18-13-19.spy",          // programme type
                             "Russia/7709 - 2019-05-04 01-31-15.spy"}) {       // no name
        logs.push_back(dir / name);
        if (!std::filesystem::exists(logs.back())) GTEST_SKIP() << logs.back() << " not present";
    }
    std::vector<Pipe> paced;
    for (const auto& log : logs) paced.push_back(StartReplay({log}, "--realtime", true));
    Pipe fast = StartReplay(logs, "", true);
    std::string fast_out = ReadAll(fast);
    std::string paced_out;
    for (auto& p : paced) paced_out += ReadAll(p);
    EXPECT_EQ(fast_out, paced_out);
    EXPECT_EQ(std::count(fast_out.begin(), fast_out.end(), '\n'), 5);
    EXPECT_NE(fast_out.find("\"ct\":\"2019-05-04 18:18\""), std::string::npos) << fast_out;
}

TEST(RdsCharset, HighBytesAreTheStandardsLetters) {
    EXPECT_EQ(unit::rdsdrv::to_utf8("ABC"), "ABC");
    EXPECT_EQ(unit::rdsdrv::to_utf8("\x91\x97\x8D"), "äöß");
    EXPECT_EQ(unit::rdsdrv::to_utf8("\xA9\xCC\xDD"), "€Šž");
    EXPECT_EQ(unit::rdsdrv::to_utf8(std::string("A\rB\x01", 4)), "A B ");
}

// The device host reads the active driver from its control thread while a client's
// connection ends on another and deactivates it.
TEST(RdsDriver, TheActiveDriverStaysValidWhileAnotherThreadDeactivatesIt) {
    unit::rdsdrv::install(unit::rdsdrv::Pace::kFast);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done)
            if (auto d = unit::rdsdrv::active_driver()) (void)d->played_to_ms();
    });
    for (int i = 0; i < 50; ++i) {
        HANDLE h = ActivateDevice(kRdsDriverKey, 0);
        EXPECT_NE(h, nullptr);
        if (!h) break;
        std::this_thread::yield();
        DeactivateDevice(h);
    }
    done = true;
    reader.join();
    EXPECT_EQ(unit::rdsdrv::active_driver(), nullptr);
}

TEST(RdsDriver, WritesBlockWordsIntoTheSharedRingAndSetsTheEvent) {
    unit::rdsdrv::RdsDriverSim sim;
    ASSERT_TRUE(sim.open());
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    sizeof(T_RDS_BLOCK_RING), kRdsRingName);
    auto* ring = static_cast<T_RDS_BLOCK_RING*>(
        MapViewOfFile(map, FILE_MAP_READ, 0, 0, sizeof(T_RDS_BLOCK_RING)));
    ASSERT_NE(ring, nullptr);
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, kRdsRingEventName);
    unit::rds::Group g;
    g.blocks = {0xD3C2, 0x0408, 0xE0E1, 0x4142};
    g.received[2] = false;
    for (int i = 0; i < 113; ++i) sim.write_group(g);  // 452 words: one lap and two
    EXPECT_EQ(ring->dwWriteIndex, 2u);
    // Words 450 and 451 (C and D of the last group) wrapped into slots 0 and 1.
    EXPECT_EQ(ring->adwBlock[0], RdsBlockWord(0xE0E1, 2, false));
    EXPECT_EQ(ring->adwBlock[1], RdsBlockWord(0x4142, 3, true));
    EXPECT_EQ(ring->adwBlock[4], RdsBlockWord(0xD3C2, 0, true));
    EXPECT_EQ(ring->adwBlock[5], RdsBlockWord(0x0408, 1, true));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    sim.write_raw_index(500);
    EXPECT_EQ(ring->dwWriteIndex, 500u);
    sim.write_word(1);  // the driver itself starts again at slot 0
    EXPECT_EQ(ring->dwWriteIndex, 1u);
    UnmapViewOfFile(ring);
    CloseHandle(map);
    CloseHandle(ev);
}

}  // namespace
