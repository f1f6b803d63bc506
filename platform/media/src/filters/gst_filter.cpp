#include "filters/gst_filter.h"

#include <string>

#include "ce/debug.h"
#include "filters/bridge.h"
#include "ce/text.h"
#include "gst/gst_common.h"

namespace ce::media {

bool type_listed(const std::vector<CMediaType>& list, const CMediaType& mt) {
    for (const auto& t : list) {
        bool major = IsEqualGUID(t.majortype, GUID_NULL) || IsEqualGUID(t.majortype, mt.majortype);
        bool sub = IsEqualGUID(t.subtype, GUID_NULL) || IsEqualGUID(t.subtype, mt.subtype);
        if (major && sub) return true;
    }
    return false;
}

// --- pins ----------------------------------------------------------------------------

GstPadPin::GstPadPin(GstFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir,
                     gst::GRef<GstPad> pad, std::vector<CMediaType> types)
    : CBasePin(name, filter, lock, nullptr, name, dir),
      owner_(filter),
      pad_(std::move(pad)),
      types_(std::move(types)) {}

HRESULT GstPadPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IGstPadPin)) return GetInterface(static_cast<IGstPadPin*>(this), ppv);
    if (IsEqualIID(riid, IID_IMemInputPin) && m_dir == PINDIR_INPUT)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

GstPadPin::~GstPadPin() {
    stop_sending(sender_);
    stop_receiving(receiver_);
}

HRESULT GstPadPin::GetAllocator(IMemAllocator** allocator) {
    return CreateMemoryAllocator(allocator);
}

HRESULT GstPadPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!receiver_) return VFW_E_NOT_CONNECTED;
    return receive(*receiver_, sample);
}

HRESULT GstPadPin::ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) {
    if (!samples || !done) return E_POINTER;
    *done = 0;
    for (LONG i = 0; i < n; ++i) {
        HRESULT hr = Receive(samples[i]);
        if (hr != S_OK) return hr;
        ++*done;
    }
    return S_OK;
}

HRESULT GstPadPin::EndOfStream() {
    if (receiver_) return end_of_stream(*receiver_);
    return CBasePin::EndOfStream();
}

HRESULT GstPadPin::BeginFlush() {
    if (receiver_) begin_flush(*receiver_);
    return S_OK;
}

HRESULT GstPadPin::EndFlush() {
    if (receiver_) end_flush(*receiver_);
    return S_OK;
}

HRESULT GstPadPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    if (receiver_) new_segment(*receiver_, start, stop, rate);
    return S_OK;
}

HRESULT GstPadPin::CheckConnect(IPin* peer) {
    HRESULT hr = CBasePin::CheckConnect(peer);
    if (FAILED(hr)) return hr;
    // Our pins meet only pins that are pads too.
    IGstPadPin* other = nullptr;
    if (SUCCEEDED(peer->QueryInterface(IID_IGstPadPin, reinterpret_cast<void**>(&other))) &&
        other) {
        peer_pad_ = gst::GRef<GstPad>::borrow(other->Pad());
        other->Release();
        bridged_ = false;
        return S_OK;
    }
    // A base-class pin: an input must take samples; an output delivers them to ours.
    if (m_dir == PINDIR_OUTPUT) {
        IMemInputPin* mem = nullptr;
        if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem))) || !mem)
            return VFW_E_NO_TRANSPORT;
        mem->Release();
    }
    bridged_ = true;
    return S_OK;
}

gst::GRef<GstCaps> GstPadPin::peer_caps() const {
    if (!peer_pad_) return {};
    if (auto caps = gst::GRef<GstCaps>::adopt(gst_pad_get_current_caps(peer_pad_.get())))
        return caps;
    return gst::GRef<GstCaps>::adopt(gst_pad_query_caps(peer_pad_.get(), nullptr));
}

HRESULT GstPadPin::CheckMediaType(const CMediaType* mt) {
    if (!mt) return E_POINTER;
    if (m_dir == PINDIR_INPUT) return owner_->CheckInput(this, mt);
    return type_listed(types_, *mt) ? S_OK : S_FALSE;
}

HRESULT GstPadPin::GetMediaType(int position, CMediaType* mt) {
    if (position < 0) return E_INVALIDARG;
    if (m_dir == PINDIR_INPUT || position >= static_cast<int>(types_.size()))
        return VFW_S_NO_MORE_ITEMS;
    *mt = types_[static_cast<size_t>(position)];
    return S_OK;
}

