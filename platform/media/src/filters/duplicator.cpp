// "TCVideoDuplicator": decoded frames to two outputs. Output 0 is the pin the graph renders
// (to "TCC Video Renderer"); output 1 stands for the second display and only records the
// frames it takes and the mode and path it is given.
#include "filters/duplicator.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <mutex>

#include "ce/amvideo.h"
#include "ce/com_object.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "filters/gst_filter.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "gst/gst_common.h"

namespace ce::media {
namespace {

// One output's controls: what the player sets is kept and read back.
class DuplicatorOutput final
    : public com::Object<ITCVideoRendererMode, ITCOutputPath, IRecordedFrames> {
public:
    HRESULT GetMode(T_RENDERER_MODE* mode) override {
        if (!mode) return E_POINTER;
        std::lock_guard guard(mu_);
        *mode = mode_;
        return S_OK;
    }
    HRESULT SetMode(T_RENDERER_MODE mode) override {
        std::lock_guard guard(mu_);
        mode_ = next_mode(mode_, mode);
        return S_OK;
    }
    HRESULT SetPath(DWORD lcdc, DWORD image) override { return path_.set_path(lcdc, image); }
    HRESULT SetWindowUse(BOOL use) override { return path_.set_window_use(use); }
    uint64_t Frames() override { return frames_; }

    std::atomic<uint64_t> frames_{0};

private:
    std::mutex mu_;
    T_RENDERER_MODE mode_{TC_MODE_SHOW, 0, 0, 0, 0, {}};
    OutputPathRecord path_;
};

class VideoDuplicator final : public GstFilter, public ITCVideoDuplicator {
public:
    VideoDuplicator() : GstFilter(kVideoDuplicatorName, CLSID_TCVideoDuplicator) {
        for (auto& o : outputs_) o = com::ComPtr<DuplicatorOutput>::adopt(new DuplicatorOutput);
        tee_ = gst::make_element("tee");
        auto main_queue = gst::make_element("queue");
        auto second_queue = gst::make_element("queue");
        second_ = gst::make_element("appsink");
        // The second display keeps no time of its own and never holds the graph back.
        g_object_set(second_.get(), "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE,
                     "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &VideoDuplicator::on_sample;
        gst_app_sink_set_callbacks(GST_APP_SINK(second_.get()), &callbacks, outputs_[1].get(),
                                   nullptr);
        gst_bin_add_many(GST_BIN(bin_.get()), tee_.get(), main_queue.get(), second_queue.get(),
                         second_.get(), nullptr);
        link_branch(main_queue.get());
        link_branch(second_queue.get());
        gst_element_link(second_queue.get(), second_.get());
        auto in = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(tee_.get(), "sink"));
        add_pin(u"Input", PINDIR_INPUT, in.get(), {});
        auto out = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(main_queue.get(), "src"));
        CMediaType frames(&MEDIATYPE_Video);
        frames.SetSubtype(&MEDIASUBTYPE_RGB32);
        add_pin(u"Output 0", PINDIR_OUTPUT, out.get(), {frames});
    }

    // Streaming ends before the outputs the second branch counts into go.
    ~VideoDuplicator() override { gst_element_set_state(bin_.get(), GST_STATE_NULL); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_ITCVideoDuplicator))
            return GetInterface(static_cast<ITCVideoDuplicator*>(this), ppv);
        return GstFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckInput(GstPadPin*, const CMediaType* mt) override {
        return IsEqualGUID(mt->majortype, MEDIATYPE_Video) &&
                       IsEqualGUID(mt->subtype, MEDIASUBTYPE_RGB32)
                   ? S_OK
                   : S_FALSE;
    }

    // ITCVideoDuplicator: up to two outputs; each is an object of its own controls.
    HRESULT SetOutputCount(DWORD count) override {
        if (count < 1 || count > kOutputs) return E_INVALIDARG;
        count_ = count;
        return S_OK;
    }
    HRESULT GetOutput(DWORD index, IUnknown** output) override {
        if (!output) return E_POINTER;
        *output = nullptr;
        if (index >= count_) return E_INVALIDARG;
        return outputs_[index]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(output));
    }

private:
    static constexpr DWORD kOutputs = 2;

    void link_branch(GstElement* queue) {
        // The tee keeps its pad until it is released with it; this reference goes here.
        auto tee_pad =
            gst::GRef<GstPad>::adopt(gst_element_request_pad_simple(tee_.get(), "src_%u"));
        auto sink = gst::GRef<GstPad>::adopt(gst_element_get_static_pad(queue, "sink"));
        gst_pad_link(tee_pad.get(), sink.get());
    }

    static GstFlowReturn on_sample(GstAppSink* sink, gpointer output) {
        auto s = gst::GRef<GstSample>::adopt(gst_app_sink_pull_sample(sink));
        if (!s) return GST_FLOW_EOS;
        ++static_cast<DuplicatorOutput*>(output)->frames_;
        return GST_FLOW_OK;
    }

    gst::GRef<GstElement> tee_, second_;
    com::ComPtr<DuplicatorOutput> outputs_[kOutputs];
    std::atomic<DWORD> count_{1};
};

}  // namespace

void register_video_duplicator() {
    // Only by its class id: the player adds it itself when a second display shows video.
    register_soc_class(CLSID_TCVideoDuplicator, create_soc<new_soc<VideoDuplicator>>);
}

}  // namespace ce::media
