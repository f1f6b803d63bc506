#pragma once
// The external caption chain: "ASYNC Reader" (the file's bytes through IAsyncReader),
// "TCC Caption Parser" (timed lines, ITCCaptionParser) and "TCC Caption Renderer", which
// draws the line of each frame's time in platform/gdi text over the video renderer's
// picture (ITCCaptionRenderer). What passes between parser and renderer, and what tests
// read of the renderer, is declared here.
#include <string>

#include "ce/strmif.h"

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A08}
inline constexpr IID IID_ICaptionLines{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x08}};
// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A09}
inline constexpr IID IID_ICaptionShown{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x09}};

// On the parser's output pin.
struct ICaptionLines : IUnknown {
    // The line showing at media time `t`; empty when none. `version` changes whenever
    // the lines do (a new code page).
    virtual std::u16string LineAt(REFERENCE_TIME t, DWORD* version) = 0;

protected:
    ~ICaptionLines() = default;
};

// On the caption renderer: the line it shows now.
struct ICaptionShown : IUnknown {
    virtual std::u16string ShownLine() = 0;

protected:
    ~ICaptionShown() = default;
};

HU_COM_INTERFACE(ICaptionLines, IUnknown, IID_ICaptionLines);
HU_COM_INTERFACE(ICaptionShown, IUnknown, IID_ICaptionShown);

namespace ce::media {
void register_caption_filters();
}
