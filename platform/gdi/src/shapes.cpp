// Lines, rectangles, ellipses and single pixels, in the DC's pen and brush.
#include <cmath>
#include <cstdlib>

#include "ce/error.h"
#include "ce/gdi.h"
#include "raster.h"

using namespace ce::gdi;

namespace {

struct Pen {
    bool visible = false;
    int width = 1;
    uint32_t xrgb = 0;
};

Pen pen_of(const DcObj& dc) {
    Pen p;
    if (dc.pen && dc.pen->style != PS_NULL) {
        p.visible = true;
        p.width = dc.pen->width;
        p.xrgb = xrgb_from_colorref(dc.pen->colour);
    }
    return p;
}

// The pen's square centred on (x, y).
void dot(Canvas& c, int x, int y, const Pen& pen) {
    // Integer halving puts the extra pixel of an even width on the left and top: at x = 10, width
    // 3 covers columns 9 to 11 and width 2 covers 9 and 10.
    int x0 = x - pen.width / 2, y0 = y - pen.width / 2;
    fill(c, RECT{x0, y0, x0 + pen.width, y0 + pen.width}, 0xF0, pen.xrgb);
}

// From (x0, y0) up to but not including (x1, y1).
void line(Canvas& c, int x0, int y0, int x1, int y1, const Pen& pen) {
    if (!pen.visible) return;
    // One-pixel horizontal runs skip the stepping loop. A leftward run keeps its start and drops
    // its end, hence the + 1 on both bounds: from 5 to 2 it spans [3, 6). Equal end points draw
    // nothing.
    if (pen.width == 1 && y0 == y1) {
        if (x0 < x1) span(c, y0, x0, x1, pen.xrgb);
        if (x0 > x1) span(c, y0, x1 + 1, x0 + 1, pen.xrgb);
        return;
    }
    if (pen.width == 1 && x0 == x1) {
        int top = y0 < y1 ? y0 : y1 + 1, bottom = y0 < y1 ? y1 : y0 + 1;
        fill(c, RECT{x0, top, x0 + 1, bottom}, 0xF0, pen.xrgb);
        return;
    }
    // Bresenham stepping with dy held negative. e2 is taken once, before either test, so one pass
    // may move on both axes. From (0, 0) to (3, 1) err starts at 2 and the dots fall on (0, 0),
    // (1, 0) and (2, 1).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int step_x = x0 < x1 ? 1 : -1, step_y = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        dot(c, x0, y0, pen);
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += step_x;
        if (e2 <= dx) err += dx, y0 += step_y;
    }
}

// Columns [from, to] of row `yc` inside the ellipse of half-axes a, b around (cx, cy),
// counting pixels whose centre lies inside. False when the row misses it.
bool ellipse_row(double cx, double cy, double a, double b, double yc, int& from, int& to) {
    // Ellipse passes half-axes reduced by the pen width, which can reach zero or below.
    if (a <= 0 || b <= 0) return false;
    double t = (yc - cy) / b;
    if (t < -1 || t > 1) return false;
    double dx = a * std::sqrt(1 - t * t);
    // Column k has its centre at k + 0.5, so the bounds shift by half a pixel before rounding
    // inwards: cx = 5 and dx = 3 give columns 2 to 7.
    from = static_cast<int>(std::ceil(cx - dx - 0.5));
    to = static_cast<int>(std::floor(cx + dx - 0.5));
    return from <= to;
}

}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->position;
    dc->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    POINT from = dc->position;
    // The position moves even when there is nothing to draw on. line leaves out the end pixel, and
    // a following LineTo starts with it.
    dc->position = POINT{x, y};
    if (auto canvas = canvas_of(*dc)) line(*canvas, from.x, from.y, x, y, pen_of(*dc));
    return TRUE;
}

