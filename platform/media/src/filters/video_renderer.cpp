// "TCC Video Renderer": takes decoded 32-bit frames on the graph's clock. It keeps the
// frame shown and the placement record the player sets (mode, key colour, output path),
// announces the first frame (EC_VIDEOFRAMEREADY, EC_USER_DRAW_FIRST_VIDEOFRAME) and
// answers the video's size.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <mutex>

#include "ce/amvideo.h"
#include "ce/control.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "gst/gst_common.h"

namespace ce::media {
namespace {

class VideoRenderer final : public GstFilter,
                            public ITCVideoRendererMode,
                            public ITCFrameResize,
                            public ITCChromaKey,
                            public ITCOutputPath,
                            public IBasicVideo {
public:
    VideoRenderer() : GstFilter(kVideoRendererName, CLSID_TCCVideoRenderer) {
        sink_ = gst::make_element("appsink");
        g_object_set(sink_.get(), "sync", TRUE, "max-buffers", 1u, "emit-signals", FALSE,
                     "qos", TRUE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &VideoRenderer::on_sample;
        callbacks.new_preroll = &VideoRenderer::on_preroll;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_.get()), &callbacks, this, nullptr);
        gst_bin_add(GST_BIN(bin_.get()), sink_.get());
        auto pad = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(sink_.get(), "sink"));
        add_pin(u"Input", PINDIR_INPUT, pad.get(), {});
        mode_.flags = TC_MODE_SHOW;  // a new renderer shows its picture
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
#define HU_ANSWER(I) \
    if (IsEqualIID(riid, IID_##I)) return GetInterface(static_cast<I*>(this), ppv);
        HU_ANSWER(ITCVideoRendererMode)
        HU_ANSWER(ITCFrameResize)
        HU_ANSWER(ITCChromaKey)
        HU_ANSWER(ITCOutputPath)
        HU_ANSWER(IBasicVideo)
#undef HU_ANSWER
        return GstFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInput(GstPadPin*, const CMediaType* mt) override {
        return IsEqualGUID(mt->majortype, MEDIATYPE_Video) &&
                       IsEqualGUID(mt->subtype, MEDIASUBTYPE_RGB32)
                   ? S_OK
                   : S_FALSE;
    }

    // ITCVideoRendererMode: 0x80 moves the picture and keeps whether it shows; otherwise
    // the flags say show (3) or hide (1).
    HRESULT GetMode(T_RENDERER_MODE* mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard guard(mu_);
        *mode = mode_;
        return S_OK;
    }
    HRESULT SetMode(T_RENDERER_MODE mode) override {
        std::lock_guard guard(mu_);
        DWORD shown = mode_.flags & 0x2u;
        mode_ = mode;
        if (mode.flags & TC_MODE_MOVE_ONLY) mode_.flags = (mode.flags & ~0x2u) | shown;
        return S_OK;
    }
    // ITCFrameResize: the paused frame moves with the record.
    HRESULT ResizeFrame(T_RENDERER_MODE mode) override {
        std::lock_guard guard(mu_);
        mode_.x = mode.x;
        mode_.y = mode.y;
        mode_.width = mode.width;
        mode_.height = mode.height;
        return S_OK;
    }
    // ITCChromaKey
    HRESULT SetKeyColor(DWORD red, DWORD green, DWORD blue) override {
        if (red > 255 || green > 255 || blue > 255) return E_INVALIDARG;
        std::lock_guard guard(mu_);
        key_ = RGB(red, green, blue);
        return S_OK;
    }
    HRESULT EnableKey(BOOL enable) override {
        key_enabled_ = enable != FALSE;
        return S_OK;
    }
    // ITCOutputPath
    HRESULT SetPath(DWORD lcdc, DWORD image) override {
        lcdc_ = lcdc;
        image_ = image;
        return S_OK;
    }
    HRESULT SetWindowUse(BOOL use) override {
        window_use_ = use != FALSE;
        return S_OK;
    }
    // IBasicVideo
    HRESULT get_AvgTimePerFrame(REFTIME* t) override {
        if (!t) return E_POINTER;
        *t = frame_seconds_;
        return S_OK;
    }
    HRESULT get_VideoWidth(LONG* w) override {
        if (!w) return E_POINTER;
        *w = width_;
        return S_OK;
    }
    HRESULT get_VideoHeight(LONG* h) override {
        if (!h) return E_POINTER;
        *h = height_;
        return S_OK;
    }

private:
    void take(GstSample* sample) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            width_ = GST_VIDEO_INFO_WIDTH(&info);
            height_ = GST_VIDEO_INFO_HEIGHT(&info);
            if (GST_VIDEO_INFO_FPS_N(&info) > 0)
                frame_seconds_ = static_cast<double>(GST_VIDEO_INFO_FPS_D(&info)) /
                                 GST_VIDEO_INFO_FPS_N(&info);
        }
        ++frames_;
        if (!first_shown_.exchange(true)) {
            NotifyEvent(EC_VIDEOFRAMEREADY, width_, height_);
            NotifyEvent(EC_USER_DRAW_FIRST_VIDEOFRAME, 0, 0);
        }
    }
    static GstFlowReturn on_sample(GstAppSink* sink, gpointer self) {
        GstSample* s = gst_app_sink_pull_sample(sink);
        if (!s) return GST_FLOW_EOS;
        static_cast<VideoRenderer*>(self)->take(s);
        gst_sample_unref(s);
        return GST_FLOW_OK;
    }
    static GstFlowReturn on_preroll(GstAppSink* sink, gpointer self) {
        GstSample* s = gst_app_sink_pull_preroll(sink);
        if (!s) return GST_FLOW_EOS;
        static_cast<VideoRenderer*>(self)->take(s);
        gst_sample_unref(s);
        return GST_FLOW_OK;
    }

    gst::GRef<GstElement> sink_;
    std::mutex mu_;
    T_RENDERER_MODE mode_{};
    COLORREF key_ = RGB(0x10, 0, 0x10);
    std::atomic<bool> key_enabled_{false}, window_use_{true}, first_shown_{false};
    std::atomic<DWORD> lcdc_{0}, image_{0};
    std::atomic<LONG> width_{0}, height_{0};
    std::atomic<double> frame_seconds_{0};
    std::atomic<uint64_t> frames_{0};
};

CUnknown* new_video_renderer(LPUNKNOWN, HRESULT* phr) {
    if (phr) *phr = S_OK;
    return new VideoRenderer;
}

}  // namespace

void register_video_renderer() {
    com::FilterEntry e;
    e.clsid = CLSID_TCCVideoRenderer;
    e.name = kVideoRendererName;
    e.merit = kMeritVideoRenderer;
    com::FilterPin in;
    in.name = u"Input";
    in.rendered = true;
    in.types = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}};
    e.pins.push_back(in);
    com::register_builtin_filter(e, create_soc<new_video_renderer>);
}

}  // namespace ce::media
