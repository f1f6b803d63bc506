#include "graph/filter_graph.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "ce/clock.h"
#include "ce/combase.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/filter_mapper.h"
#include "ce/message.h"
#include "ce/mtype.h"
#include "ce/objbase.h"
#include "ce/soc_filters.h"
#include "ce/ui_control.h"
#include "ce/uuids.h"
#include "ce/text.h"
#include "filters/soc_classes.h"
#include "filters/gst_filter.h"
#include "filters/soc_filters_registry.h"
#include "gst/gst_common.h"
#include "gst/platform_clock.h"

#ifndef VFW_E_INVALID_FILE_FORMAT
#define VFW_E_INVALID_FILE_FORMAT HU_VFW_E(0x22F)
#endif

namespace ce::media {
namespace {

using com::ComPtr;

constexpr int kMaxDepth = 10;
constexpr DWORD kDefaultBuildTimeoutMs = 10000;

class FilterEnum final : public com::Object<IEnumFilters> {
public:
    explicit FilterEnum(std::vector<ComPtr<IBaseFilter>> f, size_t at = 0)
        : filters_(std::move(f)), at_(at) {}
    HRESULT Next(ULONG n, IBaseFilter** out, ULONG* fetched) override {
        if (!out || (n > 1 && !fetched)) return E_POINTER;
        ULONG got = 0;
        for (; got < n && at_ < filters_.size(); ++got, ++at_) {
            out[got] = filters_[at_].get();
            out[got]->AddRef();
        }
        if (fetched) *fetched = got;
        return got == n ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG n) override {
        at_ = std::min(filters_.size(), at_ + n);
        return at_ < filters_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** out) override {
        if (!out) return E_POINTER;
        *out = new FilterEnum(filters_, at_);
        return S_OK;
    }

private:
    std::vector<ComPtr<IBaseFilter>> filters_;
    size_t at_;
};

std::vector<ComPtr<IPin>> pins_of(IBaseFilter* f, PIN_DIRECTION dir) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!f || FAILED(f->EnumPins(e.put())) || !e) return pins;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        auto pin = ComPtr<IPin>::adopt(p);
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) pins.push_back(pin);
    }
    return pins;
}

bool connected(IPin* pin) {
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(peer.put())) && peer;
}

ComPtr<IBaseFilter> owner_of(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

std::vector<com::FilterPinType> types_of(IPin* pin) {
    std::vector<com::FilterPinType> types;
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(e.put())) || !e) return types;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
        types.push_back({mt->majortype, mt->subtype});
        DeleteMediaType(mt);
    }
    return types;
}

// The HRESULT a GStreamer error stands for.
HRESULT error_result(GError* error) {
    if (!error) return E_FAIL;
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE: return VFW_E_UNKNOWN_FILE_TYPE;
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_NOT_IMPLEMENTED: return VFW_E_UNSUPPORTED_STREAM;
        default: return VFW_E_INVALID_FILE_FORMAT;
        }
    }
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
        case GST_RESOURCE_ERROR_NOT_FOUND: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case GST_RESOURCE_ERROR_READ:
        case GST_RESOURCE_ERROR_SEEK: return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        default: return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
        }
    }
    return VFW_E_RUNTIME_ERROR;
}

// A filter whose pins are pads of the pipeline.
bool is_gst_filter(IBaseFilter* f) {
    for (auto dir : {PINDIR_INPUT, PINDIR_OUTPUT})
        for (auto& pin : pins_of(f, dir)) {
            ComPtr<IUnknown> pad;
            if (SUCCEEDED(pin->QueryInterface(IID_IGstPadPin, pad.put_void()))) return true;
        }
    return false;
}

bool is_caption_file(LPCWSTR file) {
    std::u16string f = file;
    auto dot = f.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    std::u16string ext = fold_case(f.substr(dot + 1));
    return ext == u"smi" || ext == u"srt" || ext == u"sub" || ext == u"ssa";
}

}  // namespace

