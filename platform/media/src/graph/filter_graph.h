/*
 * Gives a player one object that answers the DirectShow graph interfaces while a single GStreamer
 * pipeline does the streaming. A build adds filters, connects their pins and prerolls the
 * pipeline, with mu_ held throughout. Pipeline messages arrive at on_bus on the thread that posts
 * them and become entries in events_, which GetEvent and WaitForCompletion take out. mu_ guards
 * the filter list and the clock, error_mu_ guards the error fields, and atomics carry what is read
 * or set without mu_, such as the abort flag and the notify window.
 */
#pragma once
// The filter graph manager (CLSID_FilterGraph): its filters, newest first; intelligent
// connect over the filter mapper; control, events, seeking and position, all on one
// GStreamer pipeline that the SoC's filters put their elements in.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ce/com_object.h"
#include "ce/control.h"
#include "graph/event_queue.h"
#include "graph/gst_graph.h"
#include "gst/gst_ref.h"

namespace ce::media {

class FilterGraph final
    : public com::Object<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking, IMediaPosition,
                         IBasicAudio, IBasicVideo, IMediaFilter, IMediaEventSink, IGstGraph> {
public:
    FilterGraph();
    ~FilterGraph() override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override;
    // Breaks both ends before connecting them again, output to input whichever pin was passed. The
    // type is negotiated afresh, as the old one is not handed on.
    HRESULT Reconnect(IPin* pin) override;
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playlist) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override;
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;
    // IMediaControl and IMediaFilter
    HRESULT Run() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG timeout_ms, OAFilterState* state) override;
    HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
    // The two-argument form ignores its playlist, so passing null here loses nothing.
    HRESULT RenderFile(LPCWSTR file) override { return RenderFile(file, nullptr); }
    HRESULT StopWhenReady() override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    // IMediaEventEx and IMediaEventSink
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) override;
    HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) override;
    HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
    HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG* flags) override;
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override;
    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                              const GUID* source_format) override;
    HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop,
                         DWORD stop_flags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;
    // IMediaPosition
    HRESULT get_Duration(REFTIME* length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME* time) override;
    HRESULT get_StopTime(REFTIME* time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_PrerollTime(REFTIME* time) override;
    HRESULT put_PrerollTime(REFTIME) override { return S_OK; }
    HRESULT put_Rate(double rate) override { return SetRate(rate); }
    HRESULT get_Rate(double* rate) override { return GetRate(rate); }
    HRESULT CanSeekForward(LONG* can) override;
    HRESULT CanSeekBackward(LONG* can) override;
    // IBasicAudio and IBasicVideo: passed to the first filter that answers them.
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;
    HRESULT get_AvgTimePerFrame(REFTIME* t) override;
    HRESULT get_VideoWidth(LONG* width) override;
    HRESULT get_VideoHeight(LONG* height) override;
    // IGstGraph
    GstElement* Pipeline() override { return pipeline_.get(); }
    void PostRegisteredMessage(LPCWSTR name, WPARAM wParam, LPARAM lParam) override;
    DWORD BuildTimeoutMs() override;
    HRESULT StreamError() override;

private:
    // The name is the one unique_name settled on when the filter joined, which may differ from the
    // one asked for. FindFilterByName compares it exactly, case included.
    struct Entry {
        com::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };

    // Returns a copy that holds references, so a caller can walk it while filters join or leave.
    // render_pin depends on this, as its recursion changes filters_ in the middle of the walk.
    std::vector<com::ComPtr<IBaseFilter>> snapshot() const;  // newest first
    // Reads filters_ without locking, so the caller holds mu_. A null or empty name becomes
    // "Filter", and a taken one gets a number: a second "Video" becomes "Video 0001", a third
    // "Video 0002".
    std::u16string unique_name(LPCWSTR name) const;
    HRESULT render_pin(IPin* out, int depth);
    HRESULT render_outputs(IBaseFilter* filter, int depth);
    // RenderFile's building, under mu_.
    HRESULT build_file(LPCWSTR file);
    HRESULT try_filter(IPin* out, IBaseFilter* filter, IPin* in, int depth);
    // Prerolls the pipeline; `filters` also pauses the filters (else they stay stopped and
    // can still be connected, as after RenderFile).
    HRESULT preroll(bool filters);
    HRESULT change_filters(FILTER_STATE to, REFERENCE_TIME start);
    HRESULT wait_state(DWORD timeout_ms);
    void stop_pipeline();
    // Call with mu_ held. The pipeline and the filters get their clock here together, so a change
    // to sync_ takes effect only once this has run.
    void choose_clock();
    // Static because GStreamer calls it through a C function pointer; self is the graph given at
    // registration. The destructor clears the handler before the object goes.
    static GstBusSyncReply on_bus(GstBus* bus, GstMessage* message, gpointer self);
    // The body is in filter_graph_audio_video.cpp, so a use from another source file needs the
    // definition moved here.
    template <class I>
    com::ComPtr<I> first_answering() const;

    // Recursive because public methods call each other under it: RenderFile holds it while
    // AddFilter, RemoveFilter and snapshot lock it again.
    mutable std::recursive_mutex mu_;
    // New filters go to the back. build_file relies on that order to undo a build by removing from
    // the back until the old count is reached.
    std::vector<Entry> filters_;  // oldest first
    EventQueue events_;
    // Owned here; Pipeline() lends the pointer without adding a reference.
    gst::GRef<GstElement> pipeline_;
    // The pipeline falls back to this clock when sync_ offers no GStreamer clock of its own.
    gst::GRef<GstClock> platform_clock_;
    // RemoveFilter drops it when the leaving filter is the clock itself, since the reference would
    // otherwise keep that filter alive.
    com::ComPtr<IReferenceClock> sync_;
    bool sync_chosen_ = false;  // set by the application, not by default
    // AddFilter reads it to bring a late filter to the graph's state: paused first, then run if
    // the graph is running.
    FILTER_STATE state_ = State_Stopped;
    LONG notify_flags_ = 0;
    // Atomic because streaming threads read it in PostRegisteredMessage without mu_.
    std::atomic<HWND> notify_hwnd_{nullptr};
    // Atomic because Abort must get through while a build holds mu_. Render and RenderFile clear
    // it on entry, so an earlier abort does not stop a later build.
    std::atomic<bool> aborted_{false};
    std::atomic<bool> eos_posted_{false};
    std::mutex error_mu_;
    // Keeps the first failure; later errors do not replace it. RenderFile sets it back to S_OK
    // before building.
    HRESULT stream_error_ = S_OK;
    // While RenderFile builds, the elements' errors are the build's to report: the first
    // one's text waits here for its outcome (error_mu_).
    std::atomic<bool> building_{false};
    std::string build_error_;
    std::string error_text_;
};

}  // namespace ce::media
