#pragma once
// The graph's clock: GStreamer time read from the platform clock. On the real clock that is
// the system's monotonic clock; once a process switches to the manual clock, the graph's
// time moves only when the test advances it, and waits on it end at the advanced time.
#include <gst/gst.h>

#include <functional>

#include "gst/gst_ref.h"

namespace ce::media::gst {

// A clock for a pipeline made now (the choice follows ce::clock::is_manual()).
GRef<GstClock> platform_clock();

// A clock whose time is `now()` (nanoseconds, never going back); its waits follow the
// platform clock, so it serves on the manual clock as well.
GRef<GstClock> clock_from(std::function<GstClockTime()> now, const char* name);

}  // namespace ce::media::gst
