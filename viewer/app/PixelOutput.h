#pragma once
// The viewer's pixel callbacks of the SoC codec library, each writing through the picture
// its decode hands it (the user pointer of the codec record, or the decode step's bits):
// RGB565 and 32-bit pictures for the photo view, planar YUV 4:2:0 frames for the
// decode-ahead worker. Every index and chroma position is checked against the picture.
#include <cstddef>
#include <cstdint>

#include "ce/soc_codec.h"

namespace leafshow {

// A picture in memory the callbacks write into.
struct PixelTarget {
    void* bits = nullptr;
    unsigned width = 0, height = 0;
    size_t pixels() const { return size_t(width) * height; }
};

// R, G and B in 8 bits each as RGB565.
inline uint16_t rgb565(int r, int g, int b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Samples of kind TCC_SAMPLE_YCBCR (JFIF equations) or TCC_SAMPLE_RGB as RGB565; any other
// kind is black.
uint16_t sample_to_rgb565(int v0, int v1, int v2, int kind);

struct Yuv {
    int y, cb, cr;
};
// R, G, B to Y, Cb, Cr in 20-bit fixed point (Rec. 601), each limited to 0..255. With
// `truncate_chroma` the chroma products are divided (toward zero) instead of shifted.
Yuv rgb_to_yuv(int r, int g, int b, bool truncate_chroma);

// TCC_PUT_PIXEL callbacks; `user` is a PixelTarget.
void PutPixelRgb565(void* user, int v0, int v1, int v2, unsigned index, unsigned column,
                    unsigned row, int kind);
void PutPixelArgb32(void* user, int v0, int v1, int v2, unsigned index, unsigned column,
                    unsigned row, int kind);
// Y at the index; Cb and Cr when both column and row are odd, at (row / 2) x (width / 2) +
// column / 2 of the U and V planes (after width x height and width x height x 5 / 4 bytes).
void PutPixelYuv420(void* user, int v0, int v1, int v2, unsigned index, unsigned column,
                    unsigned row, int kind);
// TCC_JPEG_ROWS callbacks; `bits` is a PixelTarget. The YUV one takes chroma from samples
// whose column and row are both even.
void PutJpegRowsRgb565(void* bits, const TCC_JPEG_SAMPLE* samples, int count, int kind);
void PutJpegRowsYuv420(void* bits, const TCC_JPEG_SAMPLE* samples, int count, int kind);

}  // namespace leafshow
