#pragma once
// The decoders' turn of their picture to an absolute angle (0, 90, 180 or 270 degrees,
// clockwise) from the angle it has now: a quarter turn either way when the new angle is
// 90 degrees from the current one, else a half turn.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace leafshow {

enum class Turn { None, Clockwise, CounterClockwise, Half };

// The turn from `current` to `angle`; None when they are equal.
Turn turn_between(int current, int angle);

struct Turned {
    std::vector<uint8_t> pixels;
    unsigned width = 0, height = 0;
};
// The w x h picture of `bytes_per_pixel` (2 or 4) bytes a pixel, rows top to bottom, turned;
// empty when the sizes do not match the pixels.
Turned turn_pixels(const uint8_t* pixels, size_t size, unsigned w, unsigned h,
                   unsigned bytes_per_pixel, Turn turn);

}  // namespace leafshow