HRESULT GstPadPin::CompleteConnect(IPin* peer) {
    if (bridged_) {
        if (!owner_->graph()) return VFW_E_NOT_IN_GRAPH;
        if (m_dir == PINDIR_INPUT) owner_->Linked(this);  // the bin is complete first
        HRESULT hr = S_OK;
        GstElement* pipeline = owner_->graph()->Pipeline();
        if (m_dir == PINDIR_OUTPUT)
            sender_ = start_sending(pipeline, pad_.get(), peer, &hr);
        else
            receiver_ = start_receiving(pipeline, pad_.get(), m_mt, &hr);
        if (FAILED(hr) && m_dir == PINDIR_INPUT) owner_->Unlinked(this);
        if (SUCCEEDED(hr) && m_dir == PINDIR_OUTPUT) owner_->Linked(this);
        return hr;
    }
    if (m_dir == PINDIR_INPUT) {
        owner_->Linked(this);
        return S_OK;
    }
    IGstPadPin* other = nullptr;
    if (FAILED(peer->QueryInterface(IID_IGstPadPin, reinterpret_cast<void**>(&other))) || !other)
        return VFW_E_NO_TRANSPORT;
    GstPadLinkReturn r = gst_pad_link(pad_.get(), other->Pad());
    other->Release();
    if (r != GST_PAD_LINK_OK) {
        log_line("Media", "Warning: %s: pads do not link (%s)", to_utf8(Name()).c_str(),
                 gst_pad_link_get_name(r));
        return VFW_E_CANNOT_CONNECT;
    }
    owner_->Linked(this);
    return S_OK;
}

void GstPadPin::Stopping() {
    if (receiver_) hold_receiving(*receiver_);
}

void GstPadPin::Streaming() {
    if (receiver_) resume_receiving(*receiver_);
}

HRESULT GstPadPin::BreakConnect() {
    stop_sending(sender_);
    stop_receiving(receiver_);
    if (m_dir == PINDIR_OUTPUT && m_Connected && !bridged_) {
        if (auto peer = gst::GRef<GstPad>::adopt(gst_pad_get_peer(pad_.get())))
            gst_pad_unlink(pad_.get(), peer.get());
    }
    if (m_Connected) owner_->Unlinked(this);
    peer_pad_.reset();
    return S_OK;
}

// --- filters -------------------------------------------------------------------------

GstFilter::GstFilter(LPCWSTR name, REFCLSID clsid) : CBaseFilter(name, nullptr, &lock_, clsid) {
    gst::init();
    bin_ = gst::GRef<GstElement>::adopt(gst_bin_new(nullptr));
}

GstFilter::~GstFilter() {
    pins_.clear();
    if (bin_) gst_element_set_state(bin_.get(), GST_STATE_NULL);
}

CBasePin* GstFilter::GetPin(int n) {
    if (n < 0 || n >= static_cast<int>(pins_.size())) return nullptr;
    return pins_[static_cast<size_t>(n)].get();
}

GstPadPin* GstFilter::add_pin(LPCWSTR name, PIN_DIRECTION dir, GstPad* pad,
                              std::vector<CMediaType> types) {
    std::string ghost_name = to_utf8(name);
    // Without a pad the ghost waits for its target (set by the filter when connected).
    GstPad* ghost = pad ? gst_ghost_pad_new(ghost_name.c_str(), pad)
                        : gst_ghost_pad_new_no_target(
                              ghost_name.c_str(), dir == PINDIR_INPUT ? GST_PAD_SINK : GST_PAD_SRC);
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(bin_.get(), ghost);  // the bin takes the floating reference
    pins_.push_back(std::make_unique<GstPadPin>(
        this, &lock_, name, dir, gst::GRef<GstPad>::borrow(ghost), std::move(types)));
    return pins_.back().get();
}

void GstFilter::sync_state() {
    if (GST_ELEMENT_PARENT(bin_.get())) gst_element_sync_state_with_parent(bin_.get());
}

HRESULT GstFilter::Stop() {
    for (auto& p : pins_) p->Stopping();
    return CBaseFilter::Stop();
}

HRESULT GstFilter::Pause() {
    for (auto& p : pins_) p->Streaming();
    return CBaseFilter::Pause();
}

HRESULT GstFilter::Run(REFERENCE_TIME start) {
    for (auto& p : pins_) p->Streaming();
    return CBaseFilter::Run(start);
}

HRESULT GstFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    IGstGraph* gg = nullptr;
    if (graph &&
        (FAILED(graph->QueryInterface(IID_IGstGraph, reinterpret_cast<void**>(&gg))) || !gg))
        return E_NOINTERFACE;  // a graph that is not ours has no pipeline to run us in
    if (gg) gg->Release();     // the graph outlives its filters
    if (gst_graph_ && gst_graph_ != gg) {
        gst_element_set_state(bin_.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(gst_graph_->Pipeline()), bin_.get());  // our reference stays
    }
    HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
    if (FAILED(hr)) return hr;
    if (gg && gg != gst_graph_) {
        gst_bin_add(GST_BIN(gg->Pipeline()), bin_.get());
    }
    gst_graph_ = gg;
    return S_OK;
}

}  // namespace ce::media
