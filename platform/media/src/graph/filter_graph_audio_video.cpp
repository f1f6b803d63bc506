// The graph's IBasicAudio and IBasicVideo: passed to the first filter that answers them.
#include "graph/filter_graph.h"

namespace ce::media {

using com::ComPtr;

// --- audio and video -----------------------------------------------------------------

template <class I>
ComPtr<I> FilterGraph::first_answering() const {
    // The walk is newest first, so of two filters answering the interface the one added last gets
    // the call. mu_ is held only while the list is copied, not during the query or the forwarded
    // call.
    for (auto& f : snapshot())
        if (auto i = f.template as<I>()) return i;
    // The empty pointer is what the callers below turn into E_NOTIMPL.
    return {};
}

// Nothing is stored here, so a volume set before an answering filter has joined is not applied to
// it later.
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

}  // namespace ce::media
