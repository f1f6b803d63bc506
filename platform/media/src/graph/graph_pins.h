#pragma once
// What the graph's parts ask of a filter's pins (graph_pins.cpp).
#include <vector>

#include "ce/com_object.h"
#include "ce/strmif.h"

namespace ce::media {

std::vector<com::ComPtr<IPin>> pins_of(IBaseFilter* f, PIN_DIRECTION dir);
bool connected(IPin* pin);
// A filter whose pins are pads of the pipeline.
bool is_gst_filter(IBaseFilter* f);
// The filter a pin belongs to.
com::ComPtr<IBaseFilter> owner_of(IPin* pin);
// Whether `f` is, or is joined through connected pins to, a filter of the pipeline: a
// streaming thread may then be inside it.
bool reaches_pipeline(IBaseFilter* f);

}  // namespace ce::media
