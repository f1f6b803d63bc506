/*
 * Draws fills, copies, scaled copies and colour-keyed copies on GDI surfaces. A DC is first turned
 * into a Canvas to write to or a Source to read from; a drawing call then moves its rectangle to
 * device coordinates, cuts it by each clip rectangle and works row by row. Rows of surfaces that
 * are not direct pass through per-thread scratch buffers as 32-bit pixels. Written areas gather in
 * the canvas's dirty rectangle, which its destructor reports to the window target, so a canvas has
 * to end before the target learns of the change.
 */
#include "raster.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace ce::gdi {
namespace {

// The colour bits of a pixel; the top byte carries no colour.
constexpr uint32_t kRgb = 0x00FFFFFF;

// Scratch rows for format conversion, one set per thread.
struct Scratch {
    // `src` takes source pixels and `dst` destination pixels; `map` holds the source column of
    // each destination column in stretch().
    std::vector<uint32_t> src, dst;
    std::vector<int> map;
};
// The buffers grow together and never shrink, so checking one is enough. Callers on a thread share
// them: blit() may hold a pointer into `src` while row_op() asks again, which is fine because the
// same or a smaller n never reallocates.
Scratch& scratch(size_t n) {
    thread_local Scratch s;
    if (s.src.size() < n) {
        s.src.resize(n);
        s.dst.resize(n);
        s.map.resize(n);
    }
    return s;
}

// d[i] = op(p, s[i], d[i]) with fast paths for the operations the programs use.
void combine(uint8_t code, const uint32_t* s, uint32_t* d, int n, uint32_t p) {
    // The code is a truth table, as in rop3(). The cases that name `s` need a real source row; the
    // default case takes a null one as zeros.
    switch (code) {
        case 0xCC:
            // The pixels move unchanged, top byte included, unlike in the cases that mask with
            // kRgb.
            std::memmove(d, s, sizeof(uint32_t) * n);
            return;
        case 0x66:
            for (int i = 0; i < n; ++i) d[i] = (d[i] ^ s[i]) & kRgb;
            return;
        case 0x88:
            for (int i = 0; i < n; ++i) d[i] = d[i] & s[i] & kRgb;
            return;
        case 0xEE:
            for (int i = 0; i < n; ++i) d[i] = (d[i] | s[i]) & kRgb;
            return;
        case 0x00:
            std::fill(d, d + n, 0u);
            return;
        case 0xFF:
            std::fill(d, d + n, kRgb);
            return;
        case 0xF0:
            std::fill(d, d + n, p & kRgb);
            return;
        case 0x55:
            for (int i = 0; i < n; ++i) d[i] = ~d[i] & kRgb;
            return;
        case 0x5A:
            for (int i = 0; i < n; ++i) d[i] = (d[i] ^ p) & kRgb;
            return;
        default:
            for (int i = 0; i < n; ++i) d[i] = rop3(code, p, s ? s[i] : 0, d[i]);
            return;
    }
}

// One row segment: reads the source row (if the operation does), combines, writes back.
void row_op(const Surface& dst, int x, int y, int n, const uint32_t* src_row, uint8_t code,
            uint32_t pattern) {
    if (dst.direct()) {
        combine(code, src_row, dst.row32(y) + x, n, pattern);
        return;
    }
    Scratch& s = scratch(n);
    // A code that ignores the destination skips the load: what the scratch row still holds cannot
    // affect the result, and all n pixels are stored anyway.
    if (rop_uses_dest(code)) dst.load(x, y, n, s.dst.data());
    combine(code, src_row, s.dst.data(), n, pattern);
    dst.store(x, y, n, s.dst.data());
}

RECT bounds(const Surface& s) {
    return RECT{0, 0, s.width, s.height};
}

// Nearest source index for destination offset u of a run of `dn` covering `sn` sources.
inline int map_index(int64_t u, int64_t dn, int64_t sn, bool mirror) {
    // Samples at the centre of the destination pixel, (u + 1/2) * sn / dn, in whole numbers.
    // Shrinking 4 sources to 2 gives 4 / 4 = 1 and 12 / 4 = 3; mirrored, 2 and 0. For u from 0 to
    // dn - 1 the result stays within 0 to sn - 1.
    int64_t v = ((2 * u + 1) * sn) / (2 * dn);
    return static_cast<int>(mirror ? sn - 1 - v : v);
}

}  // namespace

Canvas::~Canvas() {
    // The target hears of one rectangle for the whole life of the canvas, and of none when nothing
    // was marked.
    if (target && !rect_empty(dirty_)) target->changed(dirty_);
}

