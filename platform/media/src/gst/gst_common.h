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

// Held while our code reads the bytes of a buffer GStreamer handed over. GLib and GStreamer
// hand buffers between threads through locks the race detector cannot see (they are not
// built for it), so in its build every new buffer read as a race on its allocation: each
// report suppressed, but after a stack walk and a search that grows with every report
// (a song's buffers made its playing several times slower than real time). There the reads
// and writes in the scope go unchecked; elsewhere it is nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
class HandedOverBytes {
public:
    HandedOverBytes() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~HandedOverBytes() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
    HandedOverBytes(const HandedOverBytes&) = delete;
    HandedOverBytes& operator=(const HandedOverBytes&) = delete;
};
#else
class HandedOverBytes {
public:
    HandedOverBytes() {}  // user-provided: a scope's guard is not an unused variable
};
#endif

// GStreamer times (ns) and media times (100 ns units).
inline int64_t to_media_time(GstClockTime t) {
    return static_cast<int64_t>(t / 100);
}
inline GstClockTime to_gst_time(int64_t media_time) {
    return media_time <= 0 ? 0 : static_cast<GstClockTime>(media_time) * 100;
}

}  // namespace ce::media::gst
