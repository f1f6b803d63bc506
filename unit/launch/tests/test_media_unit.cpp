// The media player in a whole unit started as `./headunit run` starts it: unit-launch with
// a USB stick made now (--media) opens Video through the main menu, which starts clipdeck;
// the popup screen and the window server are the unit's own. The test works the unit from
// outside, through the main menu's control socket and unitctl, and reads the programs' logs
// in the unit's runtime folder. Sound goes to the file backend.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "MultimediaConfig.h"
#include "StorageLink.h"
#include "StorageMap.h"
#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "ce/text.h"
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

// A movie of 30 s with sound, long enough to be playing through whatever a case does.
bool make_movie(const fs::path& file) {
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=30 "
        "-f lavfi -i sine=frequency=440:duration=30 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
        file.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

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
    return make_movie(stick / "Movies" / "b-pattern.mp4");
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

    // Starts the unit playing Video from `stick` as USB 1, on a file system whose other
    // storages are all out (an earlier case or run may have left some in); `fresh`: with the
    // settings of a unit that played from USB 1 last, else with what the last run saved.
    void StartOn(const fs::path& stick, bool fresh = true) {
        const fs::path root = ce::runtime::root_dir();
        fs::create_directories(root / "NAND Flash");
        std::error_code ec;
        for (DWORD id = 0; id < 6; ++id) {
            const fs::path at = standin::storage_root_path(id);
            if (fs::is_symlink(at, ec))
                fs::remove(at, ec);
            else
                fs::remove_all(at, ec);
        }
        // No card in: the launcher puts media on a card folder it finds missing, and none
        // can be made where a file stands.
        std::ofstream(standin::storage_root_path(0)) << "";
        if (fresh) {
            ASSERT_TRUE(write_settings_last_on_usb1());
        }
        sound_ = standin::test::scratch("sound.raw");
        fs::remove(sound_, ec);
        run_ = std::make_unique<LauncherRun>(
            std::vector<std::string>{"--root", root.string(), "--headless", "--media",
                                     stick.string(), "--app", "video"},
            std::vector<std::string>{"HEADUNIT_AUDIO=file", "HEADUNIT_AUDIO_OUT=" + sound_.string()},
            standin::test::scratch("launch.log"));
        ASSERT_TRUE(run_->up()) << run_->output();
    }
    // Ends the unit as the car's ignition does, cleanly; or as a power loss, every process
    // of it killed at once.
    void StopUnit() {
        ::kill(run_->pid(), SIGTERM);
        EXPECT_EQ(run_->wait(), 0) << "the launcher did not end cleanly";
    }
    void KillUnit() {
        ::kill(run_->pid(), SIGKILL);
        run_->wait();
        for (pid_t p : children()) ::kill(p, SIGKILL);
        EXPECT_TRUE(until([] {
            reap_all();
            return children().empty();
        }));
    }
    // Waits until the output holds `bytes` more than it holds now.
    bool SoundGrows(std::uintmax_t bytes) const {
        std::error_code ec;
        const auto from = fs::exists(sound_, ec) ? fs::file_size(sound_, ec) : 0;
        return until([&] {
            std::error_code e;
            return fs::exists(sound_, e) && fs::file_size(sound_, e) >= from + bytes;
        });
    }
    // Waits for the player's seek to second `s` (a resume goes there).
    bool WaitSoughtTo(DWORD s) const {
        const std::string said = "Seek :: " + std::to_string(s);
        return until([&] {
            for (const auto& l : read_lines(run_->runtime() / "clipdeck.log")) {
                const auto at = l.find(said);
                if (at != std::string::npos &&
                    (at + said.size() == l.size() || !std::isdigit(l[at + said.size()])))
                    return true;
            }
            return false;
        });
    }
    size_t PlayerLines() const { return read_lines(run_->runtime() / "clipdeck.log").size(); }

    std::unique_ptr<LauncherRun> run_;
    fs::path sound_;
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

// The movie's resume record on the stick, as the file holds it now.
struct Saved {
    bool whole = false;
    std::string path;
    int index = -1;
    DWORD position = 0;
};
Saved SavedMovieResume() {
    Saved out;
    const fs::path file = ce::runtime::root_dir() / "NAND Flash" / "Multimedia.cfg";
    std::error_code ec;
    T_MULTIMEDIA_CONFIG cfg{};
    out.whole = fs::file_size(file, ec) == MULTIMEDIA_CFG_SIZE && LoadMultimediaConfig(&cfg);
    const T_RESUME_POINT& r = cfg.resume[RESUME_USB_MOVIE];
    out.path = ce::to_utf8(r.szPath);
    out.index = r.nIndex;
    out.position = r.dwPosition;
    return out;
}

// What played when the unit stopped plays again at the next start: the same file at the same
// index, from where it was. Killed instead (a power loss), the unit resumes from the last
// save, which is whole.
TEST_F(MediaUnit, ThePlayingMovieResumesAfterAStopAndAfterAKill) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Three starts of the whole unit, each waiting for seconds of sound played in real time.
    GTEST_SKIP() << "the whole unit's resume runs in the plain build only";
#endif
    const fs::path stick = standin::test::scratch("stick-resume");
    fs::create_directories(stick / "Movies");
    if (!make_movie(stick / "Movies" / "a.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    fs::copy_file(stick / "Movies" / "a.mp4", stick / "Movies" / "b.mp4",
                  fs::copy_options::overwrite_existing);
    StartOn(stick);
    if (HasFatalFailure()) return;
    {
        Unit unit(run_->runtime());
        auto first = WaitPlayerSaid("Succeed RunGraph");
        ASSERT_TRUE(first) << "the first movie does not play";
        // The second movie, a few seconds into it (at 48 kHz stereo 16-bit, 3 s of sound).
        ASSERT_EQ(unit.menu("key seek-up"), "ok");
        auto next = WaitPlayerSaid("NEXT::cur[0]->next[1]", *first);
        ASSERT_TRUE(next) << "the next movie was not chosen";
        ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph", *next)) << "the second movie does not play";
        ASSERT_TRUE(SoundGrows(3 * 48000 * 4)) << "the second movie plays no sound";
    }
    StopUnit();
    const Saved stopped = SavedMovieResume();
    ASSERT_TRUE(stopped.whole) << "the settings were not saved whole";
    EXPECT_TRUE(stopped.path.ends_with("\\Movies\\b.mp4")) << stopped.path;
    EXPECT_EQ(stopped.index, 1);
    EXPECT_GE(stopped.position, 1u) << "the position played was not kept";

    // Started again: the second movie, sought to the saved second, and no fall-back.
    StartOn(stick, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitSoughtTo(stopped.position)) << "it did not resume at " << stopped.position << " s";
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph"));
    EXPECT_FALSE(PlayerSaid("RESUME !!!! FAILED"));
    EXPECT_FALSE(PlayerSaid("NEXT::")) << "it resumed elsewhere";
    ASSERT_TRUE(SoundGrows(48000 * 4)) << "the resumed movie plays no sound";

    // Killed mid-play: the file is the last save, whole, and the next start resumes from it.
    KillUnit();
    const Saved killed = SavedMovieResume();
    ASSERT_TRUE(killed.whole) << "a kill left a broken settings file";
    EXPECT_EQ(killed.path, stopped.path);
    EXPECT_EQ(killed.index, stopped.index);
    EXPECT_GE(killed.position, stopped.position);
    StartOn(stick, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitSoughtTo(killed.position))
        << "it did not resume from the last save, at " << killed.position << " s";
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph"));
    ASSERT_TRUE(SoundGrows(2 * 48000 * 4)) << "the resumed movie plays no sound";
    StopUnit();
    // The same movie again.
    const Saved again = SavedMovieResume();
    EXPECT_EQ(again.path, stopped.path);
    EXPECT_EQ(again.index, 1);
}

}  // namespace
