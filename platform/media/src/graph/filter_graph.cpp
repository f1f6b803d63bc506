// The filter graph manager: its life, its filters (IFilterGraph), its clock and its class.
// Building (filter_graph_connect.cpp), state (filter_graph_state.cpp), events
// (filter_graph_events.cpp), seeking and position (filter_graph_seeking.cpp) and the
// renderers' audio and video (filter_graph_audio_video.cpp) are beside it.
#include "graph/filter_graph.h"

#include <algorithm>

#include "ce/objbase.h"
#include "ce/text.h"
#include "ce/uuids.h"
#include "filters/soc_filters_registry.h"
#include "graph/graph_pins.h"
#include "gst/gst_common.h"
#include "gst/platform_clock.h"

namespace ce::media {
namespace {

using com::ComPtr;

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
        // meets a half-removed branch. The filters stop first, the pipeline's before the
        // others, as in Stop: a prerolled graph (a build that failed and is undone) may
        // hold a streaming thread blocked in a base-class filter's delivery to a paused
        // sink, and the pipeline would wait for that thread for good. A filter that no
        // stream reaches (the caption chain) leaves a prerolled or running graph as it is.
        if (reaches_pipeline(filter)) {
            change_filters(State_Stopped, 0);
            state_ = State_Stopped;
            stop_pipeline();
        }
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
