/*
 * Draws gradients, shapes and text into one block of 32-bit pixels that both GDI and this code
 * write to. The smooth shapes compute how much of each pixel they cover and pass that to blend(),
 * which decides between the key colour, the backdrop and the pixel already there. Gradients and
 * fills store their colours directly, and text goes through the memory DC. Later drawing covers
 * earlier drawing, so the backdrop has to be set before the shapes whose edges depend on it.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace skin {

// Moves each channel separately from a to b and rounds it; the top byte is dropped. For example,
// white mixed with black at 0.35 gives 255 - 89.25 = 165.75, so 166 per channel, or 0xA6A6A6.
uint32_t mix(uint32_t a, uint32_t b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        float ca = static_cast<float>((a >> shift) & 0xFF);
        float cb = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The bitmap owns this memory, so bits_ is valid until DeleteObject and is not freed
    // separately.
    bits_ = static_cast<uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
}

Canvas::~Canvas() {
    // The bitmap has to leave the DC before it is deleted, which is why the constructor kept the
    // previous object.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

std::vector<uint32_t> Canvas::pixels() const {
    std::vector<uint32_t> out(bits_, bits_ + static_cast<size_t>(width_) * height_);
    // The top byte carries no colour and GDI may change it; clearing it lets callers compare
    // pixels with kKey directly.
    for (auto& p : out) p &= 0xFFFFFF;
    return out;
}

void Canvas::fill(uint32_t colour) {
    std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, colour);
}

// Clips to the canvas, so shapes may reach over its edges. Over the key, coverage below 0.3 leaves
// the pixel transparent, and anything more is mixed with the backdrop instead of magenta. White at
// 0.5 over the default 0x10151C stores 0x888A8E.
void Canvas::blend(int x, int y, uint32_t colour, float coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0.0f) return;
    uint32_t& px = bits_[static_cast<size_t>(y) * width_ + x];
    if ((px & 0xFFFFFF) == kKey) {
        if (coverage < 0.3f) return;
        px = mix(backdrop_, colour, coverage);
        return;
    }
    px = mix(px & 0xFFFFFF, colour, coverage);
}

void Canvas::vertical_gradient(int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    for (int row = std::max(y, 0); row < std::min(y + h, height_); ++row) {
        // Dividing by h - 1 makes the last row exactly bottom: five rows get 0, 0.25, 0.5, 0.75
        // and 1. The row is measured from the unclipped y, so clipping does not shift the shades.
        uint32_t c = mix(top, bottom, h > 1 ? float(row - y) / float(h - 1) : 0.0f);
        for (int col = std::max(x, 0); col < std::min(x + w, width_); ++col) {
            bits_[static_cast<size_t>(row) * width_ + col] = c;
        }
    }
}

namespace {

// Signed distance from p to a rounded rectangle (negative inside).
float rounded_distance(float px, float py, float x, float y, float w, float h, float r) {
    // Measures from an inner rectangle whose corners are the centres of the rounding arcs. With a
    // 120 by 48 box at the origin and r = 10, the centre gives q = (-50, -14) and a distance of
    // -24; the box corner gives q = (10, 10) and about 4.1, outside.
    float cx = x + w / 2, cy = y + h / 2;
    float qx = std::fabs(px - cx) - (w / 2 - r);
    float qy = std::fabs(py - cy) - (h / 2 - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

}  // namespace

void Canvas::rounded_rect(float x, float y, float w, float h, float radius, uint32_t top,
                          uint32_t bottom, uint32_t rim, float rim_width, bool key_outside) {
    // A radius above half the shorter side would turn the inner rectangle inside out.
    radius = std::min({radius, w / 2, h / 2});
    for (int row = 0; row < height_; ++row) {
        for (int col = 0; col < width_; ++col) {
            float d = rounded_distance(col + 0.5f, row + 0.5f, x, y, w, h, radius);
            uint32_t& px = bits_[static_cast<size_t>(row) * width_ + col];
            if (d >= 0.5f) {
                if (key_outside) px = kKey;
                continue;
            }
            float t = h > 1 ? (row + 0.5f - y) / h : 0.0f;
            uint32_t inner = mix(top, bottom, t);
            // Rim towards the edge, smoothed into the fill on its inner side.
            uint32_t c = rim_width > 0
                             ? mix(inner, rim, std::clamp(d + rim_width + 0.5f, 0.0f, 1.0f))
                             : inner;
            float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Resetting to the key first makes blend() mix the edge with the backdrop and not with
            // earlier contents.
            if (key_outside) px = kKey;
            blend(col, row, c, coverage);
        }
    }
}

void Canvas::polygon(const std::vector<PointF>& pts, uint32_t colour) {
    if (pts.size() < 3) return;
    float minx = pts[0].x, maxx = minx, miny = pts[0].y, maxy = miny;
    for (auto& p : pts) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
    }
    // Counts the edges crossed by a ray to the right; an odd number means inside, so concave
    // outlines work. The first test also skips horizontal edges, whose height would be a zero
    // divisor.
    auto inside = [&](float sx, float sy) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            if ((pts[i].y > sy) != (pts[j].y > sy) &&
                sx < (pts[j].x - pts[i].x) * (sy - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x) {
                in = !in;
            }
        }
        return in;
    };
    // Sixteen samples per pixel give coverage in steps of 1/16. Over the key, four hits (0.25)
    // leave the pixel transparent and five (0.3125) draw it.
    constexpr int kSub = 4;
    for (int row = int(std::floor(miny)); row <= int(std::ceil(maxy)); ++row) {
        for (int col = int(std::floor(minx)); col <= int(std::ceil(maxx)); ++col) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx)
                    hits += inside(col + (sx + 0.5f) / kSub, row + (sy + 0.5f) / kSub);
            blend(col, row, colour, float(hits) / (kSub * kSub));
        }
    }
}

void Canvas::circle(float cx, float cy, float r, uint32_t colour) {
    for (int row = int(cy - r - 1); row <= int(cy + r + 1); ++row) {
        for (int col = int(cx - r - 1); col <= int(cx + r + 1); ++col) {
            float d = std::hypot(col + 0.5f - cx, row + 0.5f - cy) - r;
            blend(col, row, colour, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
    }
}

void Canvas::rect(float x, float y, float w, float h, uint32_t colour) {
    // Going through polygon() smooths edges that fall between pixels.
    polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, colour);
}

void Canvas::text(const char16_t* s, RECT r, int height, bool bold, uint32_t colour, UINT format) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const char16_t face[] = u"Tahoma";
    // std::end includes the terminating null, which the face name needs.
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc_, font);
    // GDI blends the text edges with the pixels present, without blend() and its backdrop, so text
    // belongs on areas that are already painted.
    SetBkMode(dc_, TRANSPARENT);
    // GDI takes 0x00BBGGRR.
    SetTextColor(dc_, RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
    DrawTextW(dc_, s, -1, &r, format);
    SelectObject(dc_, old);
    DeleteObject(font);
}

}  // namespace skin
