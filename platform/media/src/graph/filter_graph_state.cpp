// The graph's state (IMediaControl and IMediaFilter): the filters and the pipeline
// paused, run and stopped together.
#include <algorithm>

#include "ce/debug.h"
#include "graph/filter_graph.h"
#include "graph/graph_pins.h"

namespace ce::media {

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
        HRESULT hr = to == State_Stopped  ? f->Stop()
                     : to == State_Paused ? f->Pause()
                                          : f->Run(start);
        if (FAILED(hr)) result = hr;
    }
    return result;
}

HRESULT FilterGraph::wait_state(DWORD timeout_ms) {
    GstStateChangeReturn r =
        gst_element_get_state(pipeline_.get(), nullptr, nullptr, timeout_ms * GST_MSECOND);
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
    log_line("Media",
             "Warning: the pipeline did not stop as a whole; its elements stop one by one");
    std::vector<gst::GRef<GstElement>> children;
    GstIterator* it = gst_bin_iterate_sorted(GST_BIN(pipeline_.get()));
    GValue item = G_VALUE_INIT;
    for (bool done = false; !done;) {
        switch (gst_iterator_next(it, &item)) {
            case GST_ITERATOR_OK:
                children.push_back(
                    gst::GRef<GstElement>::borrow(GST_ELEMENT(g_value_get_object(&item))));
                g_value_reset(&item);
                break;
            case GST_ITERATOR_RESYNC:
                children.clear();
                gst_iterator_resync(it);
                break;
            default:
                done = true;
                break;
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

HRESULT FilterGraph::Run() {
    return Run(0);
}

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

HRESULT FilterGraph::StopWhenReady() {
    return Stop();
}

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

}  // namespace ce::media
