// The media player in the whole unit meeting files it cannot play, as a person's stick
// holds them: each is passed over with its popup, the list goes on forward, and nothing of
// it reaches the terminal; a caption file it will not read leaves its movie playing.
#include <fstream>
#include <random>

#include "media_unit.h"

namespace {

using namespace mediaunit;

// The files the player opened from line `from` of its log on, as their names.
std::vector<std::string> Opened(const fs::path& runtime, size_t from) {
    const std::string said = "PlayCurrent :: ";
    std::vector<std::string> out;
    const auto lines = read_lines(runtime / "clipdeck.log");
    for (size_t i = from; i < lines.size(); ++i) {
        const auto at = lines[i].find(said);
        if (at == std::string::npos) continue;
        const std::string path = lines[i].substr(at + said.size());
        out.push_back(path.substr(path.rfind('\\') + 1));
    }
    return out;
}

bool make_mp3(const fs::path& file, int seconds) {
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=330:duration=" +
        std::to_string(seconds) + " -ac 2 -b:a 128k -c:a libmp3lame '" + file.string() +
        "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void write_head(const fs::path& from, const fs::path& to, size_t bytes) {
    std::ifstream in(from, std::ios::binary);
    std::vector<char> head(bytes);
    in.read(head.data(), static_cast<std::streamsize>(bytes));
    std::ofstream(to, std::ios::binary).write(head.data(), in.gcount());
}

// No line of the player's reached the terminal as an error.
void ExpectQuietTerminal(const std::string& output) {
    EXPECT_EQ(output.find("clipdeck: [Media]"), std::string::npos) << output;
}

// An empty, a cut and a random "MP3" before a good one, made in list order. Next from the
// good file, pressed again as each bad one shows its popup, takes every file once, forward,
// and the cut one plays out: no skip left over from the file before cuts it short.
TEST_F(MediaUnit, NextOverUnplayableFilesGoesForwardPastEachWithItsPopup) {
    const fs::path stick = standin::test::scratch("stick-unplayable");
    fs::remove_all(stick);
    fs::create_directories(stick / "Music");
    const fs::path good = standin::test::scratch("good.mp3");
    if (!make_mp3(good, 30)) GTEST_SKIP() << "no ffmpeg with lame";
    const fs::path music = stick / "Music";
    std::ofstream(music / "00 empty.mp3");
    // Five seconds of the song: still playing when a skip armed before it would come.
    write_head(good, music / "01 truncated.mp3", 80'000);
    {
        std::mt19937 draw(45);
        std::ofstream noise(music / "02 garbage.mp3", std::ios::binary);
        for (int i = 0; i < 30'000; ++i) noise.put(static_cast<char>(draw() & 0xFF));
    }
    fs::copy_file(good, music / "03 good.mp3");
    StartOn(stick, true, {}, "music");
    if (HasFatalFailure()) return;
    auto playing = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Music\\03 good.mp3");
    ASSERT_TRUE(playing) << "the good file is never reached at the start";
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph", *playing)) << "the good file does not play";

    const size_t from = PlayerLines();
    ASSERT_EQ(Unitctl({"key", "next"}), 0);
    for (const char* bad : {"00 empty.mp3", "02 garbage.mp3"}) {
        SCOPED_TRACE(bad);
        auto opened = WaitPlayerSaid(std::string("PlayCurrent :: \\MUL_USB\\Music\\") + bad, from);
        ASSERT_TRUE(opened) << "not reached";
        ASSERT_TRUE(WaitPlayerSaid("popup 6", *opened)) << "no popup for it";
        // Pressed while its popup shows, before its own skip.
        ASSERT_EQ(Unitctl({"key", "next"}), 0);
    }
    auto back = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Music\\03 good.mp3", from);
    ASSERT_TRUE(back) << "the good file is not played again";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *back)) << "the good file does not play";
    EXPECT_EQ(Opened(run_->runtime(), from),
              (std::vector<std::string>{"00 empty.mp3", "01 truncated.mp3", "02 garbage.mp3",
                                        "03 good.mp3"}));
    auto cut = PlayerSaid("PlayCurrent :: \\MUL_USB\\Music\\01 truncated.mp3", from);
    auto after = PlayerSaid("PlayCurrent :: \\MUL_USB\\Music\\02 garbage.mp3", from);
    ASSERT_TRUE(cut && after);
    auto ended = PlayerSaid("PLAY END", *cut);
    EXPECT_TRUE(ended && *ended < *after) << "the cut file was skipped before its end";
    EXPECT_EQ(PlayerSaidCount("not a media file", from), 2u);
    StopUnit();
    ExpectQuietTerminal(run_->output());
}

// A 5.5 MB AVI of pictures and PCM sound, and its first 100 kB after it: the cut one plays
// the half second it holds and gives way to the next, which plays whole, with its sound.
TEST_F(MediaUnit, ACutAviGivesWayToTheNextAndAWholeOnePlays) {
    const fs::path stick = standin::test::scratch("stick-cut-avi");
    fs::remove_all(stick);
    fs::create_directories(stick / "Video");
    const fs::path whole = standin::test::scratch("whole.avi");
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=30 "
        "-f lavfi -i testsrc=size=160x120:rate=10:duration=30 -ac 2 -c:v libx264 -preset "
        "ultrafast -pix_fmt yuv420p -c:a pcm_s16le '" +
        whole.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no ffmpeg with x264";
    write_head(whole, stick / "Video" / "01 cut.avi", 100'000);
    fs::copy_file(whole, stick / "Video" / "02 whole.avi");
    StartOn(stick);
    if (HasFatalFailure()) return;
    auto cut = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Video\\01 cut.avi");
    ASSERT_TRUE(cut) << "the cut file is not opened";
    auto next = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Video\\02 whole.avi", *cut);
    ASSERT_TRUE(next) << "the cut file does not give way";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *next)) << "the whole file does not play";
    EXPECT_TRUE(SoundGrows(44100 * 4)) << "no sound from the whole file";
    EXPECT_FALSE(PlayerSaid("popup 6", *next)) << "the whole file was taken for an unplayable one";
}

