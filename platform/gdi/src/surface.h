#pragma once
// A rectangle of pixels in one of the formats bitmaps keep, read and written a row at a
// time as XRGB8888 (0x00RRGGBB). XRGB32 surfaces are also reachable directly.
#include <cstddef>
#include <cstdint>

namespace ce::gdi {

enum class Format : uint8_t { XRGB32, BGR24, RGB565, RGB555 };

int bits_per_pixel(Format format);

struct Surface {
    uint8_t* top = nullptr;  // first byte of the top row
    ptrdiff_t pitch = 0;     // bytes from one row to the next one down (negative bottom-up)
    int width = 0;
    int height = 0;
    Format format = Format::XRGB32;

    bool empty() const { return top == nullptr || width <= 0 || height <= 0; }
    uint8_t* row(int y) const { return top + pitch * y; }
    // Only for XRGB32.
    uint32_t* row32(int y) const { return reinterpret_cast<uint32_t*>(row(y)); }
    bool direct() const { return format == Format::XRGB32; }

    // n pixels from (x, y) to XRGB8888 and back; callers keep the span inside the surface.
    void load(int x, int y, int n, uint32_t* out) const;
    void store(int x, int y, int n, const uint32_t* in) const;
    uint32_t get(int x, int y) const;
    void put(int x, int y, uint32_t xrgb) const;
    bool same_memory(const Surface& other) const { return top == other.top; }
};

// COLORREF (0x00BBGGRR) <-> XRGB8888 (0x00RRGGBB).
inline uint32_t xrgb_from_colorref(uint32_t c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint32_t colorref_from_xrgb(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// What a pixel of `xrgb` becomes once stored in `format` and read back.
uint32_t quantize(Format format, uint32_t xrgb);

}  // namespace ce::gdi