void Canvas::mark(const RECT& r) {
    if (rect_empty(r)) return;
    // An empty rectangle is replaced rather than merged, or its corner would be drawn into the
    // result.
    if (rect_empty(dirty_)) {
        dirty_ = r;
        return;
    }
    // The result is a bounding box and may cover pixels nobody wrote: (0, 0, 10, 10) with (20, 20,
    // 30, 30) gives (0, 0, 30, 30).
    dirty_.left = std::min(dirty_.left, r.left);
    dirty_.top = std::min(dirty_.top, r.top);
    dirty_.right = std::max(dirty_.right, r.right);
    dirty_.bottom = std::max(dirty_.bottom, r.bottom);
}

// Empty when there is nothing to draw on, including a window whose clip lies wholly outside its
// surface.
std::optional<Canvas> canvas_of(const DcObj& dc) {
    Canvas c;
    if (dc.target) {
        std::vector<RECT> clip;
        if (!dc.target->acquire(c.surface, c.origin, clip) || c.surface.empty()) {
            return std::nullopt;
        }
        for (const RECT& r : clip) {
            // Cutting the clip to the surface here lets the drawing loops write rows without
            // further bounds checks.
            RECT k = intersect(r, bounds(c.surface));
            if (!rect_empty(k)) c.clip.push_back(k);
        }
        if (c.clip.empty()) return std::nullopt;
        c.target = dc.target;
        return c;
    }
    // A new memory DC holds the shared 1 x 1 stock bitmap: nothing to draw on.
    if (!dc.bitmap || dc.bitmap->stock || dc.bitmap->surface.empty()) return std::nullopt;
    // The surface points into the bitmap's own storage, so the bitmap must outlive the canvas.
    c.surface = dc.bitmap->surface;
    c.clip.push_back(bounds(c.surface));
    return c;
}

// Unlike canvas_of(), this accepts the stock bitmap and drops the clip: a source is limited by the
// bounds of its surface, which blit() and stretch() check themselves.
std::optional<Source> source_of(const DcObj& dc) {
    Source s;
    if (dc.target) {
        std::vector<RECT> clip;
        if (!dc.target->acquire(s.surface, s.origin, clip) || s.surface.empty()) {
            return std::nullopt;
        }
        return s;
    }
    if (!dc.bitmap || dc.bitmap->surface.empty()) return std::nullopt;
    s.surface = dc.bitmap->surface;
    return s;
}

uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    // Bit i of the code is the result where pattern, source and destination have the bits of i,
    // pattern highest. 0x66 has bits 1, 2, 5 and 6 set, the cases where source and destination
    // differ, hence an exclusive or.
    for (int i = 0; i < 8; ++i) {
        if (!(code & (1 << i))) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & kRgb;
}

// The code must not read the source, because row_op() gets a null source row.
void fill(Canvas& canvas, const RECT& rect, uint8_t code, uint32_t pattern) {
    RECT want = canvas.to_device(rect);
    for (const RECT& c : canvas.clip) {
        RECT r = intersect(want, c);
        if (rect_empty(r)) continue;
        int n = r.right - r.left;
        for (int y = r.top; y < r.bottom; ++y)
            row_op(canvas.surface, r.left, y, n, nullptr, code, pattern);
        canvas.mark(r);
    }
}

void blit(Canvas& canvas, const RECT& dst, const Surface* src, int sx, int sy, uint8_t code,
          uint32_t pattern) {
    RECT want = canvas.to_device(dst);
    bool reads = rop_uses_source(code);
    if (reads) {
        if (!src) return;
        // Keep to the part whose source lies inside the source surface.
        RECT from{sx, sy, sx + (want.right - want.left), sy + (want.bottom - want.top)};
        RECT ok = intersect(from, bounds(*src));
        if (rect_empty(ok)) return;
        // Trims the destination by the same amount as the source. Ten columns to x = 100 from sx =
        // -3 have sources -3 to 7, of which 0 to 7 exist, so the destination becomes 103 to 110.
        // This needs the old sx and sy, which are replaced only afterwards.
        want = RECT{want.left + (ok.left - sx), want.top + (ok.top - sy),
                    want.left + (ok.right - sx), want.top + (ok.bottom - sy)};
        sx = ok.left;
        sy = ok.top;
    }
    // This corner matches source (sx, sy); each clipped piece finds its source by its distance
    // from it.
    POINT d0{want.left, want.top};
    const Surface& ds = canvas.surface;
    bool same = reads && src->same_memory(ds);
    for (const RECT& c : canvas.clip) {
        RECT r = intersect(want, c);
        if (rect_empty(r)) continue;
        int n = r.right - r.left;
        int x0 = sx + (r.left - d0.x);
        int y0 = sy + (r.top - d0.y);
        // Whole rows of two top-down XRGB surfaces without padding lie end to end: one copy.
        if (code == 0xCC && reads && !same && src->direct() && ds.direct() && x0 == 0 &&
            r.left == 0 && n == ds.width && n == src->width && ds.pitch == src->pitch &&
            ds.pitch == ptrdiff_t(n) * 4) {
            std::memcpy(ds.row32(r.top), src->row32(y0), size_t(ds.pitch) * (r.bottom - r.top));
            canvas.mark(r);
            continue;
        }
        // Within one surface, walk rows away from the overlap.
        bool upward = same && y0 < r.top;
        Scratch& s = scratch(n);
        // Moving rows down by 2 in one surface, row 5 must be read from row 3 before row 3 is
        // overwritten, so the last row goes first.
        for (int i = 0; i < r.bottom - r.top; ++i) {
            int row = upward ? r.bottom - 1 - i : r.top + i;
            int srow = y0 + (row - r.top);
            const uint32_t* sp = nullptr;
            if (reads) {
                if (src->direct() && !same) {
                    sp = src->row32(srow) + x0;
                } else {
                    // Also taken within one surface: the copy keeps a sideways overlap from
                    // changing source pixels before they are read.
                    src->load(x0, srow, n, s.src.data());
                    sp = s.src.data();
                }
            }
            row_op(ds, r.left, row, n, sp, code, pattern);
        }
        canvas.mark(r);
    }
}

