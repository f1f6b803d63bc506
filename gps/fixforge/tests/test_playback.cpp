// The player's playback steps: pacing, the binary step's order and low-speed skip, text
// chunks with their zeroed tails and rewinding, and the records reaching the navigation
// stand-in, which can be hidden or hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogFixtures.h"
#include "Playback.h"
#include "ce/window.h"
#include "ce/winuser.h"
#include "standin_process.h"

using namespace standin::test;

namespace {

// Builds small logs with known contents, plays them with the readers' own steps and compares what
// comes out with what was written. The plain tests need only a log and its reader, and the order
// inside them matters: open, pick or read, then advance. The fixture tests start a separate
// navigation process, find its window, send to it and then read the lines it logs to see what
// arrived. That log is written by another process, so those tests wait for a line or a state
// before they judge it.
TEST(Playback, TheSpeedSliderSetsThePeriod) {
    // All three pairs fit 3010 minus the slider value: 3010 - 2010 = 1000 ms, and the top position
    // 3000 still leaves 10 ms between steps.
    EXPECT_EQ(FixforgePeriodMs(10), 3000);
    EXPECT_EQ(FixforgePeriodMs(2010), 1000);
    EXPECT_EQ(FixforgePeriodMs(3000), 10);
}

// Plays `steps` binary steps: the record index sent at each, -1 for a step that stopped.
std::vector<int> PlayBinary(CGpsLogFile& log, bool ignore_low, int steps) {
    std::vector<int> sent;
    for (int i = 0; i < steps; ++i) {
        // The pick comes before the advance, and a failed pick skips the advance, so a stopped
        // step leaves the position to the pick alone.
        if (!GpsPickRecord(log, ignore_low)) {
            sent.push_back(-1);
            continue;
        }
        // The expected lists count on the fixture's longitudes rising by one per record from
        // 45720000, so the difference is the record's index.
        sent.push_back(static_cast<int>(log.GetRecord().lLongitude - 45720000));
        // An advance that fails after a send adds -2, which no expected list contains, so it shows
        // up as a mismatch.
        if (!GpsAdvance(log)) sent.push_back(-2);
    }
    return sent;
}

TEST(Playback, BinaryLogsGoRoundFromTheirFirstRecordAndSkipSlowOnes) {
    std::u16string path = CePath("three.gps");
    WriteCeFile(path, MakeLog(5, 32, 3));
    CGpsLogFile log;
    ASSERT_EQ(log.Open(path.c_str()), 0);
    // Four steps over three records: the fourth wraps round to record 0, and the advance after it
    // leaves the index at 1.
    EXPECT_EQ(PlayBinary(log, false, 4), (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(log.GetIndex(), 1);  // the position text after those steps reads 1

    // Speeds 100, 49 and 50: with the skip the 49 is never sent.
    auto bytes = MakeLog(5, 32, 3);
    int16_t slow = 49, edge = 50;
    // The speed is a 16-bit field 10 bytes into each 32-byte record, in tenths of a km/h. Offsets
    // 32 and 64 past the header pick records 1 and 2.
    std::memcpy(bytes.data() + kGpsLogHeaderSize + 32 + 10, &slow, 2);
    std::memcpy(bytes.data() + kGpsLogHeaderSize + 64 + 10, &edge, 2);
    WriteCeFile(path, bytes);
    ASSERT_EQ(log.Open(path.c_str()), 0);
    // Record 0 goes out, 1 is passed over at 49, and 2 is sent because 50 is not below the limit.
    // After the wrap the same pair repeats.
    EXPECT_EQ(PlayBinary(log, true, 4), (std::vector<int>{0, 2, 0, 2}));

    T_GPS_FIX f = FixFromRecord(log.GetRecord());
    EXPECT_EQ(f.lDate, 0);
    EXPECT_EQ(f.bSatsInView, 8);
    EXPECT_EQ(f.bValid, 1);
    EXPECT_EQ(f.sHdop, 12);
}

TEST(Playback, ALogWithNothingToSendStopsInsteadOfSendingZeros) {
    CGpsLogFile log;
    std::u16string empty = CePath("empty.gps");
    WriteCeFile(empty, MakeLog(5, 32, 0));
    // A log without records still opens with 0, so it is the pick that has to notice there is
    // nothing to send.
    ASSERT_EQ(log.Open(empty.c_str()), 0);
    EXPECT_FALSE(GpsPickRecord(log, false));
    EXPECT_FALSE(GpsPickRecord(log, true));

    // Every record slower than 5.0 km/h: each is looked at once, then the step stops.
    auto bytes = MakeLog(5, 32, 4);
    for (int i = 0; i < 4; ++i) {
        int16_t slow = 10;
        std::memcpy(bytes.data() + kGpsLogHeaderSize + 32 * i + 10, &slow, 2);
    }
    std::u16string crawl = CePath("crawl.gps");
    WriteCeFile(crawl, bytes);
    ASSERT_EQ(log.Open(crawl.c_str()), 0);
    // The search for a fast enough record must be bounded: with all four at 10 it would otherwise
    // go round forever.
    EXPECT_FALSE(GpsPickRecord(log, true));
    // The same log yields a record once the skip is off, so the refusal above came from the speeds
    // and did not spoil the log.
    EXPECT_TRUE(GpsPickRecord(log, false));
}

TEST(Playback, TextChunksCarryOnlyFreshBytesAndRewindToTheFirstChunk) {
    std::string text;
    // 256 is not a multiple of 26, so the chunks start with different letters (A, W, S, O) and one
    // read from the wrong place cannot pass.
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('A' + i % 26));
    std::u16string path = CePath("text.txt");
    WriteCeFile(path, std::vector<BYTE>(text.begin(), text.end()));
    CNmeaTextLog log;
    ASSERT_EQ(log.Open(path.c_str()), 0);
    // 1000 / 256 rounded down; the partial fourth chunk is not counted, though it is read below.
    EXPECT_EQ(log.GetTotal(), 3);
    BYTE chunk[kNmeaChunk];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(log.ReadChunk(chunk, false)) << i;
        // The last chunk holds what is left: 1000 - 3 * 256 = 232 bytes.
        size_t fresh = i < 3 ? 256 : 232;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk), fresh), text.substr(256 * i, fresh));
        // The buffer is reused, so without the zeroing the third chunk's bytes would still stand
        // in the tail.
        for (size_t b = fresh; b < kNmeaChunk; ++b) ASSERT_EQ(chunk[b], 0) << b;
    }
    EXPECT_EQ(log.GetPosition(), 4);
    EXPECT_FALSE(log.ReadChunk(chunk, false));  // the end, without repeat: nothing
    EXPECT_FALSE(log.ReadChunk(chunk, false));
    ASSERT_TRUE(log.ReadChunk(chunk, true));  // with repeat: the first chunk at once
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk), 256), text.substr(0, 256));
    EXPECT_EQ(log.GetPosition(), 1);

    // Seeking to 5 of a longer log makes the chunk at 1280 the next.
    std::string longer(2000, '.');
    longer.replace(1280, 6, "$GPRMC");
    WriteCeFile(path, std::vector<BYTE>(longer.begin(), longer.end()));
    ASSERT_EQ(log.Open(path.c_str()), 0);
    log.Seek(5);
    ASSERT_TRUE(log.ReadChunk(chunk, false));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk), 6), "$GPRMC");
    EXPECT_EQ(log.GetPosition(), 6);

    WriteCeFile(path, {});
    ASSERT_EQ(log.Open(path.c_str()), 0);
    EXPECT_FALSE(log.ReadChunk(chunk, true));  // an empty log sends nothing, repeat or not
    EXPECT_EQ(log.Open(CePath("absent.txt").c_str()), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

// Gives each test its own navigation process with its own log file, and a small window to act as
// the sender.
class PlaybackToNavigation : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterWindowMessageW(u"HU_TEST_HOST");  // this process hosts the window server
        log_ = scratch("navigation.jsonl");
        nav_ = std::make_unique<StandinProcess>(
            NAVIGATION_EXE, std::vector<std::string>{"--log", log_.string(), "--control"});
        // An answer to the ping shows that the process is up before a test looks for its window.
        ASSERT_EQ(nav_->command("ping"), "ok");
        owner_ = CreateWindowExW(0, u"STATIC", u"fixforge-test", WS_POPUP, 0, 0, 1, 1, nullptr,
                                 nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when SetUp gave up at the ping, and then there is no window to
        // destroy.
        if (owner_) DestroyWindow(owner_);
    }
    std::filesystem::path log_;
    std::unique_ptr<StandinProcess> nav_;
    HWND owner_ = nullptr;
};

