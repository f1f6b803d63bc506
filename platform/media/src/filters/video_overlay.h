#pragma once
// What the video renderer offers the caption renderer of its graph: the media time of each
// frame it shows, and pixels laid over its picture (shown only where the picture shows).
#include <cstdint>

#include "ce/strmif.h"

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A07}
inline constexpr IID IID_IVideoOverlay{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x07}};

namespace ce::media {

class FrameListener {
public:
    // On the streaming thread, after the frame reached the screen.
    virtual void OnFrame(REFERENCE_TIME media_time) = 0;

protected:
    ~FrameListener() = default;
};

}  // namespace ce::media

struct IVideoOverlay : IUnknown {
    // One listener at a time; null removes it (and waits for a call under way to end).
    virtual void SetFrameListener(ce::media::FrameListener* listener) = 0;
    // The media time of the frame shown last; -1 before the first.
    virtual REFERENCE_TIME FrameTime() = 0;
    // ARGB pixels (alpha 0 transparent) at `at` on the screen; none clears.
    virtual void SetOverlay(const uint32_t* argb, int width, int height, POINT at) = 0;
    virtual void ClearOverlay() = 0;

protected:
    ~IVideoOverlay() = default;
};
HU_COM_INTERFACE(IVideoOverlay, IUnknown, IID_IVideoOverlay);
