// "Audio Renderer" (CLSID_AudioRender): plays PCM through waveOut. Its bin is an appsink
// that hands each buffer to the device and waits while the device has enough queued, so
// the stream runs at the pace of the sound. Its clock is the sound played (the device's
// frames heard); without a device playing it runs on from the platform clock, so an
// unconnected renderer still keeps time for a graph without audio. The end of the stream
// is passed on only once the device has played everything.
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "ce/clock.h"
#include "ce/control.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/mmreg.h"
#include "ce/mmsystem.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "graph/gst_graph.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"
#include "gst/platform_clock.h"

namespace ce::media {
namespace {

constexpr uint64_t kQueuedMs = 120;  // sound handed to the device ahead of the ear
// The queue's own limits in front of a demultiplexer: three seconds, as each decoder's
// queue, for a video decoder that gives its first picture only frames later (16 threads
// over 10 pictures a second wait 1.6 s).
constexpr guint kQueueBuffers = 1000, kQueueBytes = 10 * 1024 * 1024;
constexpr guint64 kQueueTime = 3 * GST_SECOND;

struct Block {
    std::vector<char> data;
    WAVEHDR hdr{};
};

class AudioRenderer final : public GstFilter,
                            public IReferenceClock,
                            public IGstClockSource,
                            public IBasicAudio {
public:
    AudioRenderer() : GstFilter(kAudioRendererName, CLSID_AudioRender) {
        clock_ = gst::clock_from([this] { return now(); }, "audio-renderer-clock");
        sink_ = gst::make_element("appsink");
        queue_ = gst::make_element("queue");
        // Paced by the device, not by the clock; it still prerolls on the first buffer.
        g_object_set(sink_.get(), "sync", FALSE, "max-buffers", 2u, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &AudioRenderer::on_sample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);
        auto pad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(sink_.get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_EVENT_BOTH, &AudioRenderer::on_event, this,
                          nullptr);
        // The sink joins the bin only when the pin is connected: unconnected, the renderer
        // is only the graph's clock and must neither hold the preroll nor the end back.
        pin_ = add_pin(u"Audio Input pin (rendered)", PINDIR_INPUT, nullptr, {});
    }
    ~AudioRenderer() override {
        stopping_ = true;
        hub::notify();
        if (bin_) gst_element_set_state(bin_.get(), GST_STATE_NULL);
        gst_element_set_state(sink_.get(), GST_STATE_NULL);
        gst_element_set_state(queue_.get(), GST_STATE_NULL);
        close_device();
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IReferenceClock))
            return GetInterface(static_cast<IReferenceClock*>(this), ppv);
        if (IsEqualIID(riid, IID_IGstClockSource))
            return GetInterface(static_cast<IGstClockSource*>(this), ppv);
        if (IsEqualIID(riid, IID_IBasicAudio))
            return GetInterface(static_cast<IBasicAudio*>(this), ppv);
        return GstFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInput(GstPadPin*, const CMediaType* mt) override {
        return IsEqualGUID(mt->majortype, MEDIATYPE_Audio) &&
                       IsEqualGUID(mt->subtype, MEDIASUBTYPE_PCM)
                   ? S_OK
                   : S_FALSE;
    }