TEST_F(PlaybackToNavigation, TheTargetIsFoundByTitleClassOrTheSecondTitle) {
    CGpsTarget target;
    EXPECT_NE(target.Find(u"Tarn", u"TarnClass"), nullptr);
    // Forgetting in between makes the next Find search afresh, not lean on the window found
    // before.
    target.Forget();
    EXPECT_NE(target.Find(u"", u"TarnClass"), nullptr);  // by class alone
    target.Forget();
    EXPECT_EQ(target.Find(u"Elsewhere", u"NoSuchClass"), nullptr);
    EXPECT_EQ(target.Find(u"", u""), nullptr);
}

TEST_F(PlaybackToNavigation, ARealLogArrivesByteForByte) {
    std::string text = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    while (text.size() < 600) text += text;
    // 600 bytes make two full chunks and one of 88, so the last one sent ends in zeros.
    text.resize(600);
    std::u16string path = CePath("real.txt");
    WriteCeFile(path, std::vector<BYTE>(text.begin(), text.end()));
    CNmeaTextLog log;
    ASSERT_EQ(log.Open(path.c_str()), 0);
    CGpsTarget target;
    ASSERT_NE(target.Find(u"Tarn", u"TarnClass"), nullptr);
    BYTE chunk[kNmeaChunk];
    std::string sent;
    while (log.ReadChunk(chunk, false)) {
        ASSERT_TRUE(target.Send(owner_, CDS_NMEA_TEXT, chunk, sizeof chunk));
        sent.append(reinterpret_cast<char*>(chunk), sizeof chunk);
    }
    // Whole buffers were sent, so the collected bytes run past the text; only its 600 bytes are
    // compared.
    EXPECT_EQ(sent.substr(0, text.size()), text);
    auto lines = [&] {
        std::vector<std::string> texts;
        for (const std::string& l : read_lines(log_))
            if (auto t = json_field(l, "text")) texts.push_back(*t);
        return texts;
    };
    // Only the last chunk has a zeroed tail, so a logged line ending in escaped zeros means all
    // three have arrived.
    ASSERT_TRUE(wait_for_line(log_, [](const std::string& l) {
        return l.find("\"word\":1051") != std::string::npos &&
               l.find("\\u0000\\u0000\"") != std::string::npos;
    }));
    auto texts = lines();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].substr(0, 20), text.substr(0, 20));

    T_GPS_FIX fix{};
    fix.lLongitude = 4146000;
    ASSERT_TRUE(target.Send(owner_, CDS_GPS_FIX, &fix, sizeof fix));
    EXPECT_TRUE(wait_for_line(
        log_, [](const std::string& l) { return l.find("\"lon\":4146000") != std::string::npos; }));
}

TEST_F(PlaybackToNavigation, AHiddenOrHungTargetIsLost) {
    CGpsTarget target;
    HWND nav = target.Find(u"Tarn", u"TarnClass");
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav_->command("hide"), "ok");
    // The window belongs to another process, so its new state is awaited before Find is tried.
    ASSERT_TRUE(wait_for_visible(nav, false));
    EXPECT_EQ(target.Find(u"Tarn", u"TarnClass"), nullptr);
    ASSERT_EQ(nav_->command("show"), "ok");
    ASSERT_TRUE(wait_for_visible(nav, true));
    ASSERT_NE(target.Find(u"Tarn", u"TarnClass"), nullptr);

    ASSERT_EQ(nav_->command("hang"), "ok");
    T_GPS_FIX fix{};
    // The hung window cannot answer, so Send has to give up and report failure. It also drops the
    // target, as the next line checks.
    EXPECT_FALSE(target.Send(owner_, CDS_GPS_FIX, &fix, sizeof fix));
    EXPECT_EQ(target.Get(), nullptr);
}

}  // namespace
