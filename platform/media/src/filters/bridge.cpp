#include "filters/bridge.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ce/com_object.h"
#include "ce/debug.h"
#include "ce/mtype.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"

namespace ce::media {

class SampleSender {
public:
    GstElement* pipeline = nullptr;
    gst::GRef<GstElement> sink;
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
        GstSample* sample = gst_sample_new(buf, caps.get(), nullptr, nullptr);
        GstFlowReturn r = s->send(sample);
        gst_sample_unref(sample);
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
            std::memcpy(p, map.data + off, n);
            out->SetActualDataLength(static_cast<LONG>(n));
            if (GST_CLOCK_TIME_IS_VALID(pts) && off == 0) {
                REFERENCE_TIME start = gst::to_media_time(pts);
                REFERENCE_TIME end = start + (GST_CLOCK_TIME_IS_VALID(dur) ? gst::to_media_time(dur) : 1);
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
                result = FAILED(hr) ? GST_FLOW_ERROR : GST_FLOW_FLUSHING;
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
        case GST_EVENT_FLUSH_START: s->peer->BeginFlush(); break;
        case GST_EVENT_FLUSH_STOP: s->peer->EndFlush(); break;
        case GST_EVENT_EOS: s->peer->EndOfStream(); break;
        default: break;
        }
        return GST_PAD_PROBE_OK;
    }
};

SenderPtr start_sending(GstElement* pipeline, GstPad* src, IPin* peer,
                                            HRESULT* hr) {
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
    s->sink = gst::make_element("fakesink");
    if (!s->sink) {
        *hr = VFW_E_NO_TRANSPORT;
        return nullptr;
    }
    g_object_set(s->sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), s->sink.get());
    auto sinkpad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(s->sink.get(), "sink"));
    gst_pad_add_probe(sinkpad.get(), GST_PAD_PROBE_TYPE_BUFFER, &SampleSender::on_buffer,
                      s.get(), nullptr);
    gst_pad_add_probe(sinkpad.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &SampleSender::on_event, s.get(), nullptr);
    if (gst_pad_link(src, sinkpad.get()) != GST_PAD_LINK_OK) {
        gst_bin_remove(GST_BIN(pipeline), s->sink.get());
        *hr = VFW_E_CANNOT_CONNECT;
        return nullptr;
    }
    s->allocator->Commit();
    gst_element_sync_state_with_parent(s->sink.get());
    *hr = S_OK;
    return s;
}

void stop_sending(SenderPtr& s) {
    if (!s) return;
    s->allocator->Decommit();  // wakes a sender waiting for a buffer
    gst_element_set_state(s->sink.get(), GST_STATE_NULL);
    if (GST_ELEMENT_PARENT(s->sink.get())) gst_bin_remove(GST_BIN(s->pipeline), s->sink.get());
    s.reset();
}

class SampleReceiver {
public:
    GstElement* pipeline = nullptr;
    gst::GRef<GstElement> src;
    std::atomic<bool> held{false};
};

namespace {
constexpr guint64 kReceiveQueueBytes = 64 * 1024;
}  // namespace

ReceiverPtr start_receiving(GstElement* pipeline, GstPad* sink,
                                                const AM_MEDIA_TYPE& type, HRESULT* hr) {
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
    g_object_set(r->src.get(), "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 kReceiveQueueBytes, "caps", caps.get(), nullptr);
    gst_bin_add(GST_BIN(pipeline), r->src.get());
    auto srcpad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(r->src.get(), "src"));
    if (gst_pad_link(srcpad.get(), sink) != GST_PAD_LINK_OK) {
        gst_bin_remove(GST_BIN(pipeline), r->src.get());
        *hr = VFW_E_CANNOT_CONNECT;
        return nullptr;
    }
    gst_element_sync_state_with_parent(r->src.get());
    *hr = S_OK;
    return r;
}

void SenderDelete::operator()(SampleSender* s) const { delete s; }
void ReceiverDelete::operator()(SampleReceiver* r) const { delete r; }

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
    GstBuffer* buf = gst_buffer_new_memdup(p, static_cast<gsize>(std::max<LONG>(0, n)));
    REFERENCE_TIME start = 0, end = 0;
    if (SUCCEEDED(sample->GetTime(&start, &end))) {
        GST_BUFFER_PTS(buf) = gst::to_gst_time(start);
        if (end > start) GST_BUFFER_DURATION(buf) = gst::to_gst_time(end - start);
    }
    GstFlowReturn f = gst_app_src_push_buffer(GST_APP_SRC(r.src.get()), buf);
    return f == GST_FLOW_OK ? S_OK : S_FALSE;
}

HRESULT end_of_stream(SampleReceiver& r) {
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
