// "TCC CDK Demux Filter": the SoC's demultiplexer and file source. Its bin is the unit's
// file reader, typefind (which names the container) and parsebin (which splits and parses
// the streams); each stream parsebin exposes becomes an output pin. Streams are held back
// until the graph prerolls; then streams without a peer are dropped, the audio streams
// that are not the current one send gaps only (so their renderers preroll and stay
// silent), and the rest flows.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>

#include "ce/amvideo.h"
#include "ce/control.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/clock.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "gst/caps_types.h"
#include "gst/file_reader.h"
#include "gst/gst_common.h"

namespace ce::media {
namespace {

enum class Kind { video, audio, text, other };

struct Stream {
    gst::GRef<GstPad> pad;  // parsebin's
    Kind kind = Kind::other;
    int audio_index = -1;
    GstPadPin* pin = nullptr;
    gst::GRef<GstCaps> caps;
};

DWORD container_of(std::string_view caps, bool has_video) {
    struct Named {
        std::string_view prefix;
        DWORD kind;
    };
    // "video/mpegts" before "video/mpeg": names are matched by prefix.
    static constexpr Named table[] = {
        {"video/x-matroska", TC_CONTAINER_MKV},
        {"video/webm", TC_CONTAINER_MKV},
        {"audio/x-matroska", TC_CONTAINER_MKV},
        {"video/quicktime", TC_CONTAINER_MP4},
        {"audio/x-m4a", TC_CONTAINER_MP4},
        {"application/x-3gp", TC_CONTAINER_MP4},
        {"video/x-msvideo", TC_CONTAINER_AVI},
        {"video/mpegts", TC_CONTAINER_TS},
        {"video/mpeg", TC_CONTAINER_MPG},
        {"video/x-ms-asf", TC_CONTAINER_ASF},
        {"application/vnd.rn-realmedia", TC_CONTAINER_RMFF},
        {"application/ogg", TC_CONTAINER_OGG},
        {"audio/ogg", TC_CONTAINER_OGG},
        {"video/ogg", TC_CONTAINER_OGG},
        {"video/x-flv", TC_CONTAINER_FLV},
        {"application/x-id3", TC_CONTAINER_AUDIO},
        {"application/x-apetag", TC_CONTAINER_AUDIO},
    };
    for (const auto& n : table)
        if (caps.starts_with(n.prefix)) return n.kind;
    if (caps.starts_with("audio/")) return TC_CONTAINER_AUDIO;
    (void)has_video;
    return 0;
}

class DemuxFilter final : public GstFilter,
                          public IFileSourceFilter,
                          public ITCAudioStreamInfo,
                          public ITCVideoStreamInfo,
                          public ITCSeekInfo,
                          public ITCDemuxSubtitle,
                          public ITCAudioCodecInfo,
                          public ITCVideoStreamExtra,
                          public IGstPrerollHook {
public:
    DemuxFilter() : GstFilter(kDemuxFilterName, CLSID_TCCDemux) {}
    ~DemuxFilter() override {
        release(true);
        if (bin_) gst_element_set_state(bin_.get(), GST_STATE_NULL);
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
#define HU_ANSWER(I) \
    if (IsEqualIID(riid, IID_##I)) return GetInterface(static_cast<I*>(this), ppv);
        HU_ANSWER(IFileSourceFilter)
        HU_ANSWER(ITCAudioStreamInfo)
        HU_ANSWER(ITCVideoStreamInfo)
        HU_ANSWER(ITCSeekInfo)
        HU_ANSWER(ITCDemuxSubtitle)
        HU_ANSWER(ITCAudioCodecInfo)
        HU_ANSWER(ITCVideoStreamExtra)
        HU_ANSWER(IGstPrerollHook)
#undef HU_ANSWER
        return GstFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        // Leaving: the streams held back go, before the bin stops.
        if (!graph) release(true);
        return GstFilter::JoinFilterGraph(graph, name);
    }

    // IFileSourceFilter
    HRESULT Load(LPCWSTR file, const AM_MEDIA_TYPE*) override;
    HRESULT GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override {
        if (!name) return E_POINTER;
        if (file_.empty()) return E_FAIL;
        size_t bytes = (file_.size() + 1) * sizeof(WCHAR);
        *name = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*name) return E_OUTOFMEMORY;
        std::memcpy(*name, file_.c_str(), bytes);
        if (mt) std::memset(mt, 0, sizeof *mt);
        return S_OK;
    }

    // ITCAudioStreamInfo
    HRESULT GetStreamCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<DWORD>(audio_count_);
        return S_OK;
    }
    HRESULT GetCurrentStream(DWORD* index) override {
        if (!index) return E_POINTER;
        *index = 0;
        const Stream* s = current_audio();
        if (!s) return VFW_E_NOT_CONNECTED;
        return s->pin->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED;
    }
    // ITCVideoStreamInfo
    HRESULT GetInfo(T_VIDEO_STREAM_INFO* info) override {
        if (!info) return E_POINTER;
        info->container = container_;
        info->video = 0;
        for (auto& s : streams_)
            if (s.kind == Kind::video && s.caps &&
                gst::fourcc_of(gst_caps_get_structure(s.caps.get(), 0)) != 0)
                info->video = 1;
        return S_OK;
    }
    // ITCSeekInfo
    HRESULT GetSeekable(DWORD* seekable) override {
        if (!seekable) return E_POINTER;
        *seekable = seekable_ ? 1 : 0;
        return S_OK;
    }
    // ITCDemuxSubtitle
    HRESULT GetSubtitleCount(DWORD* count) override {
        if (!count) return E_POINTER;
        *count =
            static_cast<DWORD>(std::count_if(streams_.begin(), streams_.end(),
                                             [](const Stream& s) { return s.kind == Kind::text; }));
        return S_OK;
    }
    HRESULT GetSubtitleStreamId(DWORD* id) override {
        if (!id) return E_POINTER;
        *id = 0;
        return S_OK;
    }
    // ITCAudioCodecInfo
    HRESULT GetInfo(T_AUDIO_STREAM_INFO* info) override {
        if (!info) return E_POINTER;
        *info = {};
        const Stream* s = current_audio();
        if (!s) return S_OK;
        auto caps = caps_now(*s);
        if (!caps) return S_OK;
        const GstStructure* st = gst_caps_get_structure(caps.get(), 0);
        info->codec = gst::wave_tag_of(st);
        int v = 0;
        if (gst_structure_get_int(st, "rate", &v)) info->samplerate = static_cast<DWORD>(v);
        if (gst_structure_get_int(st, "channels", &v)) info->channels = static_cast<DWORD>(v);
        if (gst_structure_get_int(st, "bitrate", &v)) info->bitrate = static_cast<DWORD>(v);
        return S_OK;
    }
    // ITCVideoStreamExtra: the video's frame rate in thousandths of a frame per second.
    HRESULT GetValue(DWORD* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        for (auto& s : streams_) {
            int num = 0, den = 1;
            if (s.kind == Kind::video && s.caps &&
                gst_structure_get_fraction(gst_caps_get_structure(s.caps.get(), 0), "framerate",
                                           &num, &den) &&
                den > 0)
                *value = static_cast<DWORD>(1000LL * num / den);
        }
        return S_OK;
    }
    // IGstPrerollHook
    void Prerolling() override {
        gst_element_set_locked_state(bin_.get(), FALSE);
        {
            std::lock_guard guard(hold_mu_);
            held_ = false;
        }
        hold_cv_.notify_all();
    }

private:
    // A parser may refine a stream's caps after it was found: ask the pad again.
    static gst::GRef<GstCaps> caps_now(const Stream& s) {
        if (auto c = gst::GRef<GstCaps>::adopt(gst_pad_get_current_caps(s.pad.get()))) return c;
        return s.caps;
    }

    const Stream* current_audio() const {
        for (auto& s : streams_)
            if (s.kind == Kind::audio && s.audio_index == 0) return &s;
        return nullptr;
    }

    void release(bool stopping) {
        {
            std::lock_guard guard(hold_mu_);
            held_ = false;
            stopping_ = stopping_ || stopping;
        }
        hold_cv_.notify_all();
    }

    static void on_pad_added(GstElement*, GstPad* pad, gpointer self) {
        auto* d = static_cast<DemuxFilter*>(self);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                                       GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &DemuxFilter::on_data, self, nullptr);
        std::lock_guard guard(d->found_mu_);
        d->found_.push_back(gst::GRef<GstPad>::borrow(pad));
    }
    static void on_no_more_pads(GstElement*, gpointer self) {
        static_cast<DemuxFilter*>(self)->found_all();
    }
    void found_all() {
        {
            std::lock_guard guard(found_mu_);
            all_found_ = true;
        }
        hub::notify(hub::key_of(this));
    }

