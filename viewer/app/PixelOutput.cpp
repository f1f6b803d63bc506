#include "PixelOutput.h"

#include <algorithm>

namespace leafshow {
namespace {

int clamp8(int64_t v) {
    return int(std::clamp<int64_t>(v, 0, 255));
}

// Coefficients over 2^20. The luma weights add up to 2^20 and each chroma row to 0, so that
// grey stays grey (Y = the grey level, Cb = Cr = 128).
constexpr int64_t kYr = 313524, kYg = 615514, kYb = 119537;
constexpr int64_t kCbR = -177209, kCbG = -347079, kCbB = 524288;
constexpr int64_t kCrR = 524288, kCrG = -439353, kCrB = -84934;

void put_yuv(const PixelTarget& t, const Yuv& c, unsigned index, unsigned column, unsigned row,
             bool chroma) {
    auto* bytes = static_cast<uint8_t*>(t.bits);
    if (!bytes || index >= t.pixels()) return;
    bytes[index] = uint8_t(c.y);
    if (!chroma || column >= t.width || row >= t.height) return;
    const size_t at = size_t(row / 2) * (t.width / 2) + column / 2;
    const size_t u = t.pixels(), v = t.pixels() * 5 / 4;
    if (v + at >= t.pixels() * 3 / 2 || at >= t.pixels() / 4) return;
    bytes[u + at] = uint8_t(c.cb);
    bytes[v + at] = uint8_t(c.cr);
}

bool yuv_of(int v0, int v1, int v2, int kind, bool truncate, Yuv& out) {
    if (kind == TCC_SAMPLE_YCBCR) {
        out = Yuv{v0, v1, v2};
        return true;
    }
    if (kind == TCC_SAMPLE_RGB) {
        out = rgb_to_yuv(v0, v1, v2, truncate);
        return true;
    }
    return false;
}

}  // namespace

uint16_t sample_to_rgb565(int v0, int v1, int v2, int kind) {
    if (kind == TCC_SAMPLE_RGB) return rgb565(v0, v1, v2);
    if (kind != TCC_SAMPLE_YCBCR) return 0;
    // The codec's own JFIF converter, on one sample.
    TCC_JPEG_SAMPLE sample{v0, v1, v2, 0, 0, 0};
    uint16_t out = 0;
    TCCXXX_JPEGDEC_ConvertSamples(&sample, 1, &out);
    return out;
}

Yuv rgb_to_yuv(int r, int g, int b, bool truncate_chroma) {
    auto chroma = [&](int64_t sum) { return truncate_chroma ? sum / (1 << 20) : sum >> 20; };
    return Yuv{clamp8((kYr * r + kYg * g + kYb * b) >> 20),
               clamp8(chroma(kCbR * r + kCbG * g + kCbB * b) + 128),
               clamp8(chroma(kCrR * r + kCrG * g + kCrB * b) + 128)};
}

void PutPixelRgb565(void* user, int v0, int v1, int v2, unsigned index, unsigned, unsigned,
                    int kind) {
    auto* t = static_cast<PixelTarget*>(user);
    if (!t || !t->bits || index >= t->pixels()) return;
    static_cast<uint16_t*>(t->bits)[index] = sample_to_rgb565(v0, v1, v2, kind);
}

void PutPixelArgb32(void* user, int v0, int v1, int v2, unsigned index, unsigned, unsigned,
                    int kind) {
    auto* t = static_cast<PixelTarget*>(user);
    if (kind != TCC_SAMPLE_RGB || !t || !t->bits || index >= t->pixels()) return;
    static_cast<uint32_t*>(t->bits)[index] =
        uint32_t(v0 & 0xFF) << 16 | uint32_t(v1 & 0xFF) << 8 | uint32_t(v2 & 0xFF);
}

void PutPixelYuv420(void* user, int v0, int v1, int v2, unsigned index, unsigned column,
                    unsigned row, int kind) {
    auto* t = static_cast<PixelTarget*>(user);
    Yuv c{};
    if (!t || !yuv_of(v0, v1, v2, kind, true, c)) return;
    put_yuv(*t, c, index, column, row, column % 2 == 1 && row % 2 == 1);
}

void PutJpegRowsRgb565(void* bits, const TCC_JPEG_SAMPLE* samples, int count, int kind) {
    for (int i = 0; i < count; ++i)
        PutPixelRgb565(bits, samples[i].v0, samples[i].v1, samples[i].v2, samples[i].index,
                       samples[i].column, samples[i].row, kind);
}

void PutJpegRowsYuv420(void* bits, const TCC_JPEG_SAMPLE* samples, int count, int kind) {
    auto* t = static_cast<PixelTarget*>(bits);
    for (int i = 0; i < count; ++i) {
        const TCC_JPEG_SAMPLE& s = samples[i];
        Yuv c{};
        if (!t || !yuv_of(s.v0, s.v1, s.v2, kind, false, c)) return;
        put_yuv(*t, c, s.index, s.column, s.row, s.column % 2 == 0 && s.row % 2 == 0);
    }
}

}  // namespace leafshow
