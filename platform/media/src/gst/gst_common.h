#pragma once
// What every part of the graph needs of GStreamer: the library started once, elements made
// with a clear line when a plugin is missing, and state changes waited for properly.
#include <gst/gst.h>

#include <cstdint>
#include <string>

#include "gst/gst_ref.h"

namespace ce::media::gst {

// Starts GStreamer once per process (and registers the platform's own elements).
void init();

// A new element of `factory`, or empty; a missing factory is logged once, naming it.
GRef<GstElement> make_element(const char* factory, const char* name = nullptr);
// Whether `factory` exists, without logging.
bool has_factory(const char* factory);

// Sets `element` to `state` and waits up to `timeout_ms` (real time) for the change to
// complete. GST_STATE_CHANGE_SUCCESS / NO_PREROLL when reached, FAILURE on an error,
// ASYNC when the time-out passed first.
GstStateChangeReturn set_state_and_wait(GstElement* element, GstState state, uint64_t timeout_ms);

// The text of an error or warning message on the bus ("" for other messages).
std::string message_text(GstMessage* message);

// GStreamer times (ns) and media times (100 ns units).
inline int64_t to_media_time(GstClockTime t) {
    return static_cast<int64_t>(t / 100);
}
inline GstClockTime to_gst_time(int64_t media_time) {
    return media_time <= 0 ? 0 : static_cast<GstClockTime>(media_time) * 100;
}

}  // namespace ce::media::gst
