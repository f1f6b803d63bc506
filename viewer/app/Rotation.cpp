#include "Rotation.h"

#include <cstring>

namespace leafshow {

Turn turn_between(int current, int angle) {
    if (angle == current) return Turn::None;
    const bool known = current == 0 || current == 90 || current == 180 || current == 270;
    if (known && angle == (current + 90) % 360) return Turn::Clockwise;
    if (known && angle == (current + 270) % 360) return Turn::CounterClockwise;
    return Turn::Half;
}

Turned turn_pixels(const uint8_t* pixels, size_t size, unsigned w, unsigned h,
                   unsigned bytes_per_pixel, Turn turn) {
    Turned out;
    const size_t n = size_t(w) * h * bytes_per_pixel;
    if (!pixels || w == 0 || h == 0 || (bytes_per_pixel != 2 && bytes_per_pixel != 4) || size < n)
        return out;
    const bool quarter = turn == Turn::Clockwise || turn == Turn::CounterClockwise;
    out.width = quarter ? h : w;
    out.height = quarter ? w : h;
    out.pixels.resize(n);
    for (unsigned i = 0; i < h; ++i)
        for (unsigned j = 0; j < w; ++j) {
            size_t row = i, column = j;  // Turn::None
            if (turn == Turn::Clockwise) {
                row = j;
                column = h - 1 - i;
            } else if (turn == Turn::CounterClockwise) {
                row = w - 1 - j;
                column = i;
            } else if (turn == Turn::Half) {
                row = h - 1 - i;
                column = w - 1 - j;
            }
            std::memcpy(&out.pixels[(row * out.width + column) * bytes_per_pixel],
                        pixels + (size_t(i) * w + j) * bytes_per_pixel, bytes_per_pixel);
        }
    return out;
}

}  // namespace leafshow
