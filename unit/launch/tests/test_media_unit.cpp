// The media player in the whole unit: a file that is no movie, the list of the stick, a
// stick put in while another plays, resume after a stop and after a kill, and sticks pulled
// out while they play.
#include "media_unit.h"

#include "ce/gdi_golden.h"

namespace {

using namespace mediaunit;

// The list screen above the clock strip: the playing file's name, the rows, the scroll
// buttons with the page, the storage buttons and the source button.
constexpr RECT kListArea{0, 0, 800, 446};

TEST_F(MediaUnit, AFileThatIsNoMovieGivesWayToTheNextAndTheListShowsTheStick) {
    const fs::path stick = standin::test::scratch("stick");
    if (!make_stick(stick)) GTEST_SKIP() << "no ffmpeg with x264 to make the movie";
    const fs::path root = ce::runtime::root_dir();
    fs::create_directories(root / "NAND Flash");
    fs::create_directories(root / "SDMMC Card");  // the list's SD button: a card is in
    ASSERT_TRUE(write_settings_last_on());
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
    ASSERT_EQ(launchtest::run_program(
                  UNITCTL_EXE, {"storage", "insert", "3", stick2.string()},
                  {"HEADUNIT_RUNTIME=" + run_->runtime().string(),
                   "HEADUNIT_ROOT=", "HOME=" + standin::test::scratch("home").string()},
                  standin::test::scratch("insert.out")),
              0);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root / "MUL_USB2", ec), stick2);
    EXPECT_TRUE(WaitPlayerSaid("popup 0", said)) << "the insertion was not shown";
    const auto played = fs::file_size(sound, ec);
    EXPECT_TRUE(until([&] { return fs::file_size(sound, ec) > played; })) << "the movie stopped";
    EXPECT_FALSE(PlayerSaid("CreateFilterForPlaying", said)) << "another file was opened";
}

