#pragma once
// The SoC codecs' whole-file read through the caller's read function, and their
// nearest-pixel map from an output coordinate to the picture's.
#include <cstdint>
#include <cstdio>

#include "ce/soc_codec.h"
#include "picture_source.h"

namespace ce::imaging {

// False when the file is empty, cannot be read or is above kMaxEncodedBytes.
bool read_all(FILE* file, TCC_READ_FUNC read, Bytes& out);

// The picture coordinate (of `size` pixels) sampled by output coordinate `at` of `out`.
inline unsigned nearest(unsigned at, unsigned out, unsigned size) {
    return unsigned((uint64_t(2 * at + 1) * size) / (2 * uint64_t(out)));
}

inline uint16_t to_rgb565(uint32_t argb) {
    return uint16_t(((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 |
                    ((argb >> 3) & 0x1F));
}

}  // namespace ce::imaging
