// The media player in the whole unit skipping from movie to movie a hundred times with the
// seek key: each next movie opens and plays, and the player's memory, threads and open
// descriptors stay where they were after the first few. Each start comes a second after its
// press, so the run takes a couple of minutes: a test of its own, with its own time limit.
#include <unistd.h>

#include "media_unit.h"

namespace {

using namespace mediaunit;

struct Usage {
    size_t fds = 0, threads = 0;
    long rssKb = 0;
};

size_t Entries(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

std::optional<Usage> UsageOf(pid_t pid) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    Usage u;
    u.fds = Entries(proc / "fd");
    u.threads = Entries(proc / "task");
    for (const auto& l : read_lines(proc / "status"))
        if (l.rfind("VmRSS:", 0) == 0) u.rssKb = std::atol(l.c_str() + 6);
    if (u.fds == 0 || u.threads == 0 || u.rssKb == 0) return std::nullopt;
    return u;
}

// Movies long enough that none ends within a cycle. A sanitizer makes each start several
// times slower, and its own memory (the shadow of the thread stacks the C library keeps for
// reuse) grows over the first few dozen movies although the heap stays flat: fewer cycles
// there, measured after a longer warm-up.
constexpr int kMovies = 4;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWarmUp = 20;
constexpr int kCycles = 60;
#else
constexpr int kWarmUp = 10;
constexpr int kCycles = 100;
#endif

TEST_F(MediaUnit, AHundredNextMoviesKeepThePlayersMemoryThreadsAndDescriptorsFlat) {
    const fs::path stick = standin::test::scratch("stick-cycles");
    fs::create_directories(stick / "Movies");
    if (!make_movie(stick / "Movies" / "m0.mp4")) GTEST_SKIP() << "no ffmpeg with x264";
    for (int i = 1; i < kMovies; ++i)
        fs::copy_file(stick / "Movies" / "m0.mp4",
                      stick / "Movies" / ("m" + std::to_string(i) + ".mp4"),
                      fs::copy_options::overwrite_existing);
    // The player's memory, not the C library's count of arenas: one per thread that ever
    // allocated, up to eight per core, each keeping what it freed (a movie starts some twenty
    // streaming threads). On a machine of many cores that alone grew the figure past the
    // bound below while no graph was kept.
    setenv("MALLOC_ARENA_MAX", "2", 1);
    StartOn(stick);
    unsetenv("MALLOC_ARENA_MAX");
    if (HasFatalFailure()) return;
    Unit unit(run_->runtime());
    ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph")) << "the first movie does not play";
    const pid_t player = PlayerPid();
    ASSERT_NE(player, 0) << "no player process";

    std::optional<Usage> warm;
    long peakRssKb = 0;
    for (int i = 1; i <= kCycles; ++i) {
        SCOPED_TRACE(i);
        const size_t from = PlayerLines();
        ASSERT_EQ(unit.menu("key seek-up"), "ok");
        const std::string next = "\\MUL_USB\\Movies\\m" + std::to_string(i % kMovies) + ".mp4";
        auto opened = WaitPlayerSaid("PlayCurrent :: " + next, from);
        ASSERT_TRUE(opened) << "the next movie was not started";
        ASSERT_TRUE(WaitPlayerSaid("Succeed RunGraph", *opened)) << "the next movie does not play";
        ASSERT_TRUE(WaitPlayerSaid("~ end!!!!", *opened)) << "the open was not handed back";
        auto now = UsageOf(player);
        ASSERT_TRUE(now) << "the player is gone";
        if (i == kWarmUp) warm = now;
        if (i > kWarmUp) peakRssKb = std::max(peakRssKb, now->rssKb);
    }
    ASSERT_TRUE(warm);
    // What is left after a cycle settles: let the last movie's graph threads come and go.
    std::optional<Usage> last;
    EXPECT_TRUE(until([&] {
        last = UsageOf(player);
        return last && last->fds <= warm->fds + 2 && last->threads <= warm->threads + 2;
    })) << "descriptors "
        << warm->fds << " -> " << (last ? last->fds : 0) << ", threads " << warm->threads << " -> "
        << (last ? last->threads : 0);
    // A graph kept per movie would hold tens of megabytes after ninety of them, some after forty.
    EXPECT_LT(peakRssKb, warm->rssKb + 48 * 1024)
        << "memory " << warm->rssKb << " kB -> " << peakRssKb << " kB";
    EXPECT_FALSE(PlayerSaid("popup 6")) << "a movie did not open";
    if (last)
        std::printf(
            "after %d and %d movies: descriptors %zu and %zu, threads %zu and %zu, "
            "memory %ld kB and at most %ld kB\n",
            kWarmUp, kCycles, warm->fds, last->fds, warm->threads, last->threads, warm->rssKb,
            peakRssKb);
}

}  // namespace