FilterGraph::FilterGraph() {
    gst::init();
    pipeline_ = gst::GRef<GstElement>::adopt(gst_pipeline_new(nullptr));
    platform_clock_ = gst::platform_clock();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), platform_clock_.get());
    auto bus = gst::GRef<GstBus>::adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_sync_handler(bus.get(), &FilterGraph::on_bus, this, nullptr);
}

FilterGraph::~FilterGraph() {
    // Streaming stops before the filters leave, so none of them is fed while it goes.
    stop_pipeline();
    change_filters(State_Stopped, 0);
    std::vector<Entry> filters;
    {
        std::lock_guard guard(mu_);
        filters.swap(filters_);
    }
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        for (auto dir : {PINDIR_OUTPUT, PINDIR_INPUT})
            for (auto& pin : pins_of(it->filter.get(), dir)) pin->Disconnect();
        it->filter->SetSyncSource(nullptr);
        it->filter->JoinFilterGraph(nullptr, nullptr);
    }
    filters.clear();
    sync_.reset();
    // A message left on the bus would hold its source, the pipeline, for good.
    auto bus = gst::GRef<GstBus>::adopt(gst_element_get_bus(pipeline_.get()));
    gst_bus_set_flushing(bus.get(), TRUE);
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

// --- filters -------------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraph::snapshot() const {
    std::lock_guard guard(mu_);
    std::vector<ComPtr<IBaseFilter>> out;
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) out.push_back(it->filter);
    return out;
}

std::u16string FilterGraph::unique_name(LPCWSTR name) const {
    std::u16string base = name && *name ? name : u"Filter";
    auto taken = [&](const std::u16string& n) {
        return std::any_of(filters_.begin(), filters_.end(),
                           [&](const Entry& e) { return e.name == n; });
    };
    if (!taken(base)) return base;
    for (int i = 1;; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", i);
        std::u16string n = base + from_utf8(suffix);
        if (!taken(n)) return n;
    }
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    std::lock_guard guard(mu_);
    for (auto& e : filters_)
        if (e.filter.get() == filter) return VFW_E_DUPLICATE_NAME;
    std::u16string n = unique_name(name);
    bool renamed = name && n != name;
    HRESULT hr = filter->JoinFilterGraph(this, n.c_str());
    if (FAILED(hr)) return hr;
    filters_.push_back({ComPtr<IBaseFilter>(filter), n});
    // A filter joining a graph that is already paused or running follows it.
    if (state_ != State_Stopped) {
        filter->Pause();
        if (state_ == State_Running) {
            REFERENCE_TIME now = 0;
            if (sync_) sync_->GetTime(&now);
            filter->Run(now);
        }
    }
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
    if (!filter) return E_POINTER;
    ComPtr<IBaseFilter> keep;
    {
        std::lock_guard guard(mu_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [&](const Entry& e) { return e.filter.get() == filter; });
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        keep = it->filter;
        // The pipeline stops before any of its elements leave: a streaming thread never
        // meets a half-removed branch.
        stop_pipeline();
        filter->Stop();
        for (auto dir : {PINDIR_OUTPUT, PINDIR_INPUT})
            for (auto& pin : pins_of(filter, dir)) {
                ComPtr<IPin> peer;
                if (SUCCEEDED(pin->ConnectedTo(peer.put())) && peer) peer->Disconnect();
                pin->Disconnect();
            }
        // A filter keeps the graph's clock; the audio renderer's own clock would keep the
        // renderer alive.
        filter->SetSyncSource(nullptr);
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        if (sync_ && !filters_.empty()) {
            // A clock that left with its filter is no longer the graph's.
            ComPtr<IReferenceClock> clock;
            if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, clock.put_void())) &&
                clock.get() == sync_.get())
                sync_.reset();
        }
    }
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
    if (!out) return E_POINTER;
    *out = new FilterEnum(snapshot());
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** out) {
    if (!out || !name) return E_POINTER;
    *out = nullptr;
    std::lock_guard guard(mu_);
    for (auto& e : filters_)
        if (e.name == name) {
            *out = e.filter.get();
            (*out)->AddRef();
            return S_OK;
        }
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
    if (!out || !in) return E_POINTER;
    return out->Connect(in, mt);
}

