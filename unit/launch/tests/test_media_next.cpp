// The media player in the whole unit under a restless thumb: two hundred Next presses at
// intervals of 0.1 to 1.5 s over a stick of every kind of MP3 tag, each followed by a send
// to the player that must be answered within a second. A press that lands in a track's
// teardown or build must never leave the player (or its screen) waiting. Then the unit stops
// as at ignition off, every program ending by itself. A run of minutes: a test of its own.
#include <random>

#include "media_unit.h"

namespace {

using namespace mediaunit;

struct Mp3Kind {
    const char* name;
    const char* options;  // ffmpeg's for the tags and the rate
};

// Every tag layout a stick carries, and a variable rate.
constexpr Mp3Kind kKinds[] = {
    {"id3v1", "-id3v2_version 0 -write_id3v1 1 -metadata title=One"},
    {"id3v2", "-id3v2_version 3 -metadata title=Two"},
    {"both", "-id3v2_version 4 -write_id3v1 1 -metadata title=Both"},
    {"untagged", "-id3v2_version 0 -write_id3v1 0 -write_xing 0 -map_metadata -1"},
    {"vbr", "-q:a 4 -id3v2_version 3 -metadata title=Vbr"},
};

bool make_mp3(const fs::path& file, const Mp3Kind& kind) {
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=330:duration=30 -ac 2 "
        "-c:a libmp3lame " +
        std::string(kind.options) + " '" + file.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

constexpr int kPresses = 200;

TEST_F(MediaUnit, TwoHundredNextPressesNeverLeaveThePlayerUnanswering) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "two hundred presses in real time run in the plain build only";
#endif
    const fs::path stick = standin::test::scratch("stick-next");
    fs::remove_all(stick);
    fs::create_directories(stick / "Music");
    int n = 0;
    for (int copy = 0; copy < 2; ++copy)
        for (const auto& kind : kKinds) {
            char name[64];
            std::snprintf(name, sizeof name, "%02d %s.mp3", ++n, kind.name);
            ASSERT_TRUE(make_mp3(stick / "Music" / name, kind)) << "no ffmpeg with lame";
        }
    StartOn(stick, true, {}, "music");
    if (HasFatalFailure()) return;
    Unit unit(run_->runtime());
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the first song does not play";

    std::mt19937 draw(31);
    std::uniform_int_distribution<int> pause_ms(100, 1500);
    for (int i = 1; i <= kPresses; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(unit.unitctl({"key", "next"}), 0) << "the key went nowhere";
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(draw)));
        const auto asked = Clock::now();
        ASSERT_EQ(unit.unitctl({"send", "ZAL_MULTIMEDIA", "0", "0", "0"}), 0) << "no player window";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        // The round trip includes starting unitctl; a player held by a teardown takes seconds.
        ASSERT_LT(took, 1000) << "the player took " << took << " ms to answer";
    }
    EXPECT_FALSE(PlayerSaid("Internal data stream error")) << "a track change was a stream error";
    StopUnit();
    EXPECT_EQ(run_->output().find("did not end"), std::string::npos) << run_->output();
}

}  // namespace