// The DC's current position is neither used nor moved.
BOOL Polyline(HDC hdc, const POINT* points, int count) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    Pen pen = pen_of(*dc);
    for (int i = 1; i < count; ++i) {
        line(*canvas, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, pen);
    }
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    Pen pen = pen_of(*dc);
    bool brush = dc->brush && !dc->brush->hollow;
    uint32_t fill_colour = brush ? xrgb_from_colorref(dc->brush->colour) : 0;
    if (!pen.visible) {
        // Without a pen the figure is one pixel smaller on the right and at the bottom.
        if (brush) fill(*canvas, RECT{left, top, right - 1, bottom - 1}, 0xF0, fill_colour);
        return TRUE;
    }
    int w = pen.width;
    RECT inner{left + w, top + w, right - w, bottom - w};
    if (brush && !rect_empty(inner)) fill(*canvas, inner, 0xF0, fill_colour);
    // A pen too thick to leave an interior covers the whole figure: 10 wide with pen 6 puts
    // inner's left at 6 and right at 4.
    if (rect_empty(inner)) {
        fill(*canvas, RECT{left, top, right, bottom}, 0xF0, pen.xrgb);
        return TRUE;
    }
    // The side strips stop short of the top and bottom ones, so no border pixel is painted twice.
    fill(*canvas, RECT{left, top, right, top + w}, 0xF0, pen.xrgb);
    fill(*canvas, RECT{left, bottom - w, right, bottom}, 0xF0, pen.xrgb);
    fill(*canvas, RECT{left, top + w, left + w, bottom - w}, 0xF0, pen.xrgb);
    fill(*canvas, RECT{right - w, top + w, right, bottom - w}, 0xF0, pen.xrgb);
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    Pen pen = pen_of(*dc);
    bool brush = dc->brush && !dc->brush->hollow;
    uint32_t fill_colour = brush ? xrgb_from_colorref(dc->brush->colour) : 0;
    double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
    double a = (right - left) / 2.0, b = (bottom - top) / 2.0;
    // Width 0 makes the inner and outer ellipse coincide, so without a pen the brush takes the
    // full row.
    double w = pen.visible ? pen.width : 0;
    for (int y = top; y < bottom; ++y) {
        int o0, o1;
        if (!ellipse_row(cx, cy, a, b, y + 0.5, o0, o1)) continue;
        int i0, i1;
        // For a 10 by 10 figure at 0 with pen 1, row 0 misses the inner ellipse and is all pen,
        // columns 3 to 6. Row 1 is pen on 1 and 2, brush on 3 to 6, pen on 7 and 8.
        bool inner = ellipse_row(cx, cy, a - w, b - w, y + 0.5, i0, i1);
        if (!inner) {
            if (pen.visible)
                span(*canvas, y, o0, o1 + 1, pen.xrgb);
            else if (brush)
                span(*canvas, y, o0, o1 + 1, fill_colour);
            continue;
        }
        if (brush) span(*canvas, y, i0, i1 + 1, fill_colour);
        if (pen.visible) {
            span(*canvas, y, o0, i0, pen.xrgb);
            span(*canvas, y, i1 + 1, o1 + 1, pen.xrgb);
        }
    }
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    auto dc = lookup_dc(hdc);
    if (!dc) return CLR_INVALID;
    auto canvas = canvas_of(*dc);
    if (!canvas) return CLR_INVALID;
    POINT p{x + canvas->origin.x, y + canvas->origin.y};
    // put does no bounds check, so the clip test comes first. A pixel outside every clip rectangle
    // is not written and yields CLR_INVALID.
    for (const RECT& c : canvas->clip) {
        if (p.x < c.left || p.x >= c.right || p.y < c.top || p.y >= c.bottom) continue;
        uint32_t v = xrgb_from_colorref(colour);
        canvas->surface.put(p.x, p.y, v);
        canvas->mark(RECT{p.x, p.y, p.x + 1, p.y + 1});
        // The caller gets the colour as the surface holds it: red 0x12 on RGB565 comes back as
        // 0x10.
        return colorref_from_xrgb(quantize(canvas->surface.format, v));
    }
    return CLR_INVALID;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = lookup_dc(hdc);
    if (!dc) return CLR_INVALID;
    auto source = source_of(*dc);
    if (!source) return CLR_INVALID;
    const Surface& s = source->surface;
    int px = x + source->origin.x, py = y + source->origin.y;
    // Only the surface bounds count here, not the clip; get does not check them itself.
    if (px < 0 || py < 0 || px >= s.width || py >= s.height) return CLR_INVALID;
    return colorref_from_xrgb(s.get(px, py));
}
