/*
 * Converts rows of pixels between the four storage formats and the common XRGB8888 form that
 * drawing code works in. load and store switch on the format once per run and then loop; get and
 * put are runs of one pixel through the same paths. quantize uses the same packing and widening
 * helpers, so it gives what a stored pixel reads back as. Nothing here checks coordinates: x, y
 * and n must already lie inside the surface.
 */
#include "surface.h"

#include <cstring>

namespace ce::gdi {
namespace {

// 5 or 6 bits widened to 8 so that full scale stays full scale (magenta keys stay exact).
inline uint32_t widen5(uint32_t v) {
    // The top bits are repeated in the low ones: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 =
    // 132.
    return (v << 3) | (v >> 2);
}
inline uint32_t widen6(uint32_t v) {
    return (v << 2) | (v >> 4);
}

inline uint32_t from565(uint16_t v) {
    return (widen5(v >> 11) << 16) | (widen6((v >> 5) & 0x3F) << 8) | widen5(v & 0x1F);
}
inline uint16_t to565(uint32_t p) {
    // Low bits are cut off, not rounded: red 0x12 is kept as 2 and widens back to 0x10.
    return static_cast<uint16_t>(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x1F));
}
inline uint32_t from555(uint16_t v) {
    // The top bit of the word is masked off and has no effect; to555 writes it as 0.
    return (widen5((v >> 10) & 0x1F) << 16) | (widen5((v >> 5) & 0x1F) << 8) | widen5(v & 0x1F);
}
inline uint16_t to555(uint32_t p) {
    return static_cast<uint16_t>(((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F));
}

// Copying the bytes avoids an unaligned or wrongly typed 16-bit access; the byte order is the
// machine's.
inline uint16_t read16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void write16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

}  // namespace

int bits_per_pixel(Format format) {
    switch (format) {
        case Format::XRGB32:
            return 32;
        case Format::BGR24:
            return 24;
        case Format::RGB565:
        case Format::RGB555:
            return 16;
    }
    return 32;
}

void Surface::load(int x, int y, int n, uint32_t* out) const {
    const uint8_t* r = row(y);
    switch (format) {
        case Format::XRGB32: {
            const uint32_t* p = reinterpret_cast<const uint32_t*>(r) + x;
            // The fourth byte is dropped, so callers see 0x00RRGGBB whatever it held.
            for (int i = 0; i < n; ++i) out[i] = p[i] & 0x00FFFFFF;
            break;
        }
        case Format::BGR24: {
            const uint8_t* p = r + static_cast<ptrdiff_t>(x) * 3;
            for (int i = 0; i < n; ++i, p += 3) out[i] = (p[2] << 16) | (p[1] << 8) | p[0];
            break;
        }
        case Format::RGB565: {
            const uint8_t* p = r + static_cast<ptrdiff_t>(x) * 2;
            for (int i = 0; i < n; ++i, p += 2) out[i] = from565(read16(p));
            break;
        }
        case Format::RGB555: {
            const uint8_t* p = r + static_cast<ptrdiff_t>(x) * 2;
            for (int i = 0; i < n; ++i, p += 2) out[i] = from555(read16(p));
            break;
        }
    }
}

void Surface::store(int x, int y, int n, const uint32_t* in) const {
    uint8_t* r = row(y);
    switch (format) {
        case Format::XRGB32: {
            uint32_t* p = reinterpret_cast<uint32_t*>(r) + x;
            // Writing a pixel also clears its fourth byte.
            for (int i = 0; i < n; ++i) p[i] = in[i] & 0x00FFFFFF;
            break;
        }
        case Format::BGR24: {
            uint8_t* p = r + static_cast<ptrdiff_t>(x) * 3;
            for (int i = 0; i < n; ++i, p += 3) {
                p[0] = static_cast<uint8_t>(in[i]);
                p[1] = static_cast<uint8_t>(in[i] >> 8);
                p[2] = static_cast<uint8_t>(in[i] >> 16);
            }
            break;
        }
        case Format::RGB565: {
            uint8_t* p = r + static_cast<ptrdiff_t>(x) * 2;
            for (int i = 0; i < n; ++i, p += 2) write16(p, to565(in[i]));
            break;
        }
        case Format::RGB555: {
            uint8_t* p = r + static_cast<ptrdiff_t>(x) * 2;
            for (int i = 0; i < n; ++i, p += 2) write16(p, to555(in[i]));
            break;
        }
    }
}

uint32_t Surface::get(int x, int y) const {
    uint32_t v;
    load(x, y, 1, &v);
    return v;
}

void Surface::put(int x, int y, uint32_t xrgb) const {
    store(x, y, 1, &xrgb);
}

uint32_t quantize(Format format, uint32_t xrgb) {
    switch (format) {
        case Format::RGB565:
            return from565(to565(xrgb));
        case Format::RGB555:
            return from555(to555(xrgb));
        default:
            // The other formats keep all eight bits of each channel.
            return xrgb & 0x00FFFFFF;
    }
}

}  // namespace ce::gdi
