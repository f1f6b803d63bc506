// The SoC's decoders: one audio and one video decoder filter, each a bin around the
// GStreamer decoder that the registry ranks highest for the stream (decoders ranked below
// marginal are never used), with conversion to what our renderers take: 16-bit PCM, and
// 32-bit frames. The video decoder takes pictures up to 1920 x 1080 and tells the graph
// (EC_USER_UNSUPPORTTED_VIDEO) when it refuses a stream. "TCC NullVideoDec Filter" takes
// any video nobody else decodes and discards it.
#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "ce/amvideo.h"
#include "ce/control.h"
#include "ce/debug.h"
#include "ce/mmreg.h"
#include "ce/runtime.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"

namespace ce::media {
namespace {

constexpr int kMaxVideoWidth = 1920;
constexpr int kMaxVideoHeight = 1080;

// The best decoder for `caps` of the given media kind, or empty.
gst::GRef<GstElementFactory> decoder_for(GstCaps* caps, GstElementFactoryListType media) {
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER | media,
                                                       GST_RANK_MARGINAL);
    GList* fit = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    fit = g_list_sort(fit, gst_plugin_feature_rank_compare_func);
    gst::GRef<GstElementFactory> best;
    if (fit) best = gst::GRef<GstElementFactory>::borrow(GST_ELEMENT_FACTORY(fit->data));
    gst_plugin_feature_list_free(fit);
    gst_plugin_feature_list_free(all);
    return best;
}

class DecoderFilter;

// GStreamer's decoders get past a frame they cannot decode without a message: they only log
// it ("error: ..." warnings of the videodecoder and audiodecoder categories). The log is
// watched for those of our decoders, each found by its bin among its ancestors.
class DecodeErrorWatch {
public:
    static DecodeErrorWatch& get() {
        static DecodeErrorWatch* w = new DecodeErrorWatch;  // lives as long as the log hook
        return *w;
    }
    void add(GstElement* bin, DecoderFilter* f) {
        std::lock_guard guard(mu_);
        filters_[bin] = f;
    }
    void remove(GstElement* bin) {
        std::lock_guard guard(mu_);
        filters_.erase(bin);
    }

private:
    DecodeErrorWatch() {
        // Unless someone asked for GStreamer's log (GST_DEBUG, which then sets the levels),
        // the decoders' warnings are raised for this watch alone.
        if (!std::getenv("GST_DEBUG")) {
            gst_debug_remove_log_function(gst_debug_log_default);
            for (const char* category : {"videodecoder", "audiodecoder"})
                gst_debug_set_threshold_for_name(category, GST_LEVEL_WARNING);
        }
        gst_debug_add_log_function(&DecodeErrorWatch::on_log, this, nullptr);
    }
    static void on_log(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                       gint, GObject* object, GstDebugMessage* message, gpointer self) {
        if (level != GST_LEVEL_WARNING || !object || !GST_IS_ELEMENT(object)) return;
        const char* name = gst_debug_category_get_name(category);
        if (std::strcmp(name, "videodecoder") != 0 && std::strcmp(name, "audiodecoder") != 0)
            return;
        const gchar* text = gst_debug_message_get(message);
        if (!text || std::strncmp(text, "error:", 6) != 0) return;
        static_cast<DecodeErrorWatch*>(self)->report(GST_ELEMENT(object));
    }
    void report(GstElement* decoder);

    std::mutex mu_;
    std::map<GstElement*, DecoderFilter*> filters_;
};

class DecoderFilter : public GstFilter {
public:
    DecoderFilter(LPCWSTR name, REFCLSID clsid, bool video)
        : GstFilter(name, clsid), video_(video) {
        in_ = add_target_less(u"In", GST_PAD_SINK, PINDIR_INPUT);
        out_ = add_target_less(u"Out", GST_PAD_SRC, PINDIR_OUTPUT);
        DecodeErrorWatch::get().add(bin_.get(), this);
    }
    ~DecoderFilter() override { DecodeErrorWatch::get().remove(bin_.get()); }

    // A frame did not decode: the graph hears of it once per stream.
    void decode_error() {
        if (!error_told_.exchange(true))
            NotifyEvent(video_ ? EC_USER_VIDEO_DEC_ERROR : EC_USER_AUDIO_DEC_ERROR, 1, 0);
    }