// d[i] = s[i] (colour bits) wherever that is not `key`, four pixels a step. Four pixels of
// one kind, as a skin's images are in all but their edges, are stored or skipped without
// reading d (its rows are seldom in the cache: waiting for them took most of the time); a
// mixed step blends with d without a branch per pixel. Not inlined: inside stretch() the
// compiler spilled a register to the stack at every step.
__attribute__((noinline)) static void keyed_row(uint32_t* __restrict d,
                                                const uint32_t* __restrict s, int n, uint32_t key) {
    // `key` must have a clear top byte to match, since pixels are masked first. The rows must not
    // overlap, as __restrict promises; keyed_copy() copies the source row out when both share
    // memory.
    int i = 0;
#if defined(__SSE2__)
    const __m128i rgb = _mm_set1_epi32(static_cast<int>(kRgb));
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; i + 4 <= n; i += 4) {
        const __m128i v =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), rgb);
        const __m128i keyed = _mm_cmpeq_epi32(v, k);
        // The mask has four bits a pixel: 0xFFFF when all four are key, 0 when none is, 0x000F
        // when only the first is.
        const int which = _mm_movemask_epi8(keyed);
        if (which == 0xFFFF) continue;  // all key: d stays
        __m128i o = v;
        if (which != 0) {
            const __m128i was = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            // Takes the source where the pixel is not key and the old destination where it is.
            o = _mm_or_si128(_mm_andnot_si128(keyed, v), _mm_and_si128(keyed, was));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), o);
    }
#else
    using u32x4 = uint32_t __attribute__((vector_size(16)));
    const u32x4 rgb = {kRgb, kRgb, kRgb, kRgb}, k = {key, key, key, key};
    for (; i + 4 <= n; i += 4) {
        u32x4 v, o;
        std::memcpy(&v, s + i, 16);
        std::memcpy(&o, d + i, 16);
        v &= rgb;
        // The comparison gives all ones in each lane to draw and zero in the others, so it serves
        // as a blend mask.
        const u32x4 drawn = v != k;
        o = (v & drawn) | (o & ~drawn);
        std::memcpy(d + i, &o, 16);
    }
#endif
    // Finishes the up to three pixels left after the steps of four; with n = 7 it starts at 4.
    for (; i < n; ++i) {
        uint32_t v = s[i] & kRgb;
        if (v != key) d[i] = v;
    }
}

// Colour-keyed copy without scaling: the skins' common case, kept to plain row loops.
static void keyed_copy(Canvas& canvas, const RECT& dst, const Surface& src, int sx, int sy,
                       uint32_t key) {
    RECT want = canvas.to_device(dst);
    RECT from{sx, sy, sx + (want.right - want.left), sy + (want.bottom - want.top)};
    RECT ok = intersect(from, bounds(src));
    if (rect_empty(ok)) return;
    // The same trimming as in blit(): source (ok.left, ok.top) now belongs to the corner of
    // `want`.
    want = RECT{want.left + (ok.left - sx), want.top + (ok.top - sy), want.left + (ok.right - sx),
                want.top + (ok.bottom - sy)};
    const Surface& ds = canvas.surface;
    for (const RECT& c : canvas.clip) {
        RECT r = intersect(want, c);
        if (rect_empty(r)) continue;
        int n = r.right - r.left;
        Scratch& s = scratch(n);
        for (int row = r.top; row < r.bottom; ++row) {
            int srow = ok.top + (row - want.top), scol = ok.left + (r.left - want.left);
            const uint32_t* sp;
            if (src.direct() && !src.same_memory(ds)) {
                sp = src.row32(srow) + scol;
            } else {
                src.load(scol, srow, n, s.src.data());
                sp = s.src.data();
            }
            uint32_t* d = ds.direct() ? ds.row32(row) + r.left : s.dst.data();
            // The old pixels are needed even though this is a copy: key pixels keep them, and the
            // store writes back the whole run.
            if (!ds.direct()) ds.load(r.left, row, n, d);
            keyed_row(d, sp, n, key);
            if (!ds.direct()) ds.store(r.left, row, n, d);
        }
        canvas.mark(r);
    }
}