    // Streaming threads: held until the graph prerolls, then sorted out per stream.
    // parsebin exposes all its streams before any data leaves it, so the first data (or
    // the end) on any stream means every stream is known.
    static GstPadProbeReturn on_data(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        auto* d = static_cast<DemuxFilter*>(self);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEventType t = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
            if (t == GST_EVENT_EOS || t == GST_EVENT_GAP) d->found_all();
            return GST_PAD_PROBE_OK;
        }
        d->found_all();
        {
            std::unique_lock lock(d->hold_mu_);
            while (d->held_ && !d->stopping_ && !GST_PAD_IS_FLUSHING(pad))
                d->hold_cv_.wait_for(lock, std::chrono::milliseconds(5));
            if (d->stopping_ || GST_PAD_IS_FLUSHING(pad)) return GST_PAD_PROBE_DROP;
        }
        const Stream* s = d->stream_of(pad);
        if (!s || !s->pin || !s->pin->IsConnected()) return GST_PAD_PROBE_DROP;
        if (s->kind == Kind::audio && s->audio_index != 0) {
            // The other tracks' renderers get gaps: they preroll and keep silent.
            GstClockTime pts = GST_CLOCK_TIME_NONE, dur = GST_CLOCK_TIME_NONE;
            if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
                GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
                pts = GST_BUFFER_PTS(b);
                dur = GST_BUFFER_DURATION(b);
            }
            if (GST_CLOCK_TIME_IS_VALID(pts)) gst_pad_push_event(pad, gst_event_new_gap(pts, dur));
            return GST_PAD_PROBE_DROP;
        }
        return GST_PAD_PROBE_OK;
    }

    const Stream* stream_of(GstPad* pad) const {
        for (auto& s : streams_)
            if (s.pad.get() == pad) return &s;
        return nullptr;
    }

    std::u16string file_;
    std::vector<Stream> streams_;  // fixed once Load returns
    int audio_count_ = 0;
    DWORD container_ = 0;
    bool seekable_ = true;

    std::mutex found_mu_;
    std::vector<gst::GRef<GstPad>> found_;
    bool all_found_ = false;

    std::mutex hold_mu_;
    std::condition_variable hold_cv_;
    bool held_ = true;
    bool stopping_ = false;
};

