// The media player in a whole unit started as `./headunit run` starts it: unit-launch with
// a USB stick made now (--media) opens Video through the main menu, which starts clipdeck;
// the popup screen and the window server are the unit's own. The test works the unit from
// outside, through the main menu's control socket and unitctl, and reads the programs' logs
// in the unit's runtime folder. Sound goes to the file backend.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "MultimediaConfig.h"
#include "StorageMap.h"
#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "standin_process.h"
#include "system/StorageRoots.h"
#include "unit_processes.h"
#include "unit_run.h"

namespace fs = std::filesystem;
using launchtest::children;
using launchtest::LauncherRun;
using launchtest::reap_all;
using launchtest::Unit;
using launchtest::until;
using standin::test::read_lines;

namespace {

using Clock = std::chrono::steady_clock;

// The list screen above the clock strip: the playing file's name, the rows, the scroll
// buttons with the page, the storage buttons and the source button.
constexpr RECT kListArea{0, 0, 800, 446};

// A stick with a tree: the movie folder holds a file that is no movie, then a real one,
// and a folder of its own; music elsewhere.
bool make_stick(const fs::path& stick) {
    fs::create_directories(stick / "Movies" / "Trailers");
    fs::create_directories(stick / "Music" / "Songs");
    {
        std::ofstream bad(stick / "Movies" / "a-broken.mp4", std::ios::binary);
        for (int i = 0; i < 4096; ++i) bad.put(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    std::ofstream(stick / "Movies" / "Trailers" / "soon.avi") << "x";
    std::ofstream(stick / "Music" / "Songs" / "tune.mp3") << "x";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=30 "
        "-f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
        (stick / "Movies" / "b-pattern.mp4").string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// The player's settings as it left them on a unit that played from USB 1 last: the start-up
// check resumes there (nothing to resume, so it plays the first movie of the stick).
bool write_settings_last_on_usb1() {
    T_MULTIMEDIA_CONFIG cfg{};
    cfg.dwSource = 1;
    cfg.byStorage[STORAGE_ID_USB1] = STORAGE_IN_USE;
    return SaveMultimediaConfig(cfg);
}

class MediaUnit : public ::testing::Test {
protected:
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void TearDown() override {
        if (run_ && run_->running()) {
            ::kill(run_->pid(), SIGTERM);
            EXPECT_EQ(run_->wait(), 0) << "the launcher did not end cleanly";
        }
        if (HasFailure() && run_) {
            std::printf("%s", run_->output().c_str());
            for (const auto& l : read_lines(run_->runtime() / "clipdeck.log"))
                std::printf("clipdeck: %s\n", l.c_str());
        }
        EXPECT_TRUE(until([] {
            reap_all();
            return children().empty();
        })) << children().size() << " processes left behind";
        for (pid_t p : children()) ::kill(p, SIGKILL);
        reap_all();
    }

    // Index of the first line of the player's log from `from` on holding `text`.
    std::optional<size_t> PlayerSaid(const std::string& text, size_t from = 0) const {
        auto lines = read_lines(run_->runtime() / "clipdeck.log");
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return std::nullopt;
    }
    std::optional<size_t> WaitPlayerSaid(const std::string& text, size_t from = 0) const {
        std::optional<size_t> at;
        until([&] { return (at = PlayerSaid(text, from)).has_value(); });
        return at;
    }

    std::unique_ptr<LauncherRun> run_;
};

TEST_F(MediaUnit, AFileThatIsNoMovieGivesWayToTheNextAndTheListShowsTheStick) {
    const fs::path stick = standin::test::scratch("stick");
    if (!make_stick(stick)) GTEST_SKIP() << "no ffmpeg with x264 to make the movie";
    const fs::path root = ce::runtime::root_dir();
    fs::create_directories(root / "NAND Flash");
    fs::create_directories(root / "SDMMC Card");  // the list's SD button: a card is in
    ASSERT_TRUE(write_settings_last_on_usb1());
    const fs::path sound = standin::test::scratch("sound.raw");
    run_ = std::make_unique<LauncherRun>(
        std::vector<std::string>{"--root", root.string(), "--headless", "--media", stick.string(),
                                 "--app", "video"},
        std::vector<std::string>{"HEADUNIT_AUDIO=file", "HEADUNIT_AUDIO_OUT=" + sound.string()},
        standin::test::scratch("launch.log"));
    ASSERT_TRUE(run_->up()) << run_->output();
    Unit unit(run_->runtime());

    // The first movie of the stick does not open: popup 6 ("file" / "next"), and the
    // next movie is opened when its three seconds are over, and plays with sound.
    auto bad = WaitPlayerSaid("popup 6");
    ASSERT_TRUE(bad) << "no popup for the broken file";
    const auto popup_seen = Clock::now();
    auto next = WaitPlayerSaid("NEXT::cur[0]->next[1]", *bad);
    ASSERT_TRUE(next) << "the next file was not chosen";
    const auto next_seen = Clock::now();
    // Both are seen a little after they happen; the popup's lateness is what the gap can
    // lose, and a second of it is allowed.
    EXPECT_GE(next_seen - popup_seen, std::chrono::milliseconds(2000))
        << "the next file came before the popup's three seconds";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *next)) << "the next file does not play";
    EXPECT_FALSE(PlayerSaid("popup 6", *bad + 1)) << "the good file was taken for a bad one";
    EXPECT_TRUE(until([&] {
        std::error_code ec;
        return fs::exists(sound, ec) && fs::file_size(sound, ec) > 0;
    })) << "no sound reached the output";

    // The list of the playing folder: its folder first, then its files in name order, the
    // playing one marked.
    ASSERT_EQ(unit.menu("list"), "ok");
    auto list = unit.settled(kListArea);
    ASSERT_TRUE(list) << "the list did not settle";
    auto problem = ce::gdi::compare_golden(
        fs::path(UNIT_LAUNCH_GOLDEN_DIR) / "clipdeck-usb-list.png", *list, 48);
    EXPECT_FALSE(problem) << *problem;

    // USB 2 put in from a shell of its own, with no HEADUNIT_ROOT (unitctl finds the unit's
    // file system through its runtime folder), while USB 1 plays: announced, and the movie
    // plays on; nothing else is opened.
    const fs::path stick2 = standin::test::scratch("stick2");
    fs::create_directories(stick2 / "Movies");
    std::ofstream(stick2 / "Movies" / "other.mp4") << "x";
    const size_t said = read_lines(run_->runtime() / "clipdeck.log").size();
    ASSERT_EQ(launchtest::run_program(UNITCTL_EXE, {"storage", "insert", "3", stick2.string()},
                                      {"HEADUNIT_RUNTIME=" + run_->runtime().string(),
                                       "HEADUNIT_ROOT=",
                                       "HOME=" + standin::test::scratch("home").string()},
                                      standin::test::scratch("insert.out")),
              0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root / "MUL_USB2", ec), stick2);
    EXPECT_TRUE(WaitPlayerSaid("popup 0", said)) << "the insertion was not shown";
    const auto played = fs::file_size(sound, ec);
    EXPECT_TRUE(until([&] { return fs::file_size(sound, ec) > played; })) << "the movie stopped";
    EXPECT_FALSE(PlayerSaid("CreateFilterForPlaying", said)) << "another file was opened";
}

}  // namespace
