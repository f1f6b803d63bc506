// DrawTextW, GetTextExtentPoint32W, ExtTextOutW and TextOutW.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/text.h"
#include "raster.h"
#include "text_engine.h"

using namespace ce::gdi;

namespace {

constexpr std::u16string_view kEllipsis = u"...";

std::shared_ptr<const text::Font> font_of(const DcObj& dc) {
    if (dc.font) return text::resolve(dc.font->lf);
    LOGFONTW lf{};
    return text::resolve(lf);
}

// d[i] = xrgb over d[i] at coverage cov[i] / 255, each channel rounded to nearest:
// (fg * a + bg * (255 - a)) / 255. A pixel of coverage 0 keeps all its bits. Four pixels a
// step in 16-bit lanes (the sum fits: 255 * 255 + 128 + 254 < 65536); the last few pixels
// of a row are gathered into registers, not through memory: a vector load of what scalar
// stores just wrote waits for them (no store forwarding), and glyph rows end in such a
// tail nearly every time.
void blend_coverage(uint32_t* __restrict d, const uint8_t* __restrict cov, int n, uint32_t xrgb) {
    using u8x16 = uint8_t __attribute__((vector_size(16)));
    using u16x16 = uint16_t __attribute__((vector_size(32)));
    using u32x4 = uint32_t __attribute__((vector_size(16)));
    const u32x4 fg4 = {xrgb, xrgb, xrgb, xrgb};
    u8x16 fg8;
    std::memcpy(&fg8, &fg4, 16);
    const u16x16 fg = __builtin_convertvector(fg8, u16x16);
    // The fourth byte of a pixel is not colour: it is 0 wherever coverage is drawn.
    const u32x4 colour4 = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    u8x16 colour;
    std::memcpy(&colour, &colour4, 16);
    // Four pixels `px4` at the coverages of the four bytes of `c` (the first pixel's lowest).
    auto four = [&](u32x4 px4, uint32_t c) -> u32x4 {
        if (c == 0) return px4;
        if (c == 0xFFFFFFFFu) {  // solid ink
            return fg4;
        }
        // Each pixel's coverage in each of its four bytes.
#if defined(__SSE2__)
        __m128i a4 = _mm_cvtsi32_si128(static_cast<int>(c));
        a4 = _mm_unpacklo_epi8(a4, a4);
        a4 = _mm_unpacklo_epi16(a4, a4);
#else
        const u32x4 a4 = {(c & 0xFF) * 0x01010101u, (c >> 8 & 0xFF) * 0x01010101u,
                          (c >> 16 & 0xFF) * 0x01010101u, (c >> 24) * 0x01010101u};
#endif
        u8x16 a8, px;
        std::memcpy(&a8, &a4, 16);
        std::memcpy(&px, &px4, 16);
        const u16x16 a = __builtin_convertvector(a8, u16x16);
        const u16x16 t = fg * a + __builtin_convertvector(px, u16x16) * (255 - a) + 128;
        // (t + (t >> 8)) >> 8, which is (t * 257) >> 16 for every 16-bit t; all fit a byte.
#if defined(__SSE2__)
        __m128i lo, hi;
        std::memcpy(&lo, &t, 16);
        std::memcpy(&hi, reinterpret_cast<const char*>(&t) + 16, 16);
        const __m128i k257 = _mm_set1_epi16(257);
        const __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(lo, k257), _mm_mulhi_epu16(hi, k257));
        u8x16 out;
        std::memcpy(&out, &q, 16);
        out &= colour;
#else
        u8x16 out = __builtin_convertvector((t + (t >> 8)) >> 8, u8x16) & colour;
#endif
        out |= px & ((a8 == 0) & ~colour);  // the fourth byte where nothing is drawn
        u32x4 result;
        std::memcpy(&result, &out, 16);
        return result;
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        u32x4 px4;
        uint32_t c;
        std::memcpy(&px4, d + i, 16);
        std::memcpy(&c, cov + i, 4);
        px4 = four(px4, c);
        std::memcpy(d + i, &px4, 16);
    }
    if (i == n) return;
    // One to three pixels.
    const int m = n - i;
    const u32x4 px4 = {d[i], m > 1 ? d[i + 1] : 0u, m > 2 ? d[i + 2] : 0u, 0u};
    const uint32_t c = uint32_t(cov[i]) | (m > 1 ? uint32_t(cov[i + 1]) << 8 : 0u) |
                       (m > 2 ? uint32_t(cov[i + 2]) << 16 : 0u);
    const u32x4 out = four(px4, c);
    d[i] = out[0];
    if (m > 1) d[i + 1] = out[1];
    if (m > 2) d[i + 2] = out[2];
}

