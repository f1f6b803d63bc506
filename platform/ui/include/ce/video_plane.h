#pragma once
// The screen's video plane, as the SoC's video layer: a renderer hands decoded frames to
// the window server in shared memory and places them; the server composes the picture
// under the windows, inside the placed rectangle with its aspect kept, wherever the
// window pixel above is exactly the key colour. An overlay (captions) rides on the
// picture and shows only where it shows. Of several planes, the one placed last shows.
#include <cstdint>
#include <memory>

#include "ce/types.h"

namespace ce::ui {

class VideoPlane {
public:
    VideoPlane();
    ~VideoPlane();  // the picture leaves the screen
    VideoPlane(const VideoPlane&) = delete;
    VideoPlane& operator=(const VideoPlane&) = delete;

    // Copies one XRGB8888 frame (top-down, `stride` in pixels) to the screen; false when
    // the size is refused or the server cannot be reached. Any thread.
    bool show_frame(const uint32_t* pixels, int width, int height, int stride);
    // Whether and where the picture shows (screen coordinates), and the key colour that
    // the windows paint where it is to show through.
    void place(bool shown, const RECT& screen_rect, COLORREF key);
    // ARGB pixels drawn over the picture with their top-left at `at` (screen coordinates);
    // alpha 0 is transparent, anything else opaque.
    bool set_overlay(const uint32_t* argb, int width, int height, POINT at);
    void clear_overlay();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

namespace video {

inline constexpr int kMaxSide = 4096;

// The part of `dst` a width x height picture fills with its aspect kept, centred.
RECT fit(const RECT& dst, int width, int height);

// A frame or an overlay as the server has it (stride = width).
struct Pixels {
    const uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
};

// Composes the plane into `screen` (800 x 480 at `stride` pixels) inside `area`: within
// `dst`, each pixel equal to `key` (XRGB) becomes the picture's (black outside the
// fitted picture or without one), then the overlay's where its alpha is set.
void compose(uint32_t* screen, int stride, const RECT& area, const RECT& dst, uint32_t key,
             const Pixels& picture, const Pixels& overlay, POINT overlay_at);

}  // namespace video
}  // namespace ce::ui