HRESULT FilterGraph::Reconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.put())) || !peer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    IPin* out = d == PINDIR_OUTPUT ? pin : peer.get();
    IPin* in = d == PINDIR_OUTPUT ? peer.get() : pin;
    out->Disconnect();
    in->Disconnect();
    return out->Connect(in, nullptr);
}

HRESULT FilterGraph::Disconnect(IPin* pin) {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    std::lock_guard guard(mu_);
    sync_chosen_ = false;
    choose_clock();
    return S_OK;
}

void FilterGraph::choose_clock() {
    if (!sync_chosen_) {
        // A renderer that keeps time by what it plays, when one is connected.
        sync_.reset();
        for (auto& f : snapshot()) {
            ComPtr<IReferenceClock> clock;
            if (FAILED(f->QueryInterface(IID_IReferenceClock, clock.put_void()))) continue;
            bool fed = false;
            for (auto& pin : pins_of(f.get(), PINDIR_INPUT)) fed = fed || connected(pin.get());
            if (fed) {
                sync_ = clock;
                break;
            }
        }
    }
    GstClock* gclock = platform_clock_.get();
    if (sync_) {
        if (auto source = sync_.as<IGstClockSource>()) gclock = source->Clock();
    } else {
        sync_ = ComPtr<IReferenceClock>::adopt(new_reference_clock(platform_clock_.get()));
    }
    gst_pipeline_use_clock(GST_PIPELINE(pipeline_.get()), gclock);
    for (auto& e : filters_) e.filter->SetSyncSource(sync_.get());
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard guard(mu_);
    sync_ = ComPtr<IReferenceClock>(clock);
    sync_chosen_ = true;
    choose_clock();
    events_.push(EC_CLOCK_CHANGED, 0, 0);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard guard(mu_);
    *clock = sync_.get();
    if (*clock) (*clock)->AddRef();
    return S_OK;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

// --- intelligent connect -------------------------------------------------------------

HRESULT FilterGraph::render_outputs(IBaseFilter* filter, int depth) {
    auto outs = pins_of(filter, PINDIR_OUTPUT);
    int rendered = 0, tried = 0;
    HRESULT first_error = S_OK;
    for (auto& pin : outs) {
        if (connected(pin.get())) continue;
        ++tried;
        HRESULT hr = render_pin(pin.get(), depth);
        if (SUCCEEDED(hr))
            ++rendered;
        else if (SUCCEEDED(first_error))
            first_error = hr;
    }
    if (tried == 0 || rendered == tried) return S_OK;
    return rendered ? VFW_S_PARTIAL_RENDER : first_error;
}

HRESULT FilterGraph::try_filter(IPin* out, IBaseFilter* filter, IPin* in, int depth) {
    HRESULT hr = out->Connect(in, nullptr);
    if (FAILED(hr)) return hr;
    hr = render_outputs(filter, depth + 1);
    if (FAILED(hr)) {
        out->Disconnect();
        in->Disconnect();
        return hr;
    }
    return S_OK;
}

HRESULT FilterGraph::render_pin(IPin* out, int depth) {
    if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
    if (aborted_) return E_ABORT;
    if (connected(out)) return VFW_E_ALREADY_CONNECTED;
    auto own = owner_of(out);
    HRESULT last = VFW_E_CANNOT_RENDER;
    // Filters already in the graph first (newest first).
    for (auto& f : snapshot()) {
        if (f.get() == own.get()) continue;
        for (auto& in : pins_of(f.get(), PINDIR_INPUT)) {
            if (connected(in.get())) continue;
            HRESULT hr = try_filter(out, f.get(), in.get(), depth);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // Then registered filters that take one of the pin's types, by descending merit.
    std::vector<com::FilterEntry> candidates;
    for (const auto& type : types_of(out)) {
        com::FilterQuery q;
        q.input = type;
        q.min_merit = MERIT_DO_NOT_USE + 1;
        for (auto& entry : com::find_filters(q))
            if (std::none_of(candidates.begin(), candidates.end(),
                             [&](const com::FilterEntry& c) { return c.clsid == entry.clsid; }))
                candidates.push_back(std::move(entry));
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.merit > b.merit; });
    for (const auto& entry : candidates) {
        if (aborted_) return E_ABORT;
        ComPtr<IBaseFilter> f;
        if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    f.put_void())))
            continue;
        if (FAILED(AddFilter(f.get(), entry.name.c_str()))) continue;
        bool joined = false;
        for (auto& in : pins_of(f.get(), PINDIR_INPUT)) {
            HRESULT hr = try_filter(out, f.get(), in.get(), depth);
            if (SUCCEEDED(hr)) {
                joined = true;
                break;
            }
            last = hr;
        }
        if (joined) return S_OK;
        RemoveFilter(f.get());
    }
    return last == VFW_E_TYPE_NOT_ACCEPTED || last == VFW_E_NO_ACCEPTABLE_TYPES
               ? VFW_E_CANNOT_RENDER
               : last;
}