    HRESULT CheckInput(GstPadPin* pin, const CMediaType* mt) override {
        if (!IsEqualGUID(mt->majortype, video_ ? MEDIATYPE_Video : MEDIATYPE_Audio)) return S_FALSE;
        // Decoded streams need no decoder.
        if (IsEqualGUID(mt->subtype, video_ ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_PCM))
            return S_FALSE;
        auto caps = pin->peer_caps();
        if (!caps || gst_caps_is_empty(caps.get())) return S_FALSE;
        const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
        if (video_) {
            int w = 0, h = 0;
            gst_structure_get_int(s, "width", &w);
            gst_structure_get_int(s, "height", &h);
            if (w > kMaxVideoWidth || h > kMaxVideoHeight) {
                log_line("Media", "Warning: video of %d x %d is beyond the decoder", w, h);
                NotifyEvent(EC_USER_UNSUPPORTTED_VIDEO, w, h);
                return VFW_E_TYPE_NOT_ACCEPTED;
            }
        }
        auto factory = decoder_for(caps.get(), video_ ? GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO
                                                      : GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO);
        if (!factory) return S_FALSE;
        if (!build(factory.get(), caps.get())) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

private:
    // Global motion compensation, which the SoC's decoder cannot do, is in MPEG-4 Part 2
    // streams that no Debian encoder writes: while the file "media-gmc" is in the runtime
    // folder, every such stream counts as using it.
    static bool uses_gmc(GstCaps* caps) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        int version = 0;
        bool part2 = (gst_structure_has_name(s, "video/mpeg") &&
                      gst_structure_get_int(s, "mpegversion", &version) && version == 4) ||
                     gst_structure_has_name(s, "video/x-divx") ||
                     gst_structure_has_name(s, "video/x-xvid");
        std::error_code ec;
        return part2 && std::filesystem::exists(runtime::runtime_dir() / "media-gmc", ec);
    }

    GstPadPin* add_target_less(const char16_t* name, GstPadDirection dir, PIN_DIRECTION pin_dir) {
        std::string n = dir == GST_PAD_SINK ? "in" : "out";
        GstPad* ghost = gst_ghost_pad_new_no_target(n.c_str(), dir);
        gst_pad_set_active(ghost, TRUE);
        gst_element_add_pad(bin_.get(), ghost);
        pins_.push_back(std::make_unique<GstPadPin>(this, &lock_, name, pin_dir,
                                                    gst::GRef<GstPad>::borrow(ghost),
                                                    std::vector<CMediaType>{}));
        return pins_.back().get();
    }

    // queue ! decodebin ! convert ! capsfilter, once per connection; the output pin's type
    // follows. decodebin picks the decoder once the stream's caps are final (a parser may
    // still refine them after the connection), by the registry's ranks as decoder_for did.
    bool build(GstElementFactory* factory, GstCaps* in_caps) {
        if (decoder_) return true;  // built at an earlier attempt with the same stream
        // Each stream gets a queue, so a demultiplexer feeding several streams from one
        // thread is never held by a renderer that has its preroll frame.
        auto queue = gst::make_element("queue");
        auto dec = gst::make_element("decodebin");
        auto conv = gst::make_element(video_ ? "videoconvert" : "audioconvert");
        auto resample = gst::make_element(video_ ? "identity" : "audioresample");
        auto filter = gst::make_element("capsfilter");
        if (!queue || !dec || !conv || !resample || !filter) return false;
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                     static_cast<guint64>(3 * GST_SECOND), nullptr);
        auto out_caps = gst::GRef<GstCaps>::adopt(gst_caps_from_string(
            video_ ? "video/x-raw,format=BGRx" : "audio/x-raw,format=S16LE,layout=interleaved"));
        g_object_set(filter.get(), "caps", out_caps.get(), nullptr);
        for (auto* e : {queue.get(), dec.get(), conv.get(), resample.get(), filter.get()})
            gst_bin_add(GST_BIN(bin_.get()), e);
        if (!gst_element_link(queue.get(), dec.get()) ||
            !gst_element_link_many(conv.get(), resample.get(), filter.get(), nullptr))
            return false;
        g_signal_connect(dec.get(), "pad-added", G_CALLBACK(&DecoderFilter::on_decoded),
                         conv.get());
        auto sink = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(queue.get(), "sink"));
        auto src = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(filter.get(), "src"));
        gst_ghost_pad_set_target(GST_GHOST_PAD(in_->Pad()), sink.get());
        gst_ghost_pad_set_target(GST_GHOST_PAD(out_->Pad()), src.get());
        decoder_ = dec;
        out_->set_types({output_type(in_caps)});
        sync_state();
        log_line("Media", "%s decodes %s (%s first)", video_ ? "Video" : "Audio",
                 gst_structure_get_name(gst_caps_get_structure(in_caps, 0)),
                 GST_OBJECT_NAME(factory));
        if (video_ && uses_gmc(in_caps) && graph())
            graph()->PostRegisteredMessage(u"TCC_VPU_DEC_GMC_USED", 0, 0);
        return true;
    }

    static void on_decoded(GstElement*, GstPad* pad, gpointer convert) {
        auto sink = gst::GRef<GstPad>::adopt(
            gst_element_get_static_pad(static_cast<GstElement*>(convert), "sink"));
        if (!gst_pad_is_linked(sink.get())) gst_pad_link(pad, sink.get());
    }

    CMediaType output_type(GstCaps* in_caps) const {
        const GstStructure* s = gst_caps_get_structure(in_caps, 0);
        CMediaType mt;
        int a = 0, b = 0;
        if (video_) {
            gst_structure_get_int(s, "width", &a);
            gst_structure_get_int(s, "height", &b);
            auto caps = gst::GRef<GstCaps>::adopt(
                gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                    G_TYPE_INT, a, "height", G_TYPE_INT, b, nullptr));
            return *gst::media_type_of(caps.get());
        }
        gst_structure_get_int(s, "channels", &a);
        gst_structure_get_int(s, "rate", &b);
        auto caps = gst::GRef<GstCaps>::adopt(gst_caps_new_simple(
            "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
            "channels", G_TYPE_INT, a > 0 ? a : 2, "rate", G_TYPE_INT, b > 0 ? b : 44100, nullptr));
        return *gst::media_type_of(caps.get());
    }

    bool video_;
    GstPadPin* in_ = nullptr;
    GstPadPin* out_ = nullptr;
    gst::GRef<GstElement> decoder_;
    std::atomic<bool> error_told_{false};
};

