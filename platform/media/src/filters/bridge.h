#pragma once
// The bridge between the pipeline and base-class filters: a pin of a GStreamer filter
// meets a base-class pin through one element in the pipeline. Towards a base-class input
// (IMemInputPin) a sink of the bridge hands buffers over as samples of the input's
// allocator (never larger than its buffers: a larger buffer goes in several samples), caps
// that change as a sample's new media type, and the end, flushes and segments as the
// pin's calls. From a base-class output, an appsrc takes the samples the pin delivers,
// their new types as new caps, and a seek's flush and new segment.
#include <gst/gst.h>

#include <memory>

#include "ce/amfilter.h"
#include "ce/vfwmsgs.h"
#include "gst/gst_ref.h"

#ifndef VFW_E_NO_TRANSPORT
#define VFW_E_NO_TRANSPORT HU_VFW_E(0x266)
#endif

namespace ce::media {

class SampleSender;    // pipeline -> IMemInputPin
class SampleReceiver;  // IMemInputPin -> pipeline
struct SenderDelete {
    void operator()(SampleSender* s) const;
};
struct ReceiverDelete {
    void operator()(SampleReceiver* r) const;
};
using SenderPtr = std::unique_ptr<SampleSender, SenderDelete>;
using ReceiverPtr = std::unique_ptr<SampleReceiver, ReceiverDelete>;

// Links `src` (a ghost pad of a filter's bin) to `peer`; null and an HRESULT on failure.
SenderPtr start_sending(GstElement* pipeline, GstPad* src, IPin* peer, HRESULT* hr);
void stop_sending(SenderPtr& sender);

// The receiving side of an input pin fed by a base-class output: pushes into `sink`.
ReceiverPtr start_receiving(GstElement* pipeline, GstPad* sink, const AM_MEDIA_TYPE& type,
                            HRESULT* hr);
HRESULT receive(SampleReceiver& r, IMediaSample* sample);
HRESULT end_of_stream(SampleReceiver& r);
// A seek's flush and the segment that follows it, from the base-class output.
void begin_flush(SampleReceiver& r);
void end_flush(SampleReceiver& r);
void new_segment(SampleReceiver& r, REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
void stop_receiving(ReceiverPtr& receiver);
// The input's filter stops: a push blocked while the paused pipeline holds enough goes
// through, and later samples are refused, until the filter pauses or runs again.
void hold_receiving(SampleReceiver& r);
void resume_receiving(SampleReceiver& r);

}  // namespace ce::media