HRESULT FilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    std::lock_guard guard(mu_);
    aborted_ = false;
    return render_pin(out, 0);
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    std::lock_guard guard(mu_);
    if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) {
    if (!file || !out) return E_POINTER;
    *out = nullptr;
    const CLSID& clsid = is_caption_file(file) ? CLSID_AsyncReader : CLSID_TCCDemux;
    ComPtr<IBaseFilter> f;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.put_void());
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    auto source = f.as<IFileSourceFilter>();
    if (!source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Unnamed, a source takes the name of its kind, as the player looks the demultiplexer
    // up by it.
    hr = AddFilter(f.get(), name ? name
                                 : (&clsid == &CLSID_TCCDemux ? kDemuxFilterName : u"File Source"));
    if (FAILED(hr)) return hr;
    hr = source->Load(file, nullptr);
    if (FAILED(hr)) {
        RemoveFilter(f.get());
        return hr;
    }
    *out = f.detach();
    return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    std::lock_guard guard(mu_);
    aborted_ = false;
    {
        std::lock_guard eguard(error_mu_);
        stream_error_ = S_OK;
    }
    size_t before = filters_.size();
    auto undo = [&] {
        // What this build added leaves again, so a failed file leaves the graph as it was.
        while (filters_.size() > before) RemoveFilter(filters_.back().filter.get());
    };
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(file, nullptr, source.put());
    if (FAILED(hr)) {
        log_line("Media", "ERROR: RenderFile: no source for the file (0x%08X)",
                 static_cast<unsigned>(hr));
        undo();
        return hr;
    }
    hr = render_outputs(source.get(), 0);
    if (SUCCEEDED(hr) && pins_of(source.get(), PINDIR_OUTPUT).empty()) hr = VFW_E_CANNOT_RENDER;
    if (FAILED(hr)) {
        log_line("Media", "ERROR: RenderFile: the streams cannot be rendered (0x%08X)",
                 static_cast<unsigned>(hr));
        undo();
        return hr;
    }
    HRESULT ready = preroll(false);
    if (FAILED(ready)) {
        log_line("Media", "ERROR: RenderFile: the graph does not get ready (0x%08X)",
                 static_cast<unsigned>(ready));
        undo();
        return ready;
    }
    return hr;
}

HRESULT FilterGraph::Abort() {
    aborted_ = true;
    return S_OK;
}

HRESULT FilterGraph::ShouldOperationContinue() { return aborted_ ? S_FALSE : S_OK; }

