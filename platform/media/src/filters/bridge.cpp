#include "filters/bridge.h"

#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesink.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ce/com_object.h"
#include "ce/debug.h"
#include "ce/mtype.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"

// The sink at the end of a branch that feeds a base-class input. Buffers never reach it
// (a probe hands them over first), and it passes the renderers' seeks and duration
// queries upstream; but it does not answer for the position, which here would be how far
// the file was read, ahead of what is heard by all the filters downstream hold.
struct HuBridgeSink {
    GstBaseSink parent;
};
struct HuBridgeSinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(HuBridgeSink, hu_bridge_sink, GST_TYPE_BASE_SINK)

namespace {

GstStaticPadTemplate bridge_sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

gboolean bridge_sink_query(GstElement* element, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION) return FALSE;
    return GST_ELEMENT_CLASS(hu_bridge_sink_parent_class)->query(element, query);
}

}  // namespace

static void hu_bridge_sink_class_init(HuBridgeSinkClass* klass) {
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &bridge_sink_template);
    gst_element_class_set_static_metadata(
        element, "Bridge sink", "Sink", "Ends a branch that feeds a base-class filter", "headunit");
    element->query = bridge_sink_query;
}

// Never the preroll: the filters downstream of the input preroll on what it passes on.
static void hu_bridge_sink_init(HuBridgeSink* sink) {
    gst_base_sink_set_sync(GST_BASE_SINK(sink), FALSE);
    gst_base_sink_set_async_enabled(GST_BASE_SINK(sink), FALSE);
}

namespace ce::media {

namespace {
constexpr REFERENCE_TIME kNoStop = INT64_MAX;

// What a base-class input's refusal means to the streaming thread. An input that is
// stopped or flushing turns the sample away as a stopping pipeline's element would: the
// thread pauses quietly. Only a real failure is a stream error, which the pipeline posts,
// and which fails a change of state under way.
GstFlowReturn flow_of(HRESULT hr) {
    if (hr == S_OK) return GST_FLOW_OK;
    if (!FAILED(hr) || hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED)
        return GST_FLOW_FLUSHING;
    return GST_FLOW_ERROR;
}

}  // namespace

class SampleSender {
public:
    GstElement* pipeline = nullptr;
    gst::GRef<GstElement> queue, sink;
    com::ComPtr<IPin> peer;
    com::ComPtr<IMemInputPin> input;
    com::ComPtr<IMemAllocator> allocator;
    gst::GRef<GstCaps> last_caps;
    LONG buffer_size = 0;

    // Buffers go to the base-class input as they arrive, paused or running (the input's
    // filter decides), and never reach the sink: it must not hold the preroll, as the
    // filters downstream of the input preroll on what it passes on.
    static GstPadProbeReturn on_buffer(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        auto* s = static_cast<SampleSender*>(self);
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        auto caps = gst::GRef<GstCaps>::adopt(gst_pad_get_current_caps(pad));
        auto sample =
            gst::GRef<GstSample>::adopt(gst_sample_new(buf, caps.get(), nullptr, nullptr));
        GstFlowReturn r = s->send(sample.get());
        if (r != GST_FLOW_OK) {
            GST_PAD_PROBE_INFO_FLOW_RETURN(info) = r;
            return GST_PAD_PROBE_HANDLED;
        }
        return GST_PAD_PROBE_DROP;
    }

