// Composing the video plane: the picture replaces exactly the key-coloured pixels inside
// its rectangle, fitted with its aspect kept, black around it; the overlay's set pixels
// lie over it; nothing outside the area asked is touched.
#include <gtest/gtest.h>

#include <vector>

#include "ce/video_plane.h"

namespace {

using ce::ui::video::compose;
using ce::ui::video::fit;
using ce::ui::video::Pixels;

TEST(VideoFit, KeepsTheAspectAndCentres) {
    struct Case {
        RECT dst;
        int w, h;
        RECT want;
    } cases[] = {
        {{0, 0, 800, 480}, 320, 240, {80, 0, 720, 480}},      // 4:3 on a wide screen
        {{400, 0, 800, 480}, 320, 240, {400, 90, 800, 390}},  // the right half
        {{0, 0, 800, 480}, 1920, 1080, {0, 15, 800, 465}},    // 16:9
        {{0, 0, 0, 480}, 320, 240, {0, 0, 0, 0}},             // empty rectangle
        {{0, 0, 800, 480}, 0, 240, {0, 0, 0, 0}},             // no picture
    };
    for (auto& c : cases) {
        RECT r = fit(c.dst, c.w, c.h);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(VideoCompose, ReplacesOnlyTheExactKeyInsideTheRectangleAndArea) {
    constexpr int W = 8, H = 4;
    constexpr uint32_t kKey = 0x100010;
    std::vector<uint32_t> screen(W * H, kKey);
    screen[1] = kKey + 1;                                // one step off the key: the window's own
    screen[2] = 0xFF000000 | kKey;                       // the unused top byte does not matter
    std::vector<uint32_t> frame = {0x112233, 0x445566};  // 2 x 1, stretched to 8 x 4
    compose(screen.data(), W, RECT{0, 0, W, 3}, RECT{0, 0, W, H}, kKey, Pixels{frame.data(), 2, 1},
            Pixels{}, POINT{});
    EXPECT_EQ(screen[0], 0x112233u);
    EXPECT_EQ(screen[1], kKey + 1);
    EXPECT_EQ(screen[2], 0x112233u);
    EXPECT_EQ(screen[7], 0x445566u);
    EXPECT_EQ(screen[3 * W], kKey) << "the row outside the area stays";
}

TEST(VideoCompose, BlackAroundThePictureAndTheOverlayOverIt) {
    constexpr int W = 8, H = 4;
    constexpr uint32_t kKey = 0x100010;
    std::vector<uint32_t> screen(W * H, kKey);
    std::vector<uint32_t> frame(4, 0x00FF00);  // 2 x 2 in 8 x 4: 4 x 4 in the middle
    std::vector<uint32_t> overlay = {0xFFFFFFFF, 0x00FFFFFF};  // one set, one clear
    compose(screen.data(), W, RECT{0, 0, W, H}, RECT{0, 0, W, H}, kKey, Pixels{frame.data(), 2, 2},
            Pixels{overlay.data(), 2, 1}, POINT{3, 1});
    EXPECT_EQ(screen[0], 0u) << "beside the fitted picture";
    EXPECT_EQ(screen[2], 0x00FF00u);
    EXPECT_EQ(screen[1 * W + 3], 0xFFFFFFu) << "the overlay's set pixel";
    EXPECT_EQ(screen[1 * W + 4], 0x00FF00u) << "its clear pixel shows the picture";
    EXPECT_EQ(screen[1 * W + 6], 0u);
}

TEST(VideoCompose, WithoutAFrameTheKeyedPixelsAreBlack) {
    std::vector<uint32_t> screen(4, 0x100010);
    compose(screen.data(), 4, RECT{0, 0, 4, 1}, RECT{1, 0, 3, 1}, 0x100010, Pixels{}, Pixels{},
            POINT{});
    EXPECT_EQ(screen, (std::vector<uint32_t>{0x100010, 0, 0, 0x100010}));
}

}  // namespace
