// The graph's seeking and position (IMediaSeeking and IMediaPosition), asked of the
// pipeline in media time.
#include <algorithm>

#include "graph/filter_graph.h"
#include "gst/gst_common.h"

namespace ce::media {

// --- seeking and position ------------------------------------------------------------

HRESULT FilterGraph::GetCapabilities(DWORD* caps) {
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    auto q = gst::GRef<GstQuery>::adopt(gst_query_new_seeking(GST_FORMAT_TIME));
    gboolean seekable = FALSE;
    if (gst_element_query(pipeline_.get(), q.get()))
        gst_query_parse_seeking(q.get(), nullptr, &seekable, nullptr, nullptr);
    if (seekable)
        *caps |=
            AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards;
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

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    return QueryPreferredFormat(format);
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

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

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    return GetDuration(stop);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    gint64 p = 0;
    if (!gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &p) || p < 0) p = 0;
    *current = gst::to_media_time(static_cast<GstClockTime>(p));
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                       const GUID* source_format) {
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

HRESULT FilterGraph::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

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

HRESULT FilterGraph::get_StopTime(REFTIME* time) {
    return get_Duration(time);
}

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

}  // namespace ce::media