    GstFlowReturn send(GstSample* sample) {
        GstCaps* caps = gst_sample_get_caps(sample);
        bool changed = caps && (!last_caps || !gst_caps_is_equal(caps, last_caps.get()));
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
        GstFlowReturn result = GST_FLOW_OK;
        GstClockTime pts = GST_BUFFER_PTS(buf), dur = GST_BUFFER_DURATION(buf);
        for (size_t off = 0; off < map.size || (map.size == 0 && off == 0);) {
            IMediaSample* out = nullptr;
            if (FAILED(allocator->GetBuffer(&out, nullptr, nullptr, 0)) || !out) {
                result = GST_FLOW_FLUSHING;
                break;
            }
            BYTE* p = nullptr;
            out->GetPointer(&p);
            size_t n = std::min<size_t>(map.size - off, static_cast<size_t>(out->GetSize()));
            {
                gst::HandedOverBytes handed_over;
                std::memcpy(p, map.data + off, n);
            }
            out->SetActualDataLength(static_cast<LONG>(n));
            if (GST_CLOCK_TIME_IS_VALID(pts) && off == 0) {
                REFERENCE_TIME start = gst::to_media_time(pts);
                REFERENCE_TIME end =
                    start + (GST_CLOCK_TIME_IS_VALID(dur) ? gst::to_media_time(dur) : 1);
                out->SetTime(&start, &end);
            }
            out->SetSyncPoint(TRUE);
            if (changed) {
                if (auto mt = gst::media_type_of(caps)) out->SetMediaType(&*mt);
                last_caps = gst::GRef<GstCaps>::borrow(caps);
                changed = false;
            }
            HRESULT hr = input->Receive(out);
            out->Release();
            if (hr != S_OK) {
                result = flow_of(hr);
                break;
            }
            off += n;
            if (map.size == 0) break;
        }
        gst_buffer_unmap(buf, &map);
        return result;
    }

    static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* s = static_cast<SampleSender*>(self);
        switch (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) {
            case GST_EVENT_FLUSH_START:
                s->peer->BeginFlush();
                break;
            case GST_EVENT_FLUSH_STOP:
                s->peer->EndFlush();
                break;
            case GST_EVENT_EOS:
                s->peer->EndOfStream();
                break;
            case GST_EVENT_SEGMENT: {
                // Samples keep the stream's own times; the segment tells where a seek landed.
                const GstSegment* seg = nullptr;
                gst_event_parse_segment(GST_PAD_PROBE_INFO_EVENT(info), &seg);
                if (seg->format != GST_FORMAT_TIME) break;
                REFERENCE_TIME stop =
                    GST_CLOCK_TIME_IS_VALID(seg->stop) ? gst::to_media_time(seg->stop) : kNoStop;
                s->peer->NewSegment(gst::to_media_time(seg->start), stop, seg->rate);
                break;
            }
            default:
                break;
        }
        return GST_PAD_PROBE_OK;
    }
};

SenderPtr start_sending(GstElement* pipeline, GstPad* src, IPin* peer, HRESULT* hr) {
    SenderPtr s(new SampleSender);
    s->pipeline = pipeline;
    s->peer = com::ComPtr<IPin>(peer);
    s->input = s->peer.as<IMemInputPin>();
    if (!s->input) {
        *hr = VFW_E_NO_TRANSPORT;
        return nullptr;
    }
    // The input's allocator, sized as it asks (at least 64 KB buffers, four of them).
    if (FAILED(s->input->GetAllocator(s->allocator.put())) || !s->allocator) {
        *hr = VFW_E_NO_ALLOCATOR;
        return nullptr;
    }
    ALLOCATOR_PROPERTIES want{4, 65536, 1, 0}, req{}, got{};
    if (SUCCEEDED(s->input->GetAllocatorRequirements(&req))) {
        want.cBuffers = std::max(want.cBuffers, req.cBuffers);
        if (req.cbBuffer > 0) want.cbBuffer = req.cbBuffer;
        want.cbAlign = std::max<LONG>(1, req.cbAlign);
    }
    if (FAILED(*hr = s->allocator->SetProperties(&want, &got))) return nullptr;
    if (FAILED(*hr = s->input->NotifyAllocator(s->allocator.get(), FALSE))) return nullptr;
    s->buffer_size = got.cbBuffer;
    // The samples go on from a queue's thread of their own, as each decoder's do: a
    // demultiplexer feeding several streams from one thread (an AVI's sound, which needs no
    // decoder, before its first picture) is never held by the input while the renderer
    // downstream of it holds its preroll sample and the picture's renderer waits for one.
    s->queue = gst::make_element("queue");
    if (!s->queue) {
        *hr = VFW_E_NO_TRANSPORT;
        return nullptr;
    }
    g_object_set(s->queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 static_cast<guint64>(3 * GST_SECOND), nullptr);
    s->sink =
        gst::GRef<GstElement>::adopt(GST_ELEMENT(g_object_new(hu_bridge_sink_get_type(), nullptr)));
    gst_bin_add_many(GST_BIN(pipeline), s->queue.get(), s->sink.get(), nullptr);
    auto sinkpad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(s->sink.get(), "sink"));
    auto queuepad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(s->queue.get(), "sink"));
    gst_pad_add_probe(sinkpad.get(), GST_PAD_PROBE_TYPE_BUFFER, &SampleSender::on_buffer, s.get(),
                      nullptr);
    gst_pad_add_probe(sinkpad.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &SampleSender::on_event, s.get(), nullptr);
    if (!gst_element_link(s->queue.get(), s->sink.get()) ||
        gst_pad_link(src, queuepad.get()) != GST_PAD_LINK_OK) {
        gst_bin_remove_many(GST_BIN(pipeline), s->queue.get(), s->sink.get(), nullptr);
        *hr = VFW_E_CANNOT_CONNECT;
        return nullptr;
    }
    s->allocator->Commit();
    gst_element_sync_state_with_parent(s->sink.get());
    gst_element_sync_state_with_parent(s->queue.get());
    *hr = S_OK;
    return s;
}