// What played when the unit stopped plays again at the next start: the same file at the same
// index, from where it was. Killed instead (a power loss), the unit resumes from the last
// save, which is whole.
TEST_F(MediaUnit, ThePlayingMovieResumesAfterAStopAndAfterAKill) {
    const fs::path stick = standin::test::scratch("stick-resume");
    fs::create_directories(stick / "Movies");
    // A key frame every second: the player's resume is what this test looks at; a seek
    // between sparse key frames is the graph's own test below.
    if (!make_movie(stick / "Movies" / "a.mp4", 30, 25)) GTEST_SKIP() << "no ffmpeg with x264";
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
    ASSERT_TRUE(WaitSoughtTo(stopped.position))
        << "it did not resume at " << stopped.position << " s";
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

// A stick with one movie of its own name, made now; false without ffmpeg.
bool make_movie_stick(const fs::path& stick, const std::string& name) {
    fs::create_directories(stick / "Movies");
    return make_movie(stick / "Movies" / name);
}

// USB 2 is put in while USB 1 plays, and no card is in (a file stands where its folder would
// be). Pulling USB 1 moves on to the movie of USB 2; pulling USB 2 too leaves nothing, and
// the no-media popup ends it with the graph torn down.
TEST_F(MediaUnit, PullingThePlayingStickMovesOnToTheOtherAndTheLastEndsInTheNoMediaPopup) {
    const fs::path stick = standin::test::scratch("stick-pull-1");
    const fs::path stick2 = standin::test::scratch("stick-pull-2");
    if (!make_movie_stick(stick, "first.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    ASSERT_TRUE(make_movie_stick(stick2, "second.mp4"));
    StartOn(stick);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Movies\\first.mp4"));
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the first movie does not play";
    ASSERT_EQ(Unitctl({"storage", "insert", "3", stick2.string()}), 0);
    ASSERT_TRUE(WaitPlayerSaid("popup 0"));

    size_t from = PlayerLines();
    ASSERT_EQ(Unitctl({"storage", "remove", "2"}), 0);
    auto removed = WaitPlayerSaid("popup 1", from);
    ASSERT_TRUE(removed) << "the removal was not shown";
    auto opened = WaitPlayerSaid("PlayCurrent :: \\MUL_USB2\\Movies\\second.mp4", *removed);
    ASSERT_TRUE(opened) << "it did not move on to USB 2";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *opened)) << "the movie of USB 2 does not play";
    EXPECT_FALSE(PlayerSaid("popup 7", from)) << "a storage without movies was tried";
    EXPECT_FALSE(PlayerSaid("popup 9", from));
    EXPECT_TRUE(SoundGrows(48000 * 4)) << "the movie of USB 2 plays no sound";

    from = PlayerLines();
    ASSERT_EQ(Unitctl({"storage", "remove", "3"}), 0);
    auto none = WaitPlayerSaid("popup 9", from);
    ASSERT_TRUE(none) << "no no-media popup";
    EXPECT_TRUE(PlayerSaid("popup 1", from) < none);
    EXPECT_TRUE(WaitPlayerSaid("[DestroyFilterGraph]End", from)) << "the graph was not torn down";
    EXPECT_FALSE(PlayerSaid("PlayCurrent :: ", from)) << "something else was opened";
}

// The stick's reads fail while its movie plays (pulled, its contacts going first): the
// player is told while the stick is still in, which pauses the graph, and then shows the
// removal.
TEST_F(MediaUnit, ReadsFailingOnThePlayingStickAreToldBeforeItsRemovalIsShown) {
    const fs::path stick = standin::test::scratch("stick-fail");
    if (!make_movie_stick(stick, "a.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    StartOn(stick);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the movie does not play";
    ASSERT_TRUE(SoundGrows(48000 * 4)) << "the movie plays no sound";

    const size_t from = PlayerLines();
    ASSERT_EQ(Unitctl({"storage", "remove", "2", "--fail-reads"}), 0);
    auto failed = WaitPlayerSaid("TCC_CDK_DEMUX_FILTER_READ_FAIL", from);
    ASSERT_TRUE(failed) << "the failing reads were not told";
    auto removed = WaitPlayerSaid("popup 1", from);
    ASSERT_TRUE(removed) << "the removal was not shown";
    EXPECT_LT(*failed, *removed) << "the reads failed only after the removal";
    // The player may open the failing file again before the removal; nothing after it.
    EXPECT_FALSE(PlayerSaid("PlayCurrent :: ", *removed + 1))
        << "something was opened after the removal";
}

// A paused movie stops when the next file is chosen, and the next one plays.
TEST_F(MediaUnit, APausedMovieGivesWayToTheNextFile) {
    const fs::path stick = standin::test::scratch("stick-pause");
    if (!make_movie_stick(stick, "a.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    fs::copy_file(stick / "Movies" / "a.mp4", stick / "Movies" / "b.mp4",
                  fs::copy_options::overwrite_existing);
    StartOn(stick);
    if (HasFatalFailure()) return;
    Unit unit(run_->runtime());
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the movie does not play";
    ASSERT_TRUE(SoundGrows(48000 * 4)) << "the movie plays no sound";
    ASSERT_EQ(unit.menu("key play"), "ok");
    ASSERT_TRUE(WaitPlayerSaid("Pause!!"));
    const size_t from = PlayerLines();
    ASSERT_EQ(unit.menu("key seek-up"), "ok");
    auto opened = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Movies\\b.mp4", from);
    ASSERT_TRUE(opened) << "the next movie was not chosen";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *opened)) << "the next movie does not play";
}

// A resume between key frames: the graph lands on the key frame nearest the saved second
// (5 s of 7 s; key frames 5 s apart) and the movie plays on from there.
TEST_F(MediaUnit, AResumedMoviePlaysOnFromTheKeyFrameNearestItsSecond) {
    const fs::path stick = standin::test::scratch("stick-seek");
    fs::create_directories(stick / "Movies");
    if (!make_movie(stick / "Movies" / "a.mp4", 30, 125)) GTEST_SKIP() << "no ffmpeg with x264";
    T_MULTIMEDIA_CONFIG cfg{};
    cfg.dwSource = 1;
    cfg.byStorage[STORAGE_ID_USB1] = STORAGE_IN_USE;
    const std::u16string path = u"\\MUL_USB\\Movies\\a.mp4";
    std::copy(path.begin(), path.end(), cfg.resume[RESUME_USB_MOVIE].szPath);
    cfg.resume[RESUME_USB_MOVIE].dwPosition = 7;
    fs::create_directories(ce::runtime::root_dir() / "NAND Flash");
    ASSERT_TRUE(SaveMultimediaConfig(cfg));
    StartOn(stick, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitSoughtTo(7));
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph"));
    ASSERT_TRUE(SoundGrows(3 * 48000 * 4));
    StopUnit();
    const Saved saved = SavedMovieResume();
    EXPECT_EQ(saved.path, "\\MUL_USB\\Movies\\a.mp4");
    EXPECT_GE(saved.position, 7u) << "it did not play on from the key frame at 5 s";
}

// The card's only movie, on repeat: at its end it plays again from its start, and ends
// again only when it has played through once more, not at every tick of the time bar.
TEST_F(MediaUnit, TheOnlyMovieOfTheCardPlaysAgainFromItsStartAtItsEnd) {
    const fs::path card = standin::test::scratch("card-repeat");
    fs::create_directories(card / "Video");
    if (!make_movie(card / "Video" / "clip.mp4", 4)) GTEST_SKIP() << "no ffmpeg with x264";
    const fs::path stick = standin::test::scratch("stick-beside-card");
    fs::create_directories(stick / "Music");
    StartOn(stick, true, card);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitPlayerSaid("PlayCurrent :: \\SDMMC Card\\Video\\clip.mp4"));
    auto end = WaitPlayerSaid("END :: Play Repeat");
    ASSERT_TRUE(end) << "the end of the movie was not found";
    const auto ended = Clock::now();
    auto again = WaitPlayerSaid("END :: Play Repeat", *end + 1);
    ASSERT_TRUE(again) << "the movie did not play to its end again";
    // Seen late, never early: three of its four seconds at least.
    EXPECT_GE(Clock::now() - ended, std::chrono::seconds(3)) << "it ended again without playing";
    EXPECT_LE(PlayerSaidCount("Seek :: 0", *end), 2u);
    EXPECT_FALSE(PlayerSaid("NEXT::", *end)) << "another file was chosen";
}

// The folder --media names is what plays, whatever the card holds: a kept unit whose card got
// the build's songs at an earlier start and whose player played the card last, and a new
// unit (the card gets no songs then). With --card too, the card is that folder (not written
// to) and plays first, the first storage in.
TEST_F(MediaUnit, TheFolderGivenIsWhatPlays) {
    const fs::path song = fs::path(UNIT_LAUNCH_MEDIA) / "Music" / "Classic" / "01 Arirang.mp3";
    if (!fs::exists(song)) GTEST_SKIP() << "needs the build's stick " << UNIT_LAUNCH_MEDIA;
    const fs::path stick = standin::test::scratch("my-stick");
    const fs::path mine = standin::test::scratch("my-card");
    for (const fs::path& folder : {stick / "Songs", mine / "Tracks"}) {
        fs::create_directories(folder);
        fs::copy_file(song, folder / "mine.mp3", fs::copy_options::overwrite_existing);
    }
    const fs::path root = ce::runtime::root_dir();
    const fs::path card = standin::storage_root_path(STORAGE_ID_SDMMC);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool with_card;
        const char* plays;
    };
    const Case cases[] = {
        {"a kept unit that played its card's songs last",
         [&] {
             fs::create_directories(card / "Music");
             fs::copy_file(song, card / "Music" / "01 song.mp3",
                           fs::copy_options::overwrite_existing);
             ASSERT_TRUE(write_settings_last_on(STORAGE_ID_SDMMC));
         },
         false, "PlayCurrent :: \\MUL_USB\\Songs\\mine.mp3"},
        {"a new unit", [] {}, false, "PlayCurrent :: \\MUL_USB\\Songs\\mine.mp3"},
        {"a new unit with --card", [] {}, true, "PlayCurrent :: \\SDMMC Card\\Tracks\\mine.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit: no card folder yet, no player settings.
        std::error_code ec;
        if (fs::is_symlink(card, ec))
            fs::remove(card, ec);
        else
            fs::remove_all(card, ec);
        fs::create_directories(root / "NAND Flash");
        fs::remove(root / "NAND Flash" / "Multimedia.cfg", ec);
        c.arrange();
        if (HasFatalFailure()) return;
        std::vector<std::string> args{"--root",       root.string(), "--headless", "--media",
                                      stick.string(), "--app",       "music"};
        if (c.with_card) args.insert(args.end(), {"--card", mine.string()});
        run_ = std::make_unique<LauncherRun>(
            args, std::vector<std::string>{"HEADUNIT_AUDIO=file", "HEADUNIT_AUDIO_OUT=/dev/null"},
            standin::test::scratch("launch.log"));
        ASSERT_TRUE(run_->up()) << run_->output();
        EXPECT_TRUE(WaitPlayerSaid(c.plays)) << "it does not play " << c.plays;
        EXPECT_FALSE(PlayerSaid("PlayCurrent :: \\SDMMC Card\\Music")) << "the card's song played";
        StopUnit();
        if (c.with_card) {
            EXPECT_EQ(fs::read_symlink(card, ec), mine);
            EXPECT_EQ(std::distance(fs::recursive_directory_iterator(mine), {}), 2)
                << "the card's folder was written to";
        } else if (std::string(c.what) == "a new unit") {
            EXPECT_FALSE(fs::exists(card / "Music")) << "the card got the build's songs";
        }
    }
}

// unitctl names the window that took a key (the main menu hands the unit's keys on), a
// digit is a key by its name, a key that is none is refused in a few words, and the main
// menu's "show video" switches a player that shows music.
TEST_F(MediaUnit, KeysNameTheWindowThatTookThemAndShowVideoSwitchesThePlayer) {
    const fs::path stick = standin::test::scratch("stick");
    if (!make_stick(stick)) GTEST_SKIP() << "no ffmpeg with x264 to make the movie";
    StartOn(stick, true, {}, "music");
    Unit unit(run_->runtime());
    const fs::path out = standin::test::scratch("unitctl.out");
    ASSERT_EQ(Unitctl({"key", "next"}), 0);
    EXPECT_EQ(read_lines(out).at(0).rfind("\"ZAL_MULTIMEDIA\"", 0), 0u) << read_lines(out)[0];
    EXPECT_EQ(Unitctl({"key", "digit1"}), 0);
    EXPECT_EQ(Unitctl({"key", "digit11"}), 2);
    EXPECT_LT(read_lines(out).size(), 4u);

    const size_t from = unit.menu_lines();
    ASSERT_EQ(unit.menu("show video"), "ok");
    auto video_active = launchtest::fields_are({{"dir", "in"}, {"msg", "UM_APP_ACTIVE_REPORT"}});
    EXPECT_TRUE(until([&] {
        auto lines = read_lines(run_->runtime() / "mainmenu.jsonl");
        for (size_t i = from; i < lines.size(); ++i)
            if (video_active(lines[i]) && lines[i].find("\"lParam\":13") != std::string::npos)
                return true;
        return false;
    })) << "the player did not report itself as video";
}

}  // namespace