// A valid caption file over the reader's 4 MiB beside its movie: the movie plays without
// captions, and the log says why.
TEST_F(MediaUnit, ACaptionFileTooLargeToReadLeavesItsMoviePlaying) {
    const fs::path stick = standin::test::scratch("stick-big-caption");
    fs::remove_all(stick);
    fs::create_directories(stick / "Video");
    if (!make_movie(stick / "Video" / "Pattern.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    {
        std::ofstream srt(stick / "Video" / "Pattern.srt");
        for (int i = 0; srt.tellp() < (5 << 20); ++i) {
            char cue[160];
            std::snprintf(cue, sizeof cue,
                          "%d\n%02d:%02d:%02d,000 --> %02d:%02d:%02d,900\nLine %d of a long "
                          "caption file\n\n",
                          i + 1, i / 3600, i / 60 % 60, i % 60, i / 3600, i / 60 % 60, i % 60,
                          i + 1);
            srt << cue;
        }
    }
    StartOn(stick);
    if (HasFatalFailure()) return;
    auto opened = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Video\\Pattern.mp4");
    ASSERT_TRUE(opened) << "the movie is not opened";
    EXPECT_TRUE(WaitPlayerSaid("Succeed RunGraph", *opened)) << "the movie does not play";
    EXPECT_TRUE(PlayerSaid("Captions off: \\MUL_USB\\Video\\Pattern.srt is larger than"))
        << "the log does not say why there are no captions";
    EXPECT_TRUE(SoundGrows(44100 * 4)) << "no sound from the movie";
    EXPECT_FALSE(PlayerSaid("popup 6")) << "the movie was taken for an unplayable file";
}

}  // namespace