void stop_sending(SenderPtr& s) {
    if (!s) return;
    s->allocator->Decommit();  // wakes a sender waiting for a buffer
    for (GstElement* e : {s->sink.get(), s->queue.get()}) {
        gst_element_set_state(e, GST_STATE_NULL);
        if (GST_ELEMENT_PARENT(e)) gst_bin_remove(GST_BIN(s->pipeline), e);
    }
    s.reset();
}

class SampleReceiver {
public:
    GstElement* pipeline = nullptr;
    gst::GRef<GstElement> src;
    std::atomic<bool> held{false};
    std::atomic<bool> ended{false};  // the end was queued; the appsrc refuses samples after it
    // The segment the samples belong to, set by the delivering thread between samples.
    GstSegment segment;

    // A seek that the renderer passes upstream reaches the file through the other
    // branch; here it ends, answered, as the appsrc cannot seek.
    static GstPadProbeReturn on_upstream(GstPad*, GstPadProbeInfo* info, gpointer) {
        return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEEK ? GST_PAD_PROBE_DROP
                                                                                : GST_PAD_PROBE_OK;
    }
};

namespace {
constexpr guint64 kReceiveQueueBytes = 64 * 1024;
}  // namespace

ReceiverPtr start_receiving(GstElement* pipeline, GstPad* sink, const AM_MEDIA_TYPE& type,
                            HRESULT* hr) {
    auto caps = gst::pcm_caps_of(type);
    if (!caps) {
        *hr = VFW_E_TYPE_NOT_ACCEPTED;
        return nullptr;
    }
    ReceiverPtr r(new SampleReceiver);
    r->pipeline = pipeline;
    r->src = gst::make_element("appsrc");
    if (!r->src) {
        *hr = VFW_E_NO_TRANSPORT;
        return nullptr;
    }
    // Blocks the delivering thread while the pipeline holds enough: the sound's pace.
    // A sample whose segment differs from the last one's sends the new segment first.
    g_object_set(r->src.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 kReceiveQueueBytes, "caps", caps.get(), "handle-segment-change", TRUE, nullptr);
    gst_segment_init(&r->segment, GST_FORMAT_TIME);
    gst_bin_add(GST_BIN(pipeline), r->src.get());
    auto srcpad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(r->src.get(), "src"));
    gst_pad_add_probe(srcpad.get(), GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &SampleReceiver::on_upstream,
                      nullptr, nullptr);
    if (gst_pad_link(srcpad.get(), sink) != GST_PAD_LINK_OK) {
        gst_bin_remove(GST_BIN(pipeline), r->src.get());
        *hr = VFW_E_CANNOT_CONNECT;
        return nullptr;
    }
    gst_element_sync_state_with_parent(r->src.get());
    *hr = S_OK;
    return r;
}