HRESULT DemuxFilter::Load(LPCWSTR file, const AM_MEDIA_TYPE*) {
    if (!file) return E_POINTER;
    if (!graph()) return VFW_E_NOT_IN_GRAPH;
    if (!file_.empty()) return E_UNEXPECTED;
    DWORD error = 0;
    auto host = storage::resolve_path(file, &error);
    if (!host || !host->exists) return HRESULT_FROM_WIN32(host ? ERROR_FILE_NOT_FOUND : error);
    file_ = file;
    IGstGraph* g = graph();
    auto reader = gst::make_file_reader(
        host->path, [g] { g->PostRegisteredMessage(u"TCC_CDK_DEMUX_FILTER_READ_FAIL", 0, 0); });
    auto parse = gst::make_element("parsebin");
    if (!reader || !parse) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    g_signal_connect(parse.get(), "pad-added", G_CALLBACK(&DemuxFilter::on_pad_added), this);
    g_signal_connect(parse.get(), "no-more-pads", G_CALLBACK(&DemuxFilter::on_no_more_pads), this);
    gst_bin_add_many(GST_BIN(bin_.get()), reader.get(), parse.get(), nullptr);
    if (!gst_element_link(reader.get(), parse.get())) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;

    // The streams are found with the bin paused on its own (the rest of the graph is not
    // built yet); their data waits in on_data.
    gst_element_set_state(bin_.get(), GST_STATE_PAUSED);
    // Until the graph has prerolled around it, the pipeline's own state changes would
    // take the bin down again (and parsebin would start over).
    gst_element_set_locked_state(bin_.get(), TRUE);
    // parsebin's last pad notifies this filter's key; a stream error wakes every waiter.
    HRESULT failure = S_OK;
    bool settled = hub::wait_until(
        hub::key_of(this),
        [&] {
            {
                std::lock_guard guard(found_mu_);
                if (all_found_) return true;
            }
            return FAILED(failure = g->StreamError());
        },
        clock::deadline_after(g->BuildTimeoutMs()));
    if (!settled) failure = VFW_E_TIMEOUT;
    std::vector<gst::GRef<GstPad>> pads;
    {
        std::lock_guard guard(found_mu_);
        pads = found_;
    }
    if (SUCCEEDED(failure) && pads.empty()) failure = VFW_E_UNKNOWN_FILE_TYPE;
    if (FAILED(failure)) {
        // A file of no media type (empty, noise, a document named like a song) is normal
        // use: one plain line; anything else is an error.
        const bool unknown = failure == E_FAIL || failure == VFW_E_UNKNOWN_FILE_TYPE;
        if (unknown)
            log_line("Media", "%s: not a media file", to_utf8(file).c_str());
        else
            log_line("Media", "ERROR: %s: no streams found (0x%08X)", to_utf8(file).c_str(),
                     static_cast<unsigned>(failure));
        g->PostRegisteredMessage(u"TCC_CDK_DEMUX_FIRST_DATA_FAIL", 0, 0);
        release(true);
        gst_element_set_state(bin_.get(), GST_STATE_NULL);
        return failure == VFW_E_TIMEOUT ? VFW_E_TIMEOUT
               : failure == E_FAIL      ? VFW_E_UNKNOWN_FILE_TYPE
                                        : failure;
    }

    int video = 0, text = 0;
    for (auto& pad : pads) {
        Stream s;
        s.pad = pad;
        s.caps = gst::GRef<GstCaps>::adopt(gst_pad_get_current_caps(pad.get()));
        if (!s.caps) s.caps = gst::GRef<GstCaps>::adopt(gst_pad_query_caps(pad.get(), nullptr));
        auto mt = gst::media_type_of(s.caps.get());
        std::u16string name;
        if (mt && IsEqualGUID(mt->majortype, MEDIATYPE_Audio)) {
            s.kind = Kind::audio;
            s.audio_index = audio_count_++;
            name =
                s.audio_index ? u"Audio " + from_utf8(std::to_string(s.audio_index + 1)) : u"Audio";
        } else if (mt && IsEqualGUID(mt->majortype, MEDIATYPE_Video)) {
            s.kind = Kind::video;
            name = video++ ? u"Video " + from_utf8(std::to_string(video)) : u"Video";
        } else if (mt && IsEqualGUID(mt->majortype, MEDIATYPE_Text)) {
            s.kind = Kind::text;
            name = text++ ? u"Subtitle " + from_utf8(std::to_string(text)) : u"Subtitle";
        } else {
            name = u"Stream " + from_utf8(std::to_string(streams_.size() + 1));
        }
        std::vector<CMediaType> types;
        if (mt) types.push_back(*mt);
        s.pin = add_pin(name.c_str(), PINDIR_OUTPUT, pad.get(), std::move(types));
        streams_.push_back(std::move(s));
    }
    // The container is what parsebin's type finder named first.
    if (auto tf =
            gst::GRef<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(parse.get()), "typefind"))) {
        GstCaps* got = nullptr;
        g_object_get(tf.get(), "caps", &got, nullptr);
        auto caps = gst::GRef<GstCaps>::adopt(got);
        if (caps && !gst_caps_is_empty(caps.get()))
            container_ = container_of(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)),
                                      video > 0);
    }
    auto q = gst::GRef<GstQuery>::adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    gboolean can_seek = TRUE;
    if (gst_element_query(bin_.get(), q.get()))
        gst_query_parse_seeking(q.get(), nullptr, &can_seek, nullptr, nullptr);
    seekable_ = can_seek != FALSE;
    g->PostRegisteredMessage(u"TCC_CDK_DEMUX_UPDATE_SEEKABLE", seekable_ ? 1 : 0, 0);
    NotifyEvent(EC_USER_NUMBER_OF_CAPTION, text, 0);
    gint64 duration = -1;
    if (gst_element_query_duration(bin_.get(), GST_FORMAT_TIME, &duration) && duration >= 0) {
        double seconds = static_cast<double>(duration) / GST_SECOND;
        LONG_PTR bits = 0;
        static_assert(sizeof bits == sizeof seconds);
        std::memcpy(&bits, &seconds, sizeof bits);
        NotifyEvent(EC_USER_UPDATE_SEEKABLE_DURATION, bits, 0);
    }
    return S_OK;
}

CUnknown* create_demux(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new DemuxFilter;
}

}  // namespace

void register_demux() {
    register_soc_class(CLSID_TCCDemux, create_soc<create_demux>);
}

}  // namespace ce::media
