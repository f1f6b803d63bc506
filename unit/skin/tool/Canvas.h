#pragma once
// A drawing surface for skin images: a 32-bit DIB section in a memory DC, so that GDI
// draws the texts and the shapes below write smooth edges straight into the pixels.
// Pixels are 0x00RRGGBB; kKey (magenta) marks what the kit draws transparently.
#include <cstdint>
#include <vector>

#include "ce/gdi.h"

namespace skin {

inline constexpr uint32_t kKey = 0xFF00FF;

struct PointF {
    float x;
    float y;
};

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    HDC dc() const { return dc_; }
    uint32_t at(int x, int y) const { return bits_[static_cast<size_t>(y) * width_ + x]; }

    // Edges over the key colour are smoothed against `backdrop`, the colour the image
    // will mostly sit on, so that no pink fringe shows; faint edge pixels stay key.
    void set_backdrop(uint32_t colour) { backdrop_ = colour; }

    void fill(uint32_t colour);
    void vertical_gradient(int x, int y, int w, int h, uint32_t top, uint32_t bottom);
    // A rounded rectangle filled with a vertical gradient and a rim; with `key_outside`
    // everything outside it becomes the key colour.
    void rounded_rect(float x, float y, float w, float h, float radius, uint32_t top,
                      uint32_t bottom, uint32_t rim, float rim_width, bool key_outside);
    void polygon(const std::vector<PointF>& points, uint32_t colour);
    void circle(float cx, float cy, float r, uint32_t colour);
    void rect(float x, float y, float w, float h, uint32_t colour);
    // Centred text in the rectangle, by GDI.
    void text(const char16_t* text, RECT rect, int height, bool bold, uint32_t colour, UINT format);

    // The pixels, top-down.
    std::vector<uint32_t> pixels() const;

private:
    void blend(int x, int y, uint32_t colour, float coverage);

    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
    uint32_t backdrop_ = 0x10151C;
};

uint32_t mix(uint32_t a, uint32_t b, float t);

}  // namespace skin