void SenderDelete::operator()(SampleSender* s) const {
    delete s;
}
void ReceiverDelete::operator()(SampleReceiver* r) const {
    delete r;
}

HRESULT receive(SampleReceiver& r, IMediaSample* sample) {
    if (r.held) return S_FALSE;
    AM_MEDIA_TYPE* changed = nullptr;
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        auto caps = gst::pcm_caps_of(*changed);
        DeleteMediaType(changed);
        if (!caps) return VFW_E_INVALIDMEDIATYPE;
        gst_app_src_set_caps(GST_APP_SRC(r.src.get()), caps.get());
    }
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p))) return E_POINTER;
    LONG n = sample->GetActualDataLength();
    auto buf = gst::GRef<GstBuffer>::adopt(
        gst_buffer_new_memdup(p, static_cast<gsize>(std::max<LONG>(0, n))));
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
        GST_BUFFER_PTS(buf.get()) = gst::to_gst_time(start);
        if (end > start) GST_BUFFER_DURATION(buf.get()) = gst::to_gst_time(end - start);
    }
    auto s = gst::GRef<GstSample>::adopt(gst_sample_new(buf.get(), nullptr, &r.segment, nullptr));
    GstFlowReturn f = gst_app_src_push_sample(GST_APP_SRC(r.src.get()), s.get());
    return f == GST_FLOW_OK ? S_OK : S_FALSE;
}

void new_segment(SampleReceiver& r, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    gst_segment_init(&r.segment, GST_FORMAT_TIME);
    r.segment.rate = rate > 0 ? rate : 1.0;
    r.segment.start = r.segment.time = r.segment.position =
        gst::to_gst_time(std::max<REFERENCE_TIME>(0, start));
    r.segment.stop = stop == kNoStop ? GST_CLOCK_TIME_NONE : gst::to_gst_time(stop);
}

// Through the appsrc, which drops what it queued and unblocks a waiting push, to the
// renderer, which drops what it held.
void begin_flush(SampleReceiver& r) {
    gst_element_send_event(r.src.get(), gst_event_new_flush_start());
}

void end_flush(SampleReceiver& r) {
    if (!r.ended.exchange(false)) {
        gst_element_send_event(r.src.get(), gst_event_new_flush_stop(TRUE));
        return;
    }
    // A flush does not take back a queued end (a rewind after it, say), and the appsrc's
    // own flush-stop would restart it only to push that end again. Started afresh it forgets
    // the end; the renderer gets the flush-stop meanwhile, straight from us.
    gst_element_set_state(r.src.get(), GST_STATE_READY);
    auto pad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(r.src.get(), "src"));
    if (auto peer = gst::GRef<GstPad>::adopt(gst_pad_get_peer(pad.get())))
        gst_pad_send_event(peer.get(), gst_event_new_flush_stop(TRUE));
    gst_element_sync_state_with_parent(r.src.get());
}

HRESULT end_of_stream(SampleReceiver& r) {
    r.ended = true;
    return gst_app_src_end_of_stream(GST_APP_SRC(r.src.get())) == GST_FLOW_OK ? S_OK : S_FALSE;
}

// A blocked push waits for room in the appsrc; lifting the limit wakes it, and the one
// buffer it queues is all that goes in while held. Nothing queued is dropped, so the
// pipeline keeps what it holds.
void hold_receiving(SampleReceiver& r) {
    r.held = true;
    gst_app_src_set_max_bytes(GST_APP_SRC(r.src.get()), 0);
}

void resume_receiving(SampleReceiver& r) {
    gst_app_src_set_max_bytes(GST_APP_SRC(r.src.get()), kReceiveQueueBytes);
    r.held = false;
}

void stop_receiving(ReceiverPtr& r) {
    if (!r) return;
    gst_element_set_state(r->src.get(), GST_STATE_NULL);
    if (GST_ELEMENT_PARENT(r->src.get())) gst_bin_remove(GST_BIN(r->pipeline), r->src.get());
    r.reset();
}

}  // namespace ce::media
