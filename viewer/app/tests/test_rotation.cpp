// The decoders' turns: which turn an absolute angle asks for, and where each pixel goes.
#include <gtest/gtest.h>

#include <cstring>

#include "Rotation.h"

namespace leafshow {
namespace {

TEST(Rotation, TheTurnFollowsFromTheCurrentAngle) {
    struct Case {
        int current, angle;
        Turn want;
    };
    for (auto c :
         {Case{0, 90, Turn::Clockwise}, Case{0, 270, Turn::CounterClockwise},
          Case{0, 180, Turn::Half}, Case{270, 0, Turn::Clockwise},
          Case{90, 0, Turn::CounterClockwise}, Case{90, 90, Turn::None}, Case{45, 135, Turn::Half}})
        EXPECT_EQ(turn_between(c.current, c.angle), c.want) << c.current << " -> " << c.angle;
}

// 3 x 2 of 16-bit pixels numbered 1..6 row by row.
std::vector<uint16_t> turned(Turn turn, unsigned& w, unsigned& h) {
    const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
    auto out = turn_pixels(reinterpret_cast<const uint8_t*>(src), sizeof src, 3, 2, 2, turn);
    w = out.width;
    h = out.height;
    std::vector<uint16_t> px(out.pixels.size() / 2);
    std::memcpy(px.data(), out.pixels.data(), out.pixels.size());
    return px;
}

TEST(Rotation, PixelsGoWhereTheTurnTakesThem) {
    unsigned w = 0, h = 0;
    EXPECT_EQ(turned(Turn::Clockwise, w, h), (std::vector<uint16_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(turned(Turn::CounterClockwise, w, h), (std::vector<uint16_t>{3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(turned(Turn::Half, w, h), (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(w, 3u);
    // 32-bit pixels, and sizes that do not match the pixels.
    const uint32_t wide[2] = {0x11223344, 0x55667788};
    auto out = turn_pixels(reinterpret_cast<const uint8_t*>(wide), 8, 2, 1, 4, Turn::Clockwise);
    ASSERT_EQ(out.pixels.size(), 8u);
    EXPECT_EQ(out.width, 1u);
    EXPECT_TRUE(
        turn_pixels(reinterpret_cast<const uint8_t*>(wide), 7, 2, 1, 4, Turn::Half).pixels.empty());
    EXPECT_TRUE(
        turn_pixels(reinterpret_cast<const uint8_t*>(wide), 8, 2, 1, 3, Turn::Half).pixels.empty());
}

}  // namespace
}  // namespace leafshow