DWORD FilterGraph::BuildTimeoutMs() {
    if (const char* v = std::getenv("HEADUNIT_MEDIA_TIMEOUT_MS")) {
        long ms = std::strtol(v, nullptr, 10);
        if (ms > 0) return static_cast<DWORD>(ms);
    }
    return kDefaultBuildTimeoutMs;
}

// --- state ---------------------------------------------------------------------------

HRESULT FilterGraph::change_filters(FILTER_STATE to, REFERENCE_TIME start) {
    HRESULT result = S_OK;
    auto filters = snapshot();
    // The pipeline's filters stop first: a base-class filter delivering into one of them
    // may be blocked there, in its receive lock, behind a paused sink until that one stops.
    if (to == State_Stopped)
        std::stable_partition(filters.begin(), filters.end(),
                              [](auto& f) { return is_gst_filter(f.get()); });
    for (auto& f : filters) {
        HRESULT hr = to == State_Stopped   ? f->Stop()
                     : to == State_Paused ? f->Pause()
                                          : f->Run(start);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

HRESULT FilterGraph::wait_state(DWORD timeout_ms) {
    GstStateChangeReturn r = gst_element_get_state(pipeline_.get(), nullptr, nullptr,
                                                   timeout_ms * GST_MSECOND);
    if (r == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard guard(error_mu_);
        return FAILED(stream_error_) ? stream_error_ : E_FAIL;
    }
    if (r == GST_STATE_CHANGE_ASYNC) {
        std::lock_guard guard(error_mu_);
        return FAILED(stream_error_) ? stream_error_ : VFW_E_TIMEOUT;
    }
    return S_OK;
}

// To NULL, whatever the last change of state left. A bin whose change failed (an element
// posted an error during it) fails every later step through PAUSED, so the pipeline would
// stay up, its streaming threads blocked in paused sinks, and the next element stopped on
// its own would wait for them for good. Then each element stops by itself, sinks first,
// and the pipeline follows with its elements' states locked, so it cannot bring them up.
void FilterGraph::stop_pipeline() {
    if (gst_element_set_state(pipeline_.get(), GST_STATE_NULL) != GST_STATE_CHANGE_FAILURE) return;
    log_line("Media", "Warning: the pipeline did not stop as a whole; its elements stop one by one");
    std::vector<gst::GRef<GstElement>> children;
    GstIterator* it = gst_bin_iterate_sorted(GST_BIN(pipeline_.get()));
    GValue item = G_VALUE_INIT;
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            children.push_back(gst::GRef<GstElement>::borrow(GST_ELEMENT(g_value_get_object(&item))));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            children.clear();
            gst_iterator_resync(it);
            break;
        default: done = true; break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    for (auto& child : children) {
        gst_element_set_state(child.get(), GST_STATE_NULL);
        gst_element_set_locked_state(child.get(), TRUE);
    }
    gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    for (auto& child : children) gst_element_set_locked_state(child.get(), FALSE);
}

HRESULT FilterGraph::StreamError() {
    std::lock_guard guard(error_mu_);
    return stream_error_;
}

HRESULT FilterGraph::preroll(bool filters) {
    choose_clock();
    // The pipeline first, so that what base-class filters deliver once paused finds its
    // elements started.
    GstStateChangeReturn r = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    if (filters) {
        HRESULT hr = change_filters(State_Paused, 0);
        if (FAILED(hr)) return hr;
        state_ = State_Paused;
    } else {
        // Base-class filters take samples only once paused; ours run with the pipeline.
        for (auto& f : snapshot())
            if (!f.as<IGstPrerollHook>() && !is_gst_filter(f.get())) f->Pause();
    }
    for (auto& f : snapshot())
        if (auto hook = f.as<IGstPrerollHook>()) hook->Prerolling();
    if (r == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard guard(error_mu_);
        return FAILED(stream_error_) ? stream_error_ : E_FAIL;
    }
    return wait_state(BuildTimeoutMs());
}

HRESULT FilterGraph::Pause() {
    std::lock_guard guard(mu_);
    if (state_ == State_Stopped) return preroll(true);
    HRESULT hr = change_filters(State_Paused, 0);
    state_ = State_Paused;
    gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT FilterGraph::Run() { return Run(0); }

HRESULT FilterGraph::Run(REFERENCE_TIME) {
    std::lock_guard guard(mu_);
    if (state_ == State_Running) return S_OK;
    if (state_ == State_Stopped) {
        HRESULT hr = preroll(true);
        if (FAILED(hr)) return hr;
    }
    REFERENCE_TIME now = 0;
    if (sync_) sync_->GetTime(&now);
    HRESULT hr = change_filters(State_Running, now);
    state_ = State_Running;
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard eguard(error_mu_);
        return FAILED(stream_error_) ? stream_error_ : E_FAIL;
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT FilterGraph::Stop() {
    std::lock_guard guard(mu_);
    HRESULT hr = change_filters(State_Stopped, 0);
    if (state_ != State_Stopped) gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
    state_ = State_Stopped;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT FilterGraph::StopWhenReady() { return Stop(); }

HRESULT FilterGraph::GetState(DWORD timeout_ms, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::lock_guard guard(mu_);
    *state = state_;
    if (state_ == State_Stopped) return S_OK;
    return wait_state(timeout_ms) == VFW_E_TIMEOUT ? VFW_S_STATE_INTERMEDIATE : S_OK;
}

HRESULT FilterGraph::GetState(LONG timeout_ms, OAFilterState* state) {
    if (!state) return E_POINTER;
    FILTER_STATE s;
    HRESULT hr = GetState(static_cast<DWORD>(timeout_ms < 0 ? INFINITE : timeout_ms), &s);
    *state = s;
    return hr;
}

// --- events --------------------------------------------------------------------------

GstBusSyncReply FilterGraph::on_bus(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<FilterGraph*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        if (!self->eos_posted_.exchange(true)) self->events_.push(EC_COMPLETE, S_OK, 0);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        HRESULT hr = error_result(error);
        log_line("Media", "ERROR: %s: %s (0x%08X)", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                 error ? error->message : "", static_cast<unsigned>(hr));
        bool first;
        {
            std::lock_guard guard(self->error_mu_);
            first = SUCCEEDED(self->stream_error_);
            if (first) self->stream_error_ = hr;
        }
        if (first) self->events_.push(EC_ERRORABORT, hr, 0);
        g_clear_error(&error);
        g_free(debug);
        hub::notify();
        break;
    }
    case GST_MESSAGE_ASYNC_DONE: hub::notify(); break;
    default: break;
    }
    // A sync handler that drops a message owns it: kept, it would hold its source (the
    // pipeline and its elements, with their buses' descriptors) for good.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

HRESULT FilterGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
    events_.push(code, p1, p2);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) {
    if (!code || !p1 || !p2) return E_POINTER;
    EventQueue::Event e{};
    DWORD t = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (!events_.take(e, t)) {
        *code = 0;
        *p1 = *p2 = 0;
        return E_ABORT;
    }
    *code = e.code;
    *p1 = e.param1;
    *p2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG timeout_ms, LONG* code) {
    if (!code) return E_POINTER;
    DWORD t = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    return events_.wait_completion(t, *code) ? S_OK : E_ABORT;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) {
    notify_hwnd_ = reinterpret_cast<HWND>(hwnd);
    events_.set_window(reinterpret_cast<HWND>(hwnd), static_cast<UINT>(message), instance);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    if (flags != 0 && flags != 1) return E_INVALIDARG;
    notify_flags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (!flags) return E_POINTER;
    *flags = notify_flags_;
    return S_OK;
}

void FilterGraph::PostRegisteredMessage(LPCWSTR name, WPARAM wParam, LPARAM lParam) {
    // Called on streaming threads while the graph may be building: no graph lock here.
    UINT msg = RegisterWindowMessageW(name);
    HWND target = notify_hwnd_.load();
    if (target) {
        PostMessageW(target, msg, wParam, lParam);
        return;
    }
    // Without a notify window (music), the process's own top-level windows hear it.
    auto me = static_cast<uint32_t>(getpid());
    for (const auto& w : ui::control::windows())
        if (!w.parent && w.pid == me) PostMessageW(w.hwnd, msg, wParam, lParam);
}

// --- seeking and position ------------------------------------------------------------

HRESULT FilterGraph::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    auto q = gst::GRef<GstQuery>::adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    gboolean seekable = FALSE;
    if (gst_element_query(pipeline_.get(), q.get()))
        gst_query_parse_seeking(q.get(), nullptr, &seekable, nullptr, nullptr);
    if (seekable)
        *caps |= AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                 AM_SEEKING_CanSeekBackwards;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    DWORD have = 0;
    GetCapabilities(&have);
    DWORD asked = *caps;
    *caps &= have;
    return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (!format) return E_POINTER;
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    gint64 d = -1;
    // Unknown (a stream that does not say its length) is a failure, never a made-up value.
    if (!gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &d) || d < 0) return E_FAIL;
    *duration = gst::to_media_time(static_cast<GstClockTime>(d));
    return S_OK;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    gint64 p = 0;
    if (!gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &p) || p < 0) p = 0;
    *current = gst::to_media_time(static_cast<GstClockTime>(p));
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* target_format,
                                       LONGLONG source, const GUID* source_format) {
    if (!target) return E_POINTER;
    auto ok = [&](const GUID* f) { return !f || IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME); };
    if (!ok(target_format) || !ok(source_format)) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop,
                                  DWORD stop_flags) {
    DWORD cur_mode = current_flags & AM_SEEKING_PositioningBitsMask;
    DWORD stop_mode = stop_flags & AM_SEEKING_PositioningBitsMask;
    if ((cur_mode && !current) || (stop_mode && !stop)) return E_POINTER;
    std::lock_guard guard(mu_);
    LONGLONG now = 0;
    GetCurrentPosition(&now);
    auto resolve = [&](DWORD mode, LONGLONG value) {
        return mode == AM_SEEKING_AbsolutePositioning ? value : now + value;
    };
    LONGLONG cur_target = cur_mode ? std::max<LONGLONG>(0, resolve(cur_mode, *current)) : 0;
    int flags = GST_SEEK_FLAG_FLUSH;
    flags |= (current_flags & AM_SEEKING_SeekToKeyFrame)
                 ? GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST
                 : GST_SEEK_FLAG_ACCURATE;
    if (cur_mode || stop_mode) {
        eos_posted_ = false;
        events_.reset_completion();
        gboolean ok = gst_element_seek(
            pipeline_.get(), 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags),
            cur_mode ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, gst::to_gst_time(cur_target),
            stop_mode ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
            stop_mode ? gst::to_gst_time(resolve(stop_mode, *stop)) : GST_CLOCK_TIME_NONE);
        if (!ok) return E_FAIL;
        HRESULT hr = wait_state(BuildTimeoutMs());
        if (FAILED(hr)) return hr;
    }
    LONGLONG reached = 0;
    GetCurrentPosition(&reached);
    if (cur_mode) {
        auto t = static_cast<uint64_t>(reached);
        events_.push(EC_USER_SEEK_REACHED, static_cast<LONG_PTR>(t & 0xFFFFFFFFu),
                     static_cast<LONG_PTR>(t >> 32));
    }
    if ((current_flags & AM_SEEKING_ReturnTime) && current) *current = reached;
    if ((stop_flags & AM_SEEKING_ReturnTime) && stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop && FAILED(GetStopPosition(stop))) *stop = 0;
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest) *earliest = 0;
    if (latest && FAILED(GetDuration(latest))) *latest = 0;
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) { return rate == 1.0 ? S_OK : E_NOTIMPL; }

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