void DecodeErrorWatch::report(GstElement* decoder) {
    auto up = gst::GRef<GstObject>::borrow(GST_OBJECT(decoder));
    while (up) {
        {
            std::lock_guard guard(mu_);
            auto it = filters_.find(reinterpret_cast<GstElement*>(up.get()));
            if (it != filters_.end()) {
                it->second->decode_error();
                return;
            }
        }
        up = gst::GRef<GstObject>::adopt(gst_object_get_parent(up.get()));
    }
}

class NullVideoDecoder final : public GstFilter {
public:
    NullVideoDecoder() : GstFilter(kNullVideoDecoderName, CLSID_TCCNullVideoDec) {
        // It must not hold the graph's preroll back, nor keep time.
        sink_ = gst::make_element("fakesink");
        g_object_set(sink_.get(), "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(bin_.get()), sink_.get());
        auto pad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(sink_.get(), "sink"));
        // Frames are dropped before the sink: a sink holding a preroll frame would stop the
        // demultiplexer's thread, and with it the sound.
        gst_pad_add_probe(
            pad.get(),
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                         GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr,
            nullptr);
        add_pin(u"In", PINDIR_INPUT, pad.get(), {});
    }
    HRESULT CheckInput(GstPadPin*, const CMediaType* mt) override {
        return IsEqualGUID(mt->majortype, MEDIATYPE_Video) ? S_OK : S_FALSE;
    }

private:
    gst::GRef<GstElement> sink_;
};

CUnknown* new_audio_decoder(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new DecoderFilter(u"TCC Audio Decoder", CLSID_TCCAudioDecoder, false);
}
CUnknown* new_video_decoder(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new DecoderFilter(u"TCC Video Decoder", CLSID_TCCVideoDecoder, true);
}
CUnknown* new_null_decoder(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new NullVideoDecoder;
}

com::FilterEntry entry(REFCLSID clsid, const char16_t* name, DWORD merit, GUID major,
                       std::optional<GUID> out_sub) {
    com::FilterEntry e;
    e.clsid = clsid;
    e.name = name;
    e.merit = merit;
    com::FilterPin in;
    in.name = u"In";
    in.rendered = !out_sub;
    in.types = {{major, GUID_NULL}};
    e.pins.push_back(in);
    if (out_sub) {
        com::FilterPin out;
        out.name = u"Out";
        out.output = true;
        out.types = {{major, *out_sub}};
        e.pins.push_back(out);
    }
    return e;
}

}  // namespace

void register_decoders() {
    com::register_builtin_filter(entry(CLSID_TCCAudioDecoder, u"TCC Audio Decoder", kMeritDecoder,
                                       MEDIATYPE_Audio, MEDIASUBTYPE_PCM),
                                 create_soc<new_audio_decoder>);
    com::register_builtin_filter(entry(CLSID_TCCVideoDecoder, u"TCC Video Decoder", kMeritDecoder,
                                       MEDIATYPE_Video, MEDIASUBTYPE_RGB32),
                                 create_soc<new_video_decoder>);
    com::register_builtin_filter(entry(CLSID_TCCNullVideoDec, kNullVideoDecoderName,
                                       kMeritNullVideoDecoder, MEDIATYPE_Video, std::nullopt),
                                 create_soc<new_null_decoder>);
}

}  // namespace ce::media
