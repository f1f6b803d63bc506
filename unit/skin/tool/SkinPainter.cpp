#include "SkinPainter.h"

#include <algorithm>
#include <sstream>

#include "Canvas.h"
#include "Glyphs.h"
#include "ce/gdi_image.h"
#include "ce/text.h"

namespace skin {
namespace {

struct Look {
    uint32_t top, bottom, rim;
    float rim_width;
};

constexpr uint32_t kCaption = 0xEEF2F6;
constexpr uint32_t kCaptionDim = 0x6C7785;
constexpr uint32_t kBackdrop = 0x12171F;

Look look_of(const std::string& kind) {
    if (kind == "button-pressed") return {0x2F7FE0, 0x1C5CB0, 0x8CC0FF, 2.0f};
    if (kind == "button-focused") return {0x3C4858, 0x2A323E, 0xF2B33D, 3.0f};
    if (kind == "button-disabled") return {0x262C35, 0x20252C, 0x323A45, 1.5f};
    if (kind == "row") return {0x1D2530, 0x19202A, 0x2A3440, 1.0f};
    if (kind == "row-selected") return {0x2C6FC4, 0x215AA3, 0x6AA6F0, 1.5f};
    if (kind == "track") return {0x0B0F14, 0x0E1319, 0x2A3440, 1.0f};
    if (kind == "thumb") return {0x8A9CB3, 0x5E6E84, 0xA9B8CB, 1.0f};
    return {0x3C4858, 0x2A323E, 0x5A6A80, 1.5f};  // button
}

uint32_t parse_colour(const std::string& s, uint32_t fallback) {
    if (s.size() != 6) return fallback;
    uint32_t v = 0;
    for (char ch : s) {
        int d = (ch >= '0' && ch <= '9')   ? ch - '0'
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                           : -1;
        if (d < 0) return fallback;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    return v;
}

std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(item);
    return out;
}

bool opaque(const Entry& e) {
    return e.option_int("opaque", 0) != 0;
}

void paint_background(Canvas& c, const Entry& e) {
    const int w = c.width(), h = c.height();
    c.vertical_gradient(0, 0, w, h, 0x161D27, 0x0B0F14);
    const int bar = e.option_int("bar", 72);
    if (bar > 0) {
        c.vertical_gradient(0, 0, w, bar, 0x222C3A, 0x19212C);
        c.vertical_gradient(0, bar, w, 2, 0x3A4A60, 0x2A3646);
    }
    const int status = e.option_int("status", 31);
    if (status > 0 && status < h) {
        c.vertical_gradient(0, h - status, w, status, 0x0B0E12, 0x07090C);
        c.vertical_gradient(0, h - status, w, 1, 0x252E3A, 0x252E3A);
    }
}

void paint_panel(Canvas& c) {
    c.fill(0x2A3442);
    c.vertical_gradient(1, 1, c.width() - 2, c.height() - 2, 0x121820, 0x0E1319);
}

void paint_rounded(Canvas& c, const Entry& e) {
    Look l = look_of(e.kind);
    float radius = static_cast<float>(e.option_int("radius", std::min(c.height() / 4, 14)));
    uint32_t backdrop = parse_colour(e.option("backdrop"), kBackdrop);
    c.set_backdrop(backdrop);
    // A track, and an image that opaque=1 marks (its program blits it without the key
    // colour), is drawn without the key colour: its corners show the backdrop.
    const bool keyed = e.kind != "track" && !opaque(e);
    if (!keyed) c.fill(backdrop);
    c.rounded_rect(0, 0, float(c.width()), float(c.height()), radius, l.top, l.bottom, l.rim,
                   l.rim_width, keyed);
    // A soft highlight along the upper edge gives the button some depth.
    if (e.kind.rfind("button", 0) == 0 && e.kind != "button-disabled") {
        c.rounded_rect(3, 2, float(c.width() - 6), float(c.height()) * 0.45f, radius - 2,
                       e.kind == "button-pressed" ? 0x4A93EA : 0x4A5769,
                       e.kind == "button-pressed" ? 0x327FDC : 0x38424F, 0, 0, false);
    }
}

void paint_icon(Canvas& c, const Entry& e) {
    c.set_backdrop(parse_colour(e.option("backdrop"), kBackdrop));
    c.fill(opaque(e) ? parse_colour(e.option("backdrop"), kBackdrop) : kKey);
    uint32_t colour = parse_colour(e.option("accent"), 0xDDE5EE);
    float s = static_cast<float>(std::min(c.width(), c.height()));
    draw_glyph(c, e.option("glyph", "dot"), (c.width() - s) / 2, (c.height() - s) / 2, s, colour);
}

void paint_strip(Canvas& c, const Entry& e) {
    c.set_backdrop(parse_colour(e.option("backdrop"), kBackdrop));
    c.fill(opaque(e) ? parse_colour(e.option("backdrop"), kBackdrop) : kKey);
    const int frames = e.option_int("frames", 1);
    const int fw = c.width() / frames;
    uint32_t colour = parse_colour(e.option("accent"), 0xDDE5EE);
    std::vector<std::string> glyphs = split_list(e.option("glyphs", e.option("glyph", "bars")));
    float s = static_cast<float>(std::min(fw, c.height()));
    for (int k = 0; k < frames; ++k) {
        const std::string& g = glyphs.size() == 1 ? glyphs[0] : glyphs[k % glyphs.size()];
        draw_glyph(c, g, k * fw + (fw - s) / 2, (c.height() - s) / 2, s, colour, k);
    }
}

}  // namespace

Picture paint(const Entry& e) {
    Canvas c(e.width, e.height);
    if (e.kind == "background") {
        paint_background(c, e);
    } else if (e.kind == "panel") {
        paint_panel(c);
    } else if (e.kind == "icon") {
        paint_icon(c, e);
    } else if (e.kind == "strip") {
        paint_strip(c, e);
    } else {
        paint_rounded(c, e);
    }
    const bool dim = e.kind == "button-disabled";
    std::string glyph = e.option("glyph");
    if (!glyph.empty() && e.kind != "icon" && e.kind != "strip") {
        float s = std::min(c.width(), c.height()) * 0.7f;
        draw_glyph(c, glyph, (c.width() - s) / 2, (c.height() - s) / 2, s,
                   dim ? kCaptionDim : kCaption);
    }
    std::string caption = e.option("caption");
    if (!caption.empty()) {
        std::u16string text = ce::from_utf8(caption);
        RECT r{4, 0, c.width() - 4, c.height()};
        c.text(text.c_str(), r, e.option_int("size", c.height() * 2 / 5), true,
               dim ? kCaptionDim : kCaption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    return {c.width(), c.height(), c.pixels()};
}

std::vector<uint8_t> encode_bmp24(const Picture& p) {
    return ce::gdi::encode_bmp24(p.width, p.height, p.pixels);
}

}  // namespace skin