HRESULT FilterGraph::get_Duration(REFTIME* length) {
    if (!length) return E_POINTER;
    LONGLONG d = 0;
    HRESULT hr = GetDuration(&d);
    if (FAILED(hr)) return hr;
    *length = static_cast<double>(d) / 1e7;
    return S_OK;
}

HRESULT FilterGraph::put_CurrentPosition(REFTIME time) {
    LONGLONG t = static_cast<LONGLONG>(time * 1e7);
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT FilterGraph::get_CurrentPosition(REFTIME* time) {
    if (!time) return E_POINTER;
    LONGLONG t = 0;
    GetCurrentPosition(&t);
    *time = static_cast<double>(t) / 1e7;
    return S_OK;
}

HRESULT FilterGraph::get_StopTime(REFTIME* time) { return get_Duration(time); }

HRESULT FilterGraph::put_StopTime(REFTIME time) {
    LONGLONG t = static_cast<LONGLONG>(time * 1e7);
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT FilterGraph::get_PrerollTime(REFTIME* time) {
    if (!time) return E_POINTER;
    *time = 0;
    return S_OK;
}

HRESULT FilterGraph::CanSeekForward(LONG* can) {
    if (!can) return E_POINTER;
    DWORD caps = 0;
    GetCapabilities(&caps);
    *can = (caps & AM_SEEKING_CanSeekForwards) ? -1 : 0;
    return S_OK;
}

HRESULT FilterGraph::CanSeekBackward(LONG* can) {
    if (!can) return E_POINTER;
    DWORD caps = 0;
    GetCapabilities(&caps);
    *can = (caps & AM_SEEKING_CanSeekBackwards) ? -1 : 0;
    return S_OK;
}

// --- audio and video -----------------------------------------------------------------

template <class I>
ComPtr<I> FilterGraph::first_answering() const {
    for (auto& f : snapshot())
        if (auto i = f.template as<I>()) return i;
    return {};
}

HRESULT FilterGraph::put_Volume(LONG v) {
    auto a = first_answering<IBasicAudio>();
    return a ? a->put_Volume(v) : E_NOTIMPL;
}
HRESULT FilterGraph::get_Volume(LONG* v) {
    auto a = first_answering<IBasicAudio>();
    return a ? a->get_Volume(v) : E_NOTIMPL;
}
HRESULT FilterGraph::put_Balance(LONG b) {
    auto a = first_answering<IBasicAudio>();
    return a ? a->put_Balance(b) : E_NOTIMPL;
}
HRESULT FilterGraph::get_Balance(LONG* b) {
    auto a = first_answering<IBasicAudio>();
    return a ? a->get_Balance(b) : E_NOTIMPL;
}
HRESULT FilterGraph::get_AvgTimePerFrame(REFTIME* t) {
    auto v = first_answering<IBasicVideo>();
    return v ? v->get_AvgTimePerFrame(t) : E_NOTIMPL;
}
HRESULT FilterGraph::get_VideoWidth(LONG* w) {
    auto v = first_answering<IBasicVideo>();
    return v ? v->get_VideoWidth(w) : E_NOTIMPL;
}
HRESULT FilterGraph::get_VideoHeight(LONG* h) {
    auto v = first_answering<IBasicVideo>();
    return v ? v->get_VideoHeight(h) : E_NOTIMPL;
}

// --- the class -----------------------------------------------------------------------

namespace {

HRESULT create_graph(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto graph = com::make<FilterGraph>();
    return com::hand_out(graph, riid, ppv);
}

struct Registrar {
    Registrar() {
        com::register_builtin_class(CLSID_FilterGraph, create_graph);
        register_soc_filters();
    }
} registrar;

}  // namespace
}  // namespace ce::media

extern "C" void hu_media_graph_builtin_classes() {}