// Blends one glyph's coverage in `xrgb` at pen (x, baseline), inside `limit` (device).
void draw_glyph(Canvas& c, const text::Glyph& g, int x, int baseline, const RECT& limit,
                uint32_t xrgb) {
    if (g.width == 0 || g.height == 0) return;
    RECT box{x + g.left, baseline - g.top, x + g.left + g.width, baseline - g.top + g.height};
    box = intersect(box, limit);
    if (rect_empty(box)) return;
    thread_local std::vector<uint32_t> row;  // a converted row of a surface of another format
    for (const RECT& clip : c.clip) {
        RECT r = intersect(box, clip);
        if (rect_empty(r)) continue;
        int n = r.right - r.left;
        if (!c.surface.direct() && row.size() < size_t(n)) row.resize(n);
        for (int y = r.top; y < r.bottom; ++y) {
            const uint8_t* cov = &g.coverage[static_cast<size_t>(y - (baseline - g.top)) * g.width +
                                             (r.left - (x + g.left))];
            uint32_t* d = c.surface.direct() ? c.surface.row32(y) + r.left : row.data();
            if (!c.surface.direct()) c.surface.load(r.left, y, n, d);
            blend_coverage(d, cov, n, xrgb);
            if (!c.surface.direct()) c.surface.store(r.left, y, n, d);
        }
        c.mark(r);
    }
}

// Draws one laid-out line whose top-left is (x, y) in logical coordinates, limited to
// `limit` (logical). `underline` is a UTF-16 index of the line to underline, or npos.
void draw_line(Canvas& c, const DcObj& dc, const text::Font& font, const text::Layout& lay, int x,
               int y, const RECT& limit, size_t underline) {
    text::Metrics m = text::metrics(font);
    int64_t width26 = 0;
    for (int32_t a : lay.advances) width26 += a;
    int width = text::pixels(width26);
    RECT dlimit = c.to_device(limit);
    if (dc.bk_mode == OPAQUE) {
        RECT box = intersect(RECT{x, y, x + width, y + m.height}, limit);
        if (!rect_empty(box)) fill(c, box, 0xF0, xrgb_from_colorref(dc.bk_colour));
    }
    uint32_t colour = xrgb_from_colorref(dc.text_colour);
    int dx = x + c.origin.x, baseline = y + m.ascent + c.origin.y;
    for (size_t i = 0; i < lay.glyphs.size(); ++i) {
        const auto& pg = lay.glyphs[i];
        draw_glyph(c, *pg.glyph, dx + text::pixels(pg.pen), baseline, dlimit, colour);
        if (lay.glyph_unit[i] == underline) {
            int ux = x + text::pixels(pg.pen);
            int uw = text::pixels(lay.advances[underline]);
            int uy = y + m.ascent + 1;
            RECT u = intersect(RECT{ux, uy, ux + uw, uy + std::max(1, m.height / 20)}, limit);
            if (!rect_empty(u)) fill(c, u, 0xF0, colour);
        }
    }
}

void draw_line(Canvas& c, const DcObj& dc, const text::Font& font, std::u16string_view line, int x,
               int y, const RECT& limit, size_t underline) {
    draw_line(c, dc, font, text::layout(font, line), x, y, limit, underline);
}