    // A queue in front of the sink: PCM straight from a demultiplexer (no decoder between)
    // must not hold the demultiplexer's thread while this sink waits with its preroll.
    // Fed by a base-class filter, the bridge's appsrc already is that queue, and a second
    // one would let the filter's thread run a second further ahead of the sound: a type
    // the filter puts on its next sample (a new speaker pair) would be heard that much
    // later, or never when the stream's end was already past the filter. So then the
    // queue passes one buffer at a time. A decoder gives its stream a thread of its own:
    // after one no queue is needed, and a second hand-over of every buffer between
    // threads would cost the first sound a wait for a core on a busy host.
    void Linked(GstPadPin* pin) override {
        if (pin->bridged())
            g_object_set(queue_.get(), "max-size-buffers", 1u, "max-size-bytes", 0u,
                         "max-size-time", guint64{0}, nullptr);
        else
            g_object_set(queue_.get(), "max-size-buffers", kQueueBuffers, "max-size-bytes",
                         kQueueBytes, "max-size-time", kQueueTime, nullptr);
        if (GST_ELEMENT_PARENT(sink_.get())) return;
        queued_ = pin->bridged() || from_demultiplexer(pin);
        GstElement* first = queued_ ? queue_.get() : sink_.get();
        gst_bin_add(GST_BIN(bin_.get()), sink_.get());
        if (queued_) {
            gst_bin_add(GST_BIN(bin_.get()), queue_.get());
            gst_element_link(queue_.get(), sink_.get());
        }
        auto pad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(first, "sink"));
        gst_ghost_pad_set_target(GST_GHOST_PAD(pin_->Pad()), pad.get());
        gst_element_sync_state_with_parent(sink_.get());
        if (queued_) gst_element_sync_state_with_parent(queue_.get());
    }
    void Unlinked(GstPadPin*) override {
        if (!GST_ELEMENT_PARENT(sink_.get())) return;
        gst_ghost_pad_set_target(GST_GHOST_PAD(pin_->Pad()), nullptr);
        if (queued_) gst_element_unlink(queue_.get(), sink_.get());
        for (GstElement* e : {queue_.get(), sink_.get()}) {
            if (GST_ELEMENT_PARENT(e) != bin_.get()) continue;
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_.get()), e);
        }
        waiting_.clear();  // the streaming thread has stopped
    }

    // Stop and Run may come from a filter upstream on its streaming thread, around a new
    // type it puts on its next sample: they only mark the device to be opened afresh with
    // the next buffer's format (see play_waiting).
    HRESULT Stop() override {
        reopen_ = true;
        stopped_ = true;
        hold();
        return GstFilter::Stop();
    }
    // Paused or stopped, the streaming thread must not wait for the device to play what it
    // holds: the pipeline's change of state waits for that thread, and the clock the device
    // plays by may not be moving. The end still drains through a pause, not a stop.
    HRESULT Pause() override {
        hold();
        return GstFilter::Pause();
    }
    // Run from stopped, the base class pauses first, which holds the device: running, the
    // sound is paced again once it returns.
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = GstFilter::Run(start);
        holding_ = false;
        stopped_ = false;
        return hr;
    }

    // IReferenceClock
    HRESULT GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = static_cast<REFERENCE_TIME>(gst_clock_get_time(clock_.get()) / 100);
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    GstClock* Clock() override { return clock_.get(); }

    // IBasicAudio: volume in hundredths of a decibel, applied by the device.
    HRESULT put_Volume(LONG v) override {
        if (v > 0 || v < -10000) return E_INVALIDARG;
        volume_ = v;
        apply_volume();
        return S_OK;
    }
    HRESULT get_Volume(LONG* v) override {
        if (!v) return E_POINTER;
        *v = volume_;
        return S_OK;
    }
    HRESULT put_Balance(LONG b) override {
        if (b < -10000 || b > 10000) return E_INVALIDARG;
        balance_ = b;
        apply_volume();
        return S_OK;
    }
    HRESULT get_Balance(LONG* b) override {
        if (!b) return E_POINTER;
        *b = balance_;
        return S_OK;
    }