void stretch(Canvas& canvas, int x, int y, int cx, int cy, const Surface& src, int sx, int sy,
             int scx, int scy, uint8_t code, uint32_t pattern, std::optional<uint32_t> key) {
    if (cx == 0 || cy == 0 || scx == 0 || scy == 0) return;
    // With a key, `code` and `pattern` play no part, here or in the scaled path below.
    if (key && cx == scx && cy == scy && cx > 0 && cy > 0) {
        keyed_copy(canvas, RECT{x, y, x + cx, y + cy}, src, sx, sy, *key);
        return;
    }
    // Two negative extents cancel out, so only differing signs mirror. This has to be settled
    // before the extents are made positive.
    bool mirror_x = (cx < 0) != (scx < 0);
    bool mirror_y = (cy < 0) != (scy < 0);
    // A negative extent runs from the given corner back: (x + cx, x] in pixels.
    if (cx < 0) x += cx + 1, cx = -cx;
    // With y = 10 and cy = -4 this gives y = 7 and cy = 4: rows 7 to 10, the given corner
    // included.
    if (cy < 0) y += cy + 1, cy = -cy;
    if (scx < 0) sx += scx + 1, scx = -scx;
    if (scy < 0) sy += scy + 1, scy = -scy;
    RECT want = canvas.to_device(RECT{x, y, x + cx, y + cy});
    const Surface& ds = canvas.surface;
    for (const RECT& c : canvas.clip) {
        RECT r = intersect(want, c);
        if (rect_empty(r)) continue;
        int n = r.right - r.left;
        Scratch& s = scratch(n);
        // Source column of every destination column; keep the run that lands in the source.
        int first = -1, last = -1, lo = 0, hi = 0;
        for (int i = 0; i < n; ++i) {
            // The position counts from the edge of the whole destination, not of the clipped
            // piece, so pieces of one picture sample the same grid and join without a seam.
            int col = sx + map_index(r.left + i - want.left, cx, scx, mirror_x);
            s.map[i] = col;
            if (col < 0 || col >= src.width) continue;
            // `first` and `last` are destination offsets, `lo` and `hi` source columns. Ten
            // columns unscaled from sx = -2 in a source 5 wide give offsets 2 to 6 and columns 0
            // to 4.
            if (first < 0) first = i, lo = col, hi = col;
            last = i;
            lo = std::min(lo, col);
            hi = std::max(hi, col);
        }
        if (first < 0) continue;
        int m = last - first + 1;
        // Kept apart from the scratch rows because shrinking can need more source columns than the
        // n pixels those are sure to hold.
        std::vector<uint32_t> srow(static_cast<size_t>(hi - lo + 1));
        bool wrote = false;
        for (int row = r.top; row < r.bottom; ++row) {
            int sr = sy + map_index(row - want.top, cy, scy, mirror_y);
            // A row that maps outside the source leaves the destination as it was.
            if (sr < 0 || sr >= src.height) continue;
            src.load(lo, sr, hi - lo + 1, srow.data());
            // Picks the mapped columns; subtracting `lo` turns a source column into an index of
            // the loaded part.
            for (int i = 0; i < m; ++i) s.src[i] = srow[s.map[first + i] - lo];
            int dx = r.left + first;
            if (key) {
                if (ds.direct()) {
                    uint32_t* d = ds.row32(row) + dx;
                    for (int i = 0; i < m; ++i)
                        if (s.src[i] != *key) d[i] = s.src[i];
                } else {
                    ds.load(dx, row, m, s.dst.data());
                    for (int i = 0; i < m; ++i)
                        if (s.src[i] != *key) s.dst[i] = s.src[i];
                    ds.store(dx, row, m, s.dst.data());
                }
            } else {
                row_op(ds, dx, row, m, s.src.data(), code, pattern);
            }
            wrote = true;
        }
        // Covers the full height of the piece even if some of its rows were skipped.
        if (wrote) canvas.mark(RECT{r.left + first, r.top, r.left + last + 1, r.bottom});
    }
}

// Paints one row from x0 up to but not including x1, in logical coordinates that fill() converts;
// 0xF0 stores the pattern, here the colour.
void span(Canvas& canvas, int y, int x0, int x1, uint32_t xrgb) {
    if (x1 <= x0) return;
    fill(canvas, RECT{x0, y, x1, y + 1}, 0xF0, xrgb);
}

}  // namespace ce::gdi
