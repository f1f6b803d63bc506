// The media player in the whole unit opening twelve movies one after another with the seek
// key, each with a caption file beside it: every open shows that movie's caption over the
// picture while it is due. The movies are one plain colour, so the caption is all that
// changes where it is drawn. Each open waits for its caption to hold still on the screen.
#include <cstdio>
#include <fstream>

#include "ce/gdi_image.h"
#include "media_unit.h"

namespace {

using namespace mediaunit;

// The bottom rows of a caption's line in the video window, below the title that shows the
// file's name over the picture after an open.
constexpr RECT kCaptionRows{120, 322, 680, 340};
constexpr int kMovies = 12;

std::string Name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%02d", i);
    return buf;
}

TEST_F(MediaUnit, TwelveMoviesOpenedByNextEachShowTheirCaptionWhileItIsDue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "twelve movies in real time run in the plain build only";
#endif
    // m00 has no caption: its picture is what the rows show without one.
    const fs::path stick = standin::test::scratch("stick-captions");
    fs::create_directories(stick / "Movies");
    if (!make_movie(stick / "Movies" / "m00.mp4", 30, 0, "color=c=0x204060:size=320x240:rate=25"))
        GTEST_SKIP() << "no ffmpeg with x264";
    for (int i = 1; i <= kMovies; ++i) {
        fs::copy_file(stick / "Movies" / "m00.mp4", stick / "Movies" / (Name(i) + ".mp4"),
                      fs::copy_options::overwrite_existing);
        std::ofstream(stick / "Movies" / (Name(i) + ".srt"))
            << "1\n00:00:00,500 --> 00:00:09,000\nCaption " << i << " of " << Name(i) << "\n";
    }
    StartOn(stick);
    if (HasFatalFailure()) return;
    Unit unit(run_->runtime());
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the first movie does not play";
    const auto bare = unit.settled(kCaptionRows);
    ASSERT_TRUE(bare) << "the picture does not hold still";

    std::vector<ce::gdi::Image> shown;
    for (int i = 1; i <= kMovies; ++i) {
        SCOPED_TRACE(Name(i));
        const size_t from = PlayerLines();
        ASSERT_EQ(unit.menu("key seek-up"), "ok");
        auto opened = WaitPlayerSaid("PlayCurrent :: \\MUL_USB\\Movies\\" + Name(i) + ".mp4", from);
        ASSERT_TRUE(opened) << "the next movie was not started";
        ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph", *opened)) << "the movie does not play";
        auto caption = unit.settled(kCaptionRows, bare);
        ASSERT_TRUE(caption) << "no caption on the screen";
        ce::gdi::write_png(standin::test::scratch("caption-" + Name(i) + ".png"), *caption);
        // Each movie's own line: no two look alike.
        for (size_t k = 0; k < shown.size(); ++k)
            EXPECT_NE(caption->pixels, shown[k].pixels) << "the caption of " << Name(int(k) + 1);
        shown.push_back(std::move(*caption));
    }
    EXPECT_FALSE(PlayerSaid("popup 6")) << "a movie did not open";
}

}  // namespace