private:
    // The clock: the device's position while it plays, else the platform clock.
    GstClockTime now() {
        std::lock_guard guard(clock_mu_);
        auto platform = static_cast<GstClockTimeDiff>(clock::now_ms() * GST_MSECOND);
        GstClockTime t;
        if (device_ && rate_) {
            MMTIME mm{TIME_SAMPLES, {0}};
            waveOutGetPosition(device_, &mm, sizeof mm);
            t = anchor_ + gst_util_uint64_scale(mm.u.sample, GST_SECOND, rate_);
        } else {
            t = static_cast<GstClockTime>(std::max<GstClockTimeDiff>(0, platform + idle_offset_));
        }
        last_ = std::max(last_, t);
        return last_;
    }

    void hold() {
        holding_ = true;
        hub::notify();
    }

    void apply_volume() {
        std::lock_guard guard(clock_mu_);
        if (!device_) return;
        // Hundredths of a decibel to a linear 16-bit scale, per side.
        double gain = std::pow(10.0, volume_ / 2000.0);
        double left = gain * (balance_ > 0 ? std::pow(10.0, -balance_ / 2000.0) : 1.0);
        double right = gain * (balance_ < 0 ? std::pow(10.0, balance_ / 2000.0) : 1.0);
        DWORD l = static_cast<DWORD>(left * 0xFFFF), r = static_cast<DWORD>(right * 0xFFFF);
        waveOutSetVolume(device_, l | (r << 16));
    }

    bool open_device(const GstAudioInfo& info) {
        // Positioned PCM (e.g. the speaker pair the output selection filter chose) opens the
        // device with its speakers.
        WAVEFORMATEXTENSIBLE x{};
        WAVEFORMATEX& f = x.Format;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = static_cast<WORD>(GST_AUDIO_INFO_CHANNELS(&info));
        f.nSamplesPerSec = static_cast<DWORD>(GST_AUDIO_INFO_RATE(&info));
        f.wBitsPerSample = static_cast<WORD>(GST_AUDIO_INFO_WIDTH(&info));
        f.nBlockAlign = static_cast<WORD>(GST_AUDIO_INFO_BPF(&info));
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        if (DWORD mask = gst::channel_mask_of(info)) {
            f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
            f.cbSize = sizeof x - sizeof f;
            x.Samples.wValidBitsPerSample = f.wBitsPerSample;
            x.dwChannelMask = mask;
            x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        }
        HWAVEOUT h = nullptr;
        MMRESULT r = waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
        if (r != MMSYSERR_NOERROR) {
            log_line("Audio Renderer", "ERROR: waveOutOpen failed (%u)", r);
            return false;
        }
        std::lock_guard guard(clock_mu_);
        // The device's position counts from here: the clock goes on from the time it shows
        // now, not from the last time someone read it.
        auto platform = static_cast<GstClockTimeDiff>(clock::now_ms() * GST_MSECOND);
        anchor_ = std::max(last_, static_cast<GstClockTime>(
                                      std::max<GstClockTimeDiff>(0, platform + idle_offset_)));
        device_ = h;
        rate_ = f.nSamplesPerSec;
        bytes_per_second_ = f.nAvgBytesPerSec;
        format_ = f;
        channel_mask_ = x.dwChannelMask;
        return true;
    }

    void close_device() {
        HWAVEOUT h;
        {
            std::lock_guard guard(clock_mu_);
            h = device_;
        }
        if (!h) return;
        waveOutReset(h);
        reclaim(true);
        {
            std::lock_guard guard(clock_mu_);
            // The clock runs on from where the sound stopped.
            auto platform = static_cast<GstClockTimeDiff>(clock::now_ms() * GST_MSECOND);
            idle_offset_ = static_cast<GstClockTimeDiff>(last_) - platform;
            device_ = nullptr;
            rate_ = 0;
        }
        waveOutClose(h);
    }

    // Headers the device gave back are unprepared and freed; all of them when `all`.
    size_t reclaim(bool all) {
        size_t queued = 0;
        while (!blocks_.empty()) {
            Block& b = *blocks_.front();
            if (!(std::atomic_ref<DWORD>(b.hdr.dwFlags).load() & WHDR_DONE) && !all) break;
            waveOutUnprepareHeader(device_, &b.hdr, sizeof b.hdr);
            blocks_.pop_front();
        }
        for (auto& b : blocks_) queued += b->data.size();
        return queued;
    }

    // Waits until the device has played every block (or a flush or stop comes).
    void drain() {
        hub::wait_until([&] { return flushing_ || stopping_ || stopped_ || reclaim(false) == 0; },
                        clock::kForever);
    }

    static GstFlowReturn on_sample(GstAppSink* sink, gpointer self) {
        auto* r = static_cast<AudioRenderer*>(self);
        auto sample = gst::GRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!sample) return GST_FLOW_EOS;
        r->waiting_.push_back(std::move(sample));
        return r->play_waiting();
    }

    // Whether the pin's peer is the demultiplexer, whose one thread feeds every stream.
    static bool from_demultiplexer(GstPadPin* pin) {
        IPin* peer = pin->GetConnected();
        PIN_INFO info{};
        if (!peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) return false;
        CLSID clsid{};
        const bool demux =
            SUCCEEDED(info.pFilter->GetClassID(&clsid)) && IsEqualGUID(clsid, CLSID_TCCDemux);
        info.pFilter->Release();
        return demux;
    }

    // Whether the open device plays `info` as it is.
    bool device_plays(const GstAudioInfo& info) const {
        return device_ && format_.nChannels == GST_AUDIO_INFO_CHANNELS(&info) &&
               format_.nSamplesPerSec == static_cast<DWORD>(GST_AUDIO_INFO_RATE(&info)) &&
               format_.wBitsPerSample == GST_AUDIO_INFO_WIDTH(&info) &&
               channel_mask_ == gst::channel_mask_of(info);
    }

    // Hands the waiting samples to the device in order. One of a new format, or the first
    // after a stop, opens the device afresh once it has played what the old one queued.
    // A stop cuts that wait short; the device then keeps its sound, and the sample and
    // those behind it wait for a run: a filter upstream stops and runs us around the new
    // type it puts on its next sample, and samples already on their way reach us between
    // the two. Reset then, the device would drop the sound before them. Run, the next
    // sample or the end takes them on; a stop with no run after it never holds the thread
    // here, and a flush or the end met while stopped drops them.
    GstFlowReturn play_waiting() {
        while (!waiting_.empty()) {
            GstSample* sample = waiting_.front().get();
            GstAudioInfo info;
            if (!gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))) {
                waiting_.pop_front();
                return GST_FLOW_ERROR;
            }
            bool marked = reopen_.exchange(false);
            if (marked || !device_plays(info)) {
                if (device_) drain();
                if (device_ && !flushing_ && !stopping_ && reclaim(false) > 0) {
                    if (marked) reopen_ = true;
                    if (stopped_) return GST_FLOW_OK;
                    continue;  // run again since the drain gave up: it drains on
                }
                close_device();
                if (!open_device(info)) {
                    waiting_.pop_front();
                    return GST_FLOW_ERROR;
                }
                apply_volume();
            }
            GstFlowReturn r = write(sample);
            waiting_.pop_front();
            if (r != GST_FLOW_OK) return r;
        }
        return GST_FLOW_OK;
    }

    // Queues the sample's sound on the device and waits at the pace of the sound.
    GstFlowReturn write(GstSample* sample) {
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
        auto block = std::make_unique<Block>();
        {
            gst::HandedOverBytes handed_over;
            block->data.assign(map.data, map.data + map.size);
        }
        gst_buffer_unmap(buf, &map);
        block->hdr.lpData = block->data.data();
        block->hdr.dwBufferLength = static_cast<DWORD>(block->data.size());
        waveOutPrepareHeader(device_, &block->hdr, sizeof block->hdr);
        waveOutWrite(device_, &block->hdr, sizeof block->hdr);
        blocks_.push_back(std::move(block));
        // Wait while the device holds enough, or until flushed or stopped; at least one
        // whole buffer stays queued behind the one playing, so the device never runs dry
        // between two buffers.
        size_t limit =
            std::max<size_t>(bytes_per_second_ * kQueuedMs / 1000, blocks_.back()->data.size());
        hub::wait_until(
            [&] { return flushing_ || stopping_ || holding_ || reclaim(false) <= limit; },
            clock::kForever);
        return flushing_ || stopping_ ? GST_FLOW_FLUSHING : GST_FLOW_OK;
    }

    static GstPadProbeReturn on_event(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* r = static_cast<AudioRenderer*>(self);
        GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info);
        switch (GST_EVENT_TYPE(e)) {
            case GST_EVENT_FLUSH_START:
                r->flushing_ = true;
                hub::notify();
                break;
            case GST_EVENT_FLUSH_STOP:
                r->flushing_ = false;
                // What was queued or waiting before the seek is not heard.
                r->waiting_.clear();
                r->close_device();
                break;
            case GST_EVENT_EOS:
                // The end goes on once the device has played what it holds, the samples
                // waiting first; stopped, it drops them.
                r->play_waiting();
                if (r->device_) r->drain();
                r->waiting_.clear();
                r->close_device();
                break;
            default:
                break;
        }
        return GST_PAD_PROBE_OK;
    }

    gst::GRef<GstClock> clock_;
    gst::GRef<GstElement> sink_, queue_;
    bool queued_ = true;  // the queue is in front of the sink
    GstPadPin* pin_ = nullptr;
    std::mutex clock_mu_;
    HWAVEOUT device_ = nullptr;  // used by the streaming thread; read by the clock
    DWORD rate_ = 0;
    DWORD bytes_per_second_ = 0;
    WAVEFORMATEX format_{};
    DWORD channel_mask_ = 0;  // the device's speakers; 0 when opened without
    GstClockTime anchor_ = 0, last_ = 0;
    GstClockTimeDiff idle_offset_ = 0;
    std::deque<std::unique_ptr<Block>> blocks_;
    std::deque<gst::GRef<GstSample>> waiting_;  // for the device, on the streaming thread
    std::atomic<bool> flushing_{false}, stopping_{false}, reopen_{false}, holding_{false},
        stopped_{false};
    LONG volume_ = 0, balance_ = 0;
};

CUnknown* new_audio_renderer(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new AudioRenderer;
}

}  // namespace

void register_audio_renderer() {
    com::FilterEntry e;
    e.clsid = CLSID_AudioRender;
    e.name = kAudioRendererName;
    e.merit = kMeritAudioRenderer;
    com::FilterPin in;
    in.name = u"Audio Input pin (rendered)";
    in.rendered = true;
    in.types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    e.pins.push_back(in);
    com::register_builtin_filter(e, create_soc<new_audio_renderer>);
}

}  // namespace ce::media