struct Line {
    std::u16string text;
    size_t underline = std::u16string::npos;
    bool cut = false;  // more text followed that did not fit
};

int64_t width_of(const std::vector<int32_t>& adv, size_t from, size_t to) {
    int64_t w = 0;
    for (size_t i = from; i < to; ++i) w += adv[i];
    return w;
}

// The longest start of `line` that fits `limit26` with "..." after it (only "..." when
// nothing does).
std::u16string ellipsize(const text::Font& font, std::u16string_view line, int64_t limit26) {
    auto adv = text::layout(font, line).advances;
    int64_t dots = width_of(text::layout(font, kEllipsis).advances, 0, kEllipsis.size());
    size_t n = line.size();
    int64_t w = width_of(adv, 0, n);
    while (n > 0 && w + dots > limit26) w -= adv[--n];
    while (n > 0 && line[n - 1] >= 0xD800 && line[n - 1] < 0xDC00) --n;  // whole pairs only
    return std::u16string(line.substr(0, n)) + std::u16string(kEllipsis);
}

// Breaks one paragraph at spaces (or, for a word wider than the box, between characters).
void wrap(const text::Font& font, const std::u16string& para, size_t underline, int64_t limit26,
          std::vector<Line>& out) {
    constexpr size_t npos = std::u16string::npos;
    if (para.empty()) {
        out.push_back(Line{});
        return;
    }
    auto adv = text::layout(font, para).advances;
    size_t start = 0;
    while (start < para.size()) {
        int64_t w = 0;
        size_t end = start, space = npos;
        while (end < para.size()) {
            if (para[end] == u' ') space = end;
            if (para[end] != u' ' && w + adv[end] > limit26 && end > start) break;
            w += adv[end++];
        }
        size_t stop = end, next = end;
        if (end < para.size() && space != npos && space > start) {
            stop = space;
            next = space + 1;
        }
        while (stop > start && para[stop - 1] == u' ') --stop;  // trailing blanks take no room
        if (end < para.size()) {
            while (next < para.size() && para[next] == u' ') ++next;
        }
        Line line{para.substr(start, stop - start)};
        if (underline != npos && underline >= start && underline < stop) {
            line.underline = underline - start;
        }
        out.push_back(std::move(line));
        start = next;
    }
}

}  // namespace

