// Blits and fills: BitBlt, StretchBlt, TransparentImage, PatBlt, FillRect.
#include "ce/error.h"
#include "ce/gdi.h"
#include "raster.h"

using namespace ce::gdi;

namespace {

// Turns the GDI blit and fill calls into the raster primitives blit, stretch and fill. The calls
// share one path: look up the destination DC, take the operation code out of the rop, resolve a
// source if that code reads one, then ask canvas_of where to draw. A bad handle fails the call,
// while a call with nothing to draw on or no usable brush succeeds without touching a pixel.
// Source coordinates are shifted by the source's origin before the raster code sees them.
uint32_t pattern_of(const DcObj& dc) {
    return dc.brush && !dc.brush->hollow ? xrgb_from_colorref(dc.brush->colour) : 0;
}

// Callers treat this case as a successful no-op. Without the test pattern_of would give them 0 and
// the blit would use black.
bool pattern_missing(const DcObj& dc, uint8_t code) {
    return rop_uses_pattern(code) && (!dc.brush || dc.brush->hollow);
}

// The source a blit reads: an HDC's surface, or for TransparentImage also an HBITMAP.
std::optional<Source> source_of_handle(HANDLE src, bool bitmaps_too) {
    auto obj = lookup_object(static_cast<HGDIOBJ>(src));
    if (auto dc = std::dynamic_pointer_cast<DcObj>(obj)) return source_of(*dc);
    if (bitmaps_too) {
        if (auto bitmap = std::dynamic_pointer_cast<BitmapObj>(obj)) {
            if (bitmap->surface.empty()) return std::nullopt;
            return Source{bitmap->surface, POINT{0, 0}};
        }
    }
    return std::nullopt;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop) {
    auto dc = lookup_dc(dst);
    if (!dc) return FALSE;
    uint8_t code = rop_code(rop);
    std::optional<Source> source;
    if (rop_uses_source(code)) {
        source = source_of_handle(src, false);
        if (!source) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Tested after the source, so a bad source handle fails even for an empty size. Negative sizes
    // draw nothing here, whereas PatBlt flips them.
    if (cx <= 0 || cy <= 0 || pattern_missing(*dc, code)) return TRUE;
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    const Surface* s = source ? &source->surface : nullptr;
    int ox = source ? source->origin.x : 0, oy = source ? source->origin.y : 0;
    blit(*canvas, RECT{x, y, x + cx, y + cy}, s, sx + ox, sy + oy, code, pattern_of(*dc));
    return TRUE;
}

BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
                DWORD rop) {
    // Equal sizes need no scaling. Equal negative sizes, such as -10 and -10, stay on the stretch
    // path because BitBlt would draw nothing for them.
    if (cx > 0 && cy > 0 && cx == scx && cy == scy) {
        return BitBlt(dst, x, y, cx, cy, src, sx, sy, rop);
    }
    auto dc = lookup_dc(dst);
    if (!dc) return FALSE;
    uint8_t code = rop_code(rop);
    if (!rop_uses_source(code)) return PatBlt(dst, x, y, cx, cy, rop);
    auto source = source_of_handle(src, false);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pattern_missing(*dc, code)) return TRUE;
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    stretch(*canvas, x, y, cx, cy, source->surface, sx + source->origin.x, sy + source->origin.y,
            scx, scy, code, pattern_of(*dc), std::nullopt);
    return TRUE;
}

BOOL TransparentImage(HDC dst, int x, int y, int cx, int cy, HANDLE src, int sx, int sy, int scx,
                      int scy, COLORREF key) {
    auto dc = lookup_dc(dst);
    if (!dc) return FALSE;
    auto source = source_of_handle(src, true);
    if (!source) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cx < 0 || cy < 0 || scx < 0 || scy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    // 0xCC is the plain source copy, so the pattern is passed as 0. The key goes from COLORREF to
    // pixel order to match the source: red 0x0000FF becomes 0xFF0000.
    stretch(*canvas, x, y, cx, cy, source->surface, sx + source->origin.x, sy + source->origin.y,
            scx, scy, 0xCC, 0, xrgb_from_colorref(key & 0x00FFFFFF));
    return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    uint8_t code = rop_code(rop);
    if (rop_uses_source(code)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A negative size reaches left or up from the point: x = 10, cx = -4 becomes x = 6, cx = 4.
    if (cx < 0) x += cx, cx = -cx;
    if (cy < 0) y += cy, cy = -cy;
    if (cx == 0 || cy == 0 || pattern_missing(*dc, code)) return TRUE;
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    fill(*canvas, RECT{x, y, x + cx, y + cy}, code, pattern_of(*dc));
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    auto b = lookup_as<BrushObj>(reinterpret_cast<HGDIOBJ>(brush));
    if (!rect || !b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (b->hollow || rect_empty(*rect)) return 1;
    auto canvas = canvas_of(*dc);
    if (!canvas) return 1;
    // 0xF0 is the plain pattern copy, here with the caller's brush and not the one selected into
    // the DC.
    fill(*canvas, *rect, 0xF0, xrgb_from_colorref(b->colour));
    return 1;
}
