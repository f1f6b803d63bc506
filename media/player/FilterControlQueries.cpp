// CFilterControl: what the graph found (seeking, the streams, the filters it holds, the
// video's size) for the frame, the tests and the log.
#include "FilterControl.h"

#include "FilterControlGraph.h"
#include "ce/debug.h"
#include "ce/uuids.h"

using namespace filter_graph;

// Answers questions about the graph by asking its filters, or the graph itself, for an interface
// and copying out what it reports. FindFilterInterface does the search: it takes no lock, so its
// callers hold the object's, and it returns the first match with a reference they must release.
// The pointer it returns is the interface named by iid, so the type a caller casts to has to
// belong to that same iid.
IUnknown* CFilterControl::FindFilterInterface(REFIID iid) {
    IUnknown* found = nullptr;
    ForEachFilter(mpGraph, [&](IBaseFilter* f) {
        found = Query<IUnknown>(f, iid);
        return found != nullptr;
    });
    return found;
}

DWORD CFilterControl::IsSeekable() {
    Lock lock(*this);
    // Stays 1 when no filter offers ITCSeekInfo, so a graph counts as seekable unless a filter
    // says otherwise.
    DWORD seekable = 1;
    if (auto* s = static_cast<ITCSeekInfo*>(FindFilterInterface(IID_ITCSeekInfo))) {
        s->GetSeekable(&seekable);
        s->Release();
    }
    return seekable;
}

T_VIDEO_STREAM_INFO CFilterControl::GetVideoStreamInfo() {
    Lock lock(*this);
    T_VIDEO_STREAM_INFO info{};
    if (auto* s = static_cast<ITCVideoStreamInfo*>(FindFilterInterface(IID_ITCVideoStreamInfo))) {
        s->GetInfo(&info);
        s->Release();
    }
    // The first interface left the video field at 0, or was not found, so the alternative one
    // fills the same structure. If that is missing too, the caller sees video 0.
    if (info.video == 0) {
        NKDbgPrintfW(u"[TCMovieManager]Not supported by CDK Video\n");
        if (auto* s = static_cast<ITCVideoStreamInfoAlt*>(
                FindFilterInterface(IID_ITCVideoStreamInfoAlt))) {
            s->GetInfo(&info);
            s->Release();
        }
    }
    return info;
}

DWORD CFilterControl::GetVideoStreamExtra() {
    Lock lock(*this);
    DWORD v = 0;
    if (auto* s = static_cast<ITCVideoStreamExtra*>(FindFilterInterface(IID_ITCVideoStreamExtra))) {
        s->GetValue(&v);
        s->Release();
    }
    return v;
}

T_AUDIO_STREAM_INFO CFilterControl::GetAudioStreamInfo() {
    Lock lock(*this);
    T_AUDIO_STREAM_INFO info{};
    if (auto* s = static_cast<ITCAudioCodecInfo*>(FindFilterInterface(IID_ITCAudioCodecInfo))) {
        s->GetInfo(&info);
        s->Release();
    }
    return info;
}

BOOL CFilterControl::HasFilterNamed(LPCWSTR name) {
    Lock lock(*this);
    IBaseFilter* f = FindByName(mpGraph, name);
    // Noted before SafeRelease, which sets f to null.
    const BOOL found = f != nullptr;
    SafeRelease(f);
    return found;
}

BOOL CFilterControl::HasNullVideoDecoder() {
    return HasFilterNamed(kNullVideoDecoderName);
}
BOOL CFilterControl::HasAudioRenderer() {
    return HasFilterNamed(kAudioRendererName);
}

DWORD CFilterControl::VideoDimension(bool width) {
    Lock lock(*this);
    // Callers must tell 255, meaning no graph, from a real size. A graph without IBasicVideo, or a
    // failed read, gives 0.
    if (!mpGraph) return 255;
    auto* bv = Query<IBasicVideo>(mpGraph, IID_IBasicVideo);
    if (!bv) return 0;
    LONG v = 0;
    if (width)
        bv->get_VideoWidth(&v);
    else
        bv->get_VideoHeight(&v);
    bv->Release();
    return static_cast<DWORD>(v);
}

DWORD CFilterControl::GetVideoWidth() {
    return VideoDimension(true);
}
DWORD CFilterControl::GetVideoHeight() {
    return VideoDimension(false);
}

void CFilterControl::GetRenderError(HRESULT* out) {
    Lock lock(*this);
    *out = m_hrRenderFile;
}

DWORD CFilterControl::CurrentAudioStream() {
    Lock lock(*this);
    return m_CurAudioStream;
}

// DeleteFilters clears this flag and m_bInnerSub when it takes a graph apart.
BOOL CFilterControl::HasExtCaption() {
    Lock lock(*this);
    return m_bExtCaption;
}

BOOL CFilterControl::HasInnerSub() {
    Lock lock(*this);
    return m_bInnerSub;
}