int DrawTextW(HDC hdc, LPCWSTR str, int count, LPRECT rect, UINT format) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    if (!str || !rect || count < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t length = count == -1 ? ce::wide_length(str) : static_cast<size_t>(count);
    auto font = font_of(*dc);
    if (!font) return 0;
    text::Metrics m = text::metrics(*font);

    // Mnemonic prefixes: "&x" underlines x, "&&" is one "&".
    std::u16string shown;
    size_t underline = std::u16string::npos;
    for (size_t i = 0; i < length; ++i) {
        if (!(format & DT_NOPREFIX) && str[i] == u'&') {
            if (i + 1 < length && str[i + 1] != u'&') underline = shown.size();
            if (i + 1 < length)
                ++i;
            else
                continue;
        }
        shown.push_back(str[i]);
    }

    // Paragraphs at "\r\n", "\n" or "\r"; one line with DT_SINGLELINE.
    std::vector<std::pair<std::u16string, size_t>> paras(1, {u"", std::u16string::npos});
    for (size_t i = 0; i < shown.size(); ++i) {
        char16_t ch = shown[i];
        if (ch == u'\r' || ch == u'\n') {
            if (format & DT_SINGLELINE) continue;
            if (ch == u'\r' && i + 1 < shown.size() && shown[i + 1] == u'\n') ++i;
            paras.push_back({u"", std::u16string::npos});
            continue;
        }
        if (i == underline) paras.back().second = paras.back().first.size();
        paras.back().first.push_back(ch);
    }

    const int box_w = rect->right - rect->left;
    const int64_t limit26 = static_cast<int64_t>(box_w) * 64;
    std::vector<Line> lines;
    for (auto& [para, ul] : paras) {
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
            wrap(*font, para, ul, limit26, lines);
        } else {
            lines.push_back(Line{para, ul});
        }
    }
    if (format & DT_END_ELLIPSIS) {
        // A wrapped text taller than the box ends with "..." on its last whole line.
        size_t fit = m.height > 0
                         ? static_cast<size_t>(std::max(1, (rect->bottom - rect->top) / m.height))
                         : 1;
        if ((format & DT_WORDBREAK) && lines.size() > fit) {
            lines.resize(fit);
            lines.back().cut = true;
        }
        for (Line& line : lines) {
            auto adv = text::layout(*font, line.text).advances;
            if (line.cut || width_of(adv, 0, adv.size()) > limit26) {
                line.text = ellipsize(*font, line.text, limit26);
                line.underline = std::u16string::npos;
            }
        }
    }

    const int total = static_cast<int>(lines.size()) * m.height;
    int widest = 0;
    std::vector<int> widths;
    std::vector<text::Layout> laid;
    for (const Line& line : lines) {
        laid.push_back(text::layout(*font, line.text));
        const auto& adv = laid.back().advances;
        widths.push_back(text::pixels(width_of(adv, 0, adv.size())));
        widest = std::max(widest, widths.back());
    }
    // One line is placed vertically as DT_SINGLELINE would, also without that flag.
    int y = rect->top;
    bool one = (format & DT_SINGLELINE) || lines.size() == 1;
    bool placed = one && (format & (DT_VCENTER | DT_BOTTOM));
    if (one && (format & DT_VCENTER))
        y = (rect->top + rect->bottom - m.height) / 2;
    else if (one && (format & DT_BOTTOM))
        y = rect->bottom - m.height;
    int result = placed ? y + total - rect->top : total;

    if (format & DT_CALCRECT) {
        if (!(format & DT_WORDBREAK) || lines.size() <= 1) rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    auto canvas = canvas_of(*dc);
    if (!canvas) return result;
    RECT limit = (format & DT_NOCLIP)
                     ? RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2}
                     : *rect;
    for (size_t i = 0; i < lines.size(); ++i, y += m.height) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (box_w - widths[i]) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - widths[i];
        draw_line(*canvas, *dc, *font, laid[i], x, y, limit, lines[i].underline);
    }
    return result;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR str, int count, LPSIZE size) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if (!size || count < 0 || (!str && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto font = font_of(*dc);
    if (!font) return FALSE;
    auto adv = text::layout(*font, std::u16string_view(str ? str : u"", count)).advances;
    size->cx = text::pixels(width_of(adv, 0, adv.size()));
    size->cy = text::metrics(*font).height;
    return TRUE;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR str, UINT count,
                 const int* dx) {
    auto dc = lookup_dc(hdc);
    if (!dc) return FALSE;
    if ((!str && count > 0) || ((options & (ETO_OPAQUE | ETO_CLIPPED)) && !rect)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto font = font_of(*dc);
    if (!font) return FALSE;
    auto canvas = canvas_of(*dc);
    if (!canvas) return TRUE;
    if ((options & ETO_OPAQUE) && !rect_empty(*rect)) {
        fill(*canvas, *rect, 0xF0, xrgb_from_colorref(dc->bk_colour));
    }
    RECT limit = (options & ETO_CLIPPED)
                     ? *rect
                     : RECT{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    std::u16string_view s(str ? str : u"", count);
    if (!dx) {
        draw_line(*canvas, *dc, *font, s, x, y, limit, std::u16string::npos);
        return TRUE;
    }
    // Caller-given advances: each character on its own.
    for (size_t i = 0; i < s.size(); ++i) {
        draw_line(*canvas, *dc, *font, s.substr(i, 1), x, y, limit, std::u16string::npos);
        x += dx[i];
    }
    return TRUE;
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR str, int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutW(hdc, x, y, 0, nullptr, str, static_cast<UINT>(count), nullptr);
}
