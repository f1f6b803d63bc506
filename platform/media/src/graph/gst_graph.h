#pragma once
// What the graph offers the SoC's filters beyond IFilterGraph: the one pipeline their
// elements live in, the graph's notify window for their registered messages, and the
// clock of a filter that keeps time for the graph.
#include <gst/gst.h>

#include "ce/strmif.h"
#include "ce/winuser.h"

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A01}
inline constexpr IID IID_IGstGraph{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x01}};
// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A02}
inline constexpr IID IID_IGstClockSource{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x02}};

struct IGstGraph : IUnknown {
    // The graph's pipeline (borrowed: valid while the filter is in the graph).
    virtual GstElement* Pipeline() = 0;
    // Posts the registered message `name` to the notify window, or without one to this
    // process's top-level windows.
    virtual void PostRegisteredMessage(LPCWSTR name, WPARAM wParam, LPARAM lParam) = 0;
    // How long (real milliseconds) building and prerolling may take.
    virtual DWORD BuildTimeoutMs() = 0;
    // The first error the pipeline reported since the last build or preroll began (S_OK).
    virtual HRESULT StreamError() = 0;

protected:
    ~IGstGraph() = default;
};

// A reference clock that is a GStreamer clock underneath, so the pipeline can keep time by it.
struct IGstClockSource : IUnknown {
    virtual GstClock* Clock() = 0;  // borrowed

protected:
    ~IGstClockSource() = default;
};

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A04}
inline constexpr IID IID_IGstPrerollHook{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x04}};

// A filter that holds its streams back until the graph is built answers this: the graph
// calls it just before the pipeline prerolls.
struct IGstPrerollHook : IUnknown {
    virtual void Prerolling() = 0;

protected:
    ~IGstPrerollHook() = default;
};

HU_COM_INTERFACE(IGstGraph, IUnknown, IID_IGstGraph);
HU_COM_INTERFACE(IGstPrerollHook, IUnknown, IID_IGstPrerollHook);
HU_COM_INTERFACE(IGstClockSource, IUnknown, IID_IGstClockSource);

namespace ce::media {

// An IReferenceClock over a GStreamer clock (reference times in 100 ns units).
IReferenceClock* new_reference_clock(GstClock* clock);

}  // namespace ce::media
