#pragma once
// The rasteriser under every drawing call. A Canvas is what one call may write: a surface,
// the device position of the DC's logical origin and the clip rectangles (surface
// coordinates). Every primitive translates, intersects the clip, returns when empty, then
// writes; functions named *_unclipped say so.
#include <memory>
#include <optional>
#include <vector>

#include "objects.h"
#include "surface.h"

namespace ce::gdi {

inline bool rect_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECT intersect(const RECT& a, const RECT& b) {
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (rect_empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}
inline RECT offset(RECT r, POINT by) {
    return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    Canvas(Canvas&&) = default;
    ~Canvas();  // tells a window target which pixels changed

    Surface surface;
    POINT origin{0, 0};
    std::vector<RECT> clip;
    std::shared_ptr<Target> target;

    RECT to_device(const RECT& r) const { return offset(r, origin); }
    void mark(const RECT& device_rect);

private:
    RECT dirty_{0, 0, 0, 0};
};

// What the DC draws on now; empty when it has nothing (a memory DC without a bitmap of
// its own, a hidden window).
std::optional<Canvas> canvas_of(const DcObj& dc);

// What a blit reads from a DC: the whole surface, with the DC's origin.
struct Source {
    Surface surface;
    POINT origin{0, 0};
};
std::optional<Source> source_of(const DcObj& dc);

// ROP3 helpers: which operands a raster operation (the code in bits 16-23) reads.
inline uint8_t rop_code(DWORD rop) {
    return static_cast<uint8_t>(rop >> 16);
}
inline bool rop_uses_source(uint8_t c) {
    return (((c >> 2) ^ c) & 0x33) != 0;
}
inline bool rop_uses_dest(uint8_t c) {
    return (((c >> 1) ^ c) & 0x55) != 0;
}
inline bool rop_uses_pattern(uint8_t c) {
    return (((c >> 4) ^ c) & 0x0F) != 0;
}
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d);

// Fills `rect` (logical coordinates) with the pattern colour under the raster operation.
void fill(Canvas& canvas, const RECT& rect, uint8_t code, uint32_t pattern);

// Copies src's pixels from device (sx, sy) to logical rect `dst` under the operation.
// The part of the rectangle that lies outside the source is not drawn.
void blit(Canvas& canvas, const RECT& dst, const Surface* src, int sx, int sy, uint8_t code,
          uint32_t pattern);

// Nearest-neighbour stretch of src's device rectangle (sx, sy, scx, scy) into logical
// (x, y, cx, cy); negative sizes mirror. With `key`, source pixels of that colour are
// skipped (and the operation must be SRCCOPY).
void stretch(Canvas& canvas, int x, int y, int cx, int cy, const Surface& src, int sx, int sy,
             int scx, int scy, uint8_t code, uint32_t pattern, std::optional<uint32_t> key);

// A horizontal run [x0, x1) of row y (logical), solid colour.
void span(Canvas& canvas, int y, int x0, int x1, uint32_t xrgb);

}  // namespace ce::gdi
