#pragma once
// What tests read of the video duplicator's outputs: the frames an output has taken.
#include <cstdint>

#include "ce/strmif.h"

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A0A}
inline constexpr IID IID_IRecordedFrames{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x0A}};

struct IRecordedFrames : IUnknown {
    virtual uint64_t Frames() = 0;

protected:
    ~IRecordedFrames() = default;
};
HU_COM_INTERFACE(IRecordedFrames, IUnknown, IID_IRecordedFrames);

namespace ce::media {
void register_video_duplicator();
}
