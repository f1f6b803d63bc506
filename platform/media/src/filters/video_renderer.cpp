// "TCC Video Renderer": takes decoded 32-bit frames on the graph's clock and hands them to
// the screen's video plane (ce/video_plane.h), placed by the record the player sets: the
// picture shows under the windows, in the record's rectangle, where they paint the key
// colour. It announces the first frame (EC_VIDEOFRAMEREADY, EC_USER_DRAW_FIRST_VIDEOFRAME)
// and answers the video's size.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "ce/amvideo.h"
#include "ce/control.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "ce/video_plane.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "filters/video_overlay.h"
#include "gst/gst_common.h"

namespace ce::media {
namespace {

class VideoRenderer final : public GstFilter,
                            public ITCVideoRendererMode,
                            public ITCFrameResize,
                            public ITCChromaKey,
                            public ITCOutputPath,
                            public IBasicVideo,
                            public IVideoOverlay {
public:
    VideoRenderer() : GstFilter(kVideoRendererName, CLSID_TCCVideoRenderer) {
        sink_ = gst::make_element("appsink");
        g_object_set(sink_.get(), "sync", TRUE, "max-buffers", 1u, "emit-signals", FALSE, "qos",
                     TRUE, nullptr);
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
        HU_ANSWER(IVideoOverlay)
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
        mode_ = next_mode(mode_, mode);
        place();
        return S_OK;
    }
    // ITCFrameResize: the paused frame moves with the record (the plane keeps it).
    HRESULT ResizeFrame(T_RENDERER_MODE mode) override {
        std::lock_guard guard(mu_);
        mode_.x = mode.x;
        mode_.y = mode.y;
        mode_.width = mode.width;
        mode_.height = mode.height;
        place();
        return S_OK;
    }
    // ITCChromaKey: the key the windows paint where the picture shows. Enabling only
    // records the switch: the picture always shows by the key, so a lock screen painted
    // over it hides it.
    HRESULT SetKeyColor(DWORD red, DWORD green, DWORD blue) override {
        if (red > 255 || green > 255 || blue > 255) return E_INVALIDARG;
        std::lock_guard guard(mu_);
        key_ = RGB(red, green, blue);
        place();
        return S_OK;
    }
    HRESULT EnableKey(BOOL enable) override {
        key_enabled_ = enable != FALSE;
        return S_OK;
    }
    // ITCOutputPath
    HRESULT SetPath(DWORD lcdc, DWORD image) override {
        return path_.set_path(lcdc, image);
    }
    HRESULT SetWindowUse(BOOL use) override {
        return path_.set_window_use(use);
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

    // IVideoOverlay
    void SetFrameListener(FrameListener* listener) override {
        std::lock_guard guard(listener_mu_);
        listener_ = listener;
    }
    REFERENCE_TIME FrameTime() override {
        return frame_time_;
    }
    void SetOverlay(const uint32_t* argb, int width, int height, POINT at) override {
        std::lock_guard guard(mu_);
        plane().set_overlay(argb, width, height, at);
    }
    void ClearOverlay() override {
        std::lock_guard guard(mu_);
        plane().clear_overlay();
    }

private:
    // The screen's plane of this renderer, made when first needed (mu_ held).
    ui::VideoPlane& plane() {
        if (!plane_) plane_ = std::make_unique<ui::VideoPlane>();
        return *plane_;
    }

    // Tells the screen where the picture goes (mu_ held).
    void place() {
        RECT r{mode_.x, mode_.y, mode_.x + mode_.width, mode_.y + mode_.height};
        if (mode_.width <= 0 || mode_.height <= 0) r = RECT{0, 0, 0, 0};
        plane().place((mode_.flags & 0x2u) != 0, r, key_);
    }

    void take(GstSample* sample) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            width_ = GST_VIDEO_INFO_WIDTH(&info);
            height_ = GST_VIDEO_INFO_HEIGHT(&info);
            if (GST_VIDEO_INFO_FPS_N(&info) > 0)
                frame_seconds_ =
                    static_cast<double>(GST_VIDEO_INFO_FPS_D(&info)) / GST_VIDEO_INFO_FPS_N(&info);
            GstVideoFrame frame;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            const GstSegment* segment = gst_sample_get_segment(sample);
            if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
                guint64 t =
                    gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
                if (t != GST_CLOCK_TIME_NONE) frame_time_ = static_cast<REFERENCE_TIME>(t / 100);
            }
            if (buffer && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRx &&
                gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
                std::lock_guard guard(mu_);
                plane().show_frame(
                    static_cast<const uint32_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                    GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) / 4);
                gst_video_frame_unmap(&frame);
            }
        }
        ++frames_;
        {
            std::lock_guard guard(listener_mu_);
            if (listener_) listener_->OnFrame(frame_time_);
        }
        if (!first_shown_.exchange(true)) {
            NotifyEvent(EC_VIDEOFRAMEREADY, width_, height_);
            NotifyEvent(EC_USER_DRAW_FIRST_VIDEOFRAME, 0, 0);
        }
    }
    static GstFlowReturn on_sample(GstAppSink* sink, gpointer self) {
        auto s = gst::GRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!s) return GST_FLOW_EOS;
        static_cast<VideoRenderer*>(self)->take(s.get());
        return GST_FLOW_OK;
    }
    static GstFlowReturn on_preroll(GstAppSink* sink, gpointer self) {
        auto s = gst::GRef<GstSample>::adopt(gst_app_sink_pull_preroll(sink));
        if (!s) return GST_FLOW_EOS;
        static_cast<VideoRenderer*>(self)->take(s.get());
        return GST_FLOW_OK;
    }

    gst::GRef<GstElement> sink_;
    std::mutex mu_;
    std::unique_ptr<ui::VideoPlane> plane_;
    std::mutex listener_mu_;
    FrameListener* listener_ = nullptr;
    std::atomic<REFERENCE_TIME> frame_time_{-1};
    T_RENDERER_MODE mode_{};
    COLORREF key_ = RGB(0x10, 0, 0x10);
    std::atomic<bool> key_enabled_{false}, first_shown_{false};
    OutputPathRecord path_;
    std::atomic<LONG> width_{0}, height_{0};
    std::atomic<double> frame_seconds_{0};
    std::atomic<uint64_t> frames_{0};
};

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
    com::register_builtin_filter(e, create_soc<new_soc<VideoRenderer>>);
}

}  // namespace ce::media
