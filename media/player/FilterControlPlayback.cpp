// CFilterControl: the graph's running state and teardown, its time and seeking, its events
// and the audio clock.
#include "FilterControl.h"

#include <vector>

#include "FilterControlGraph.h"
#include "ce/debug.h"
#include "ce/uuids.h"

using namespace filter_graph;

// Runs, pauses and stops the graph, reads and moves its position, hands out its events and takes
// it apart. Two locks are in play: the object's own guards the graph, while m_eventsLock guards
// m_pME, so events can be read during a long graph operation. Teardown takes both, the object's
// lock first, and that order has to be kept. StopGraph, DeleteFilters and DestroyFilterGraph
// belong in that sequence, because the first two need mpGraph, which the last one releases.
HRESULT CFilterControl::RunGraph() {
    Lock lock(*this);
    // With no graph this returns 0, which is S_OK, so success does not prove that anything is
    // running.
    if (!mpGraph) return 0;
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) return E_NOINTERFACE;
    const HRESULT hr = mc->Run();
    mc->Release();
    if (SUCCEEDED(hr)) {
        m_bGraphRun = TRUE;
        NKDbgPrintfW(u"[CFilterControl::RunGraph]Succeed RunGraph\r\n");
    } else {
        NKDbgPrintfW(u"[CFilterControl::RunGraph]Fail : RunGraph(ret=0x%x)\r\n", hr);
    }
    return hr;
}

BOOL CFilterControl::PauseGraph() {
    Lock lock(*this);
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) return FALSE;
    const HRESULT hr = mc->Pause();
    mc->Release();
    if (SUCCEEDED(hr)) {
        // A paused graph counts as running: StopGraph skips Stop() while this flag is FALSE, so
        // pausing alone has to set it too.
        m_bGraphRun = TRUE;
        return TRUE;
    }
    NKDbgPrintfW(u"[CFilterControl::PauseGraph]Fail : PauseGraph(ret=0x%x)\r\n", hr);
    return FALSE;
}

BOOL CFilterControl::StopGraph() {
    Lock lock(*this);
    // Set before the checks, so the status reads GRAPH_STATUS_DESTROY even when the call returns
    // FALSE for a missing or already stopped graph.
    m_GraphStatus = GRAPH_STATUS_DESTROY;
    if (!mpGraph) return FALSE;
    if (!m_bGraphRun) {
        NKDbgPrintfW(
            u"[CFilterControl::StopGraph]StopGraph(SKIPPED) since it's already stopped\r\n");
        return FALSE;
    }
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) {
        NKDbgPrintfW(
            u"[CFilterControl::StopGraph]Fail : mpGraph->QueryInterface(IID_IMediaControl)\n");
        return FALSE;
    }
    const HRESULT hr = mc->Stop();
    mc->Release();
    if (SUCCEEDED(hr)) {
        m_bGraphRun = FALSE;
        NKDbgPrintfW(u"[CFilterControl::StopGraph]Succeed to stop Graph\n");
        return TRUE;
    }
    NKDbgPrintfW(u"[CFilterControl::StopGraph]Fail : StopGraph 0x%x\n", hr);
    return FALSE;
}

DWORD CFilterControl::GetCurrentGraphStatus() {
    Lock lock(*this);
    return m_GraphStatus;
}

void CFilterControl::DeleteFilters() {
    Lock lock(*this);
    // A duplicator that is held is released whatever the display setting says now.
    SafeRelease(m_pVideoDuplicator);
    if (!mpGraph) return;
    {
        // GetEvent and FreeEventParams use m_pME under this lock alone. The null window ends the
        // event messages before the filters go.
        std::lock_guard<std::mutex> events(m_eventsLock);
        if (m_pME) m_pME->SetNotifyWindow(0, WM_APP + 1, 0);
    }
    SafeRelease(m_pCaptionParser);
    SafeRelease(m_pCaptionRenderer);
    SafeRelease(m_pDemux);
    m_InnerSubNum = m_InnerSubStreamId = 0;
    m_bInnerSub = m_bExtCaption = FALSE;
    SafeRelease(m_pAudioInfoFilter);
    if (m_pClockRenderer) {
        NKDbgPrintfW(u"DeleteFilters() - Audio Renderer\n");
        // RemoveFilter drops the graph's reference and needs a valid pointer, so the one held here
        // is released after it.
        mpGraph->RemoveFilter(m_pClockRenderer);
        SafeRelease(m_pClockRenderer);
    }
    if (IBaseFilter* r = FindByName(mpGraph, kVideoRendererName)) {
        mpGraph->RemoveFilter(r);
        r->Release();
        mpVideoRenderer = nullptr;
    }
    // Removing a filter puts a running enumeration out of step with the graph, so the filters are
    // gathered first and removed afterwards. ForEachFilter releases each one once the callback
    // returns, hence the AddRef, paired with the Release in the loop below.
    std::vector<IBaseFilter*> left;
    ForEachFilter(mpGraph, [&](IBaseFilter* f) {
        f->AddRef();
        left.push_back(f);
        return false;
    });
    for (IBaseFilter* f : left) {
        mpGraph->RemoveFilter(f);
        f->Release();
    }
    SafeRelease(m_pCaptionSource);
}

// Leaves the caption filters alone: DeleteFilters releases those, and it returns early once
// mpGraph is null.
void CFilterControl::DestroyFilterGraph() {
    Lock lock(*this);
    // Without a graph there is nothing to tear down, nor to say: a program that never built
    // one (its --help) ends silent.
    if (mpGraph) {
        NKDbgPrintfW(u"[DestroyFilterGraph]Start\n");
        SafeRelease(m_pAudioInfoFilter);
        SafeRelease(m_pDemux);
        {
            std::lock_guard<std::mutex> events(m_eventsLock);
            SafeRelease(m_pME);
        }
        SafeRelease(m_pMC);
        SafeRelease(m_pMS);
        SafeRelease(mpGraph);
        m_bGraphRun = FALSE;
        NKDbgPrintfW(u"[DestroyFilterGraph]End\n");
    }
    m_GraphStatus = GRAPH_STATUS_NONE;
}

// Any failure returns FALSE and leaves *seconds as it was. The mutex is recursive, so a thread
// that already holds it still gets its answer.
BOOL CFilterControl::ReadPosition(bool duration, double* seconds) {
    // The time bar's reads do not wait for a build under way: they fail and come again.
    std::unique_lock<std::recursive_mutex> lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock()) return FALSE;
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) return FALSE;
    auto* pos = Query<IMediaPosition>(mc, IID_IMediaPosition);
    mc->Release();
    if (!pos) return FALSE;
    double v = 0;
    const HRESULT hr = duration ? pos->get_Duration(&v) : pos->get_CurrentPosition(&v);
    pos->Release();
    if (FAILED(hr)) return FALSE;
    *seconds = v;
    return TRUE;
}

BOOL CFilterControl::GetPlayDuration(double* seconds) {
    return ReadPosition(true, seconds);
}
BOOL CFilterControl::GetCurrentPlayTime(double* seconds) {
    return ReadPosition(false, seconds);
}

BOOL CFilterControl::SetPlayPosition(double seconds) {
    Lock lock(*this);
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) return FALSE;
    auto* ms = Query<IMediaSeeking>(mc, IID_IMediaSeeking);
    mc->Release();
    if (!ms) return FALSE;
    // Fractions of a second are dropped, then the seconds become units of 100 nanoseconds: 12.7
    // gives 12, then 120000000.
    LONGLONG position = static_cast<LONGLONG>(static_cast<int64_t>(seconds)) * 10000000LL;
    const HRESULT hr = ms->SetPositions(
        &position,
        AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime, nullptr,
        AM_SEEKING_NoPositioning);
    ms->Release();
    if (FAILED(hr)) return FALSE;
    if (m_pCaptionParser) {
        auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser);
        if (!parser) return FALSE;
        // AM_SEEKING_ReturnTime made SetPositions write back the position it settled on, which a
        // key frame seek can move, so the captions follow the video and not the time asked for.
        parser->SetPosition(position);
        parser->Release();
    }
    return TRUE;
}

// Reports TRUE when the work is put off. mediaTime is copied into the lambda, which may run after
// this call has returned.
BOOL CFilterControl::SetCaptionPosition(LONGLONG mediaTime) {
    return ResultWhenFree<BOOL>(TRUE, [=, this] { return ApplyCaptionPosition(mediaTime); });
}

BOOL CFilterControl::ApplyCaptionPosition(LONGLONG mediaTime) {
    // Without captions there is nothing to move, and that counts as done.
    if (!m_pCaptionParser) return TRUE;
    auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser);
    if (!parser) return FALSE;
    parser->SetPosition(mediaTime);
    parser->Release();
    return TRUE;
}

// Never waits: a read finds the queue at once (or none), whatever the play thread does.
HRESULT CFilterControl::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2) {
    std::lock_guard<std::mutex> events(m_eventsLock);
    if (!m_pME) return E_FAIL;
    LONG c = 0;
    // The zero timeout makes an empty queue fail at once, and *code is then 0. Without m_pME it is
    // not written at all.
    const HRESULT hr = m_pME->GetEvent(&c, param1, param2, 0);
    *code = c;
    return hr;
}

// Takes back the values of one event from GetEvent, since its parameters may own memory.
HRESULT CFilterControl::FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> events(m_eventsLock);
    if (!m_pME) return E_FAIL;
    return m_pME->FreeEventParams(code, param1, param2);
}

// Chooses the renderer whose clock the graph follows. One audio stream leaves the clock as it is,
// none makes a renderer just to supply one, and several use the current stream's. The result
// covers creating and adding that renderer, not setting the clock.
HRESULT CFilterControl::SelectAudioClock() {
    Lock lock(*this);
    if (!mpGraph) return E_FAIL;
    if (m_TotalAudioStreamNum == 1) return S_OK;
    auto setClock = [this](IBaseFilter* renderer) {
        auto* clock = Query<IReferenceClock>(renderer, IID_IReferenceClock);
        auto* mf = Query<IMediaFilter>(mpGraph, IID_IMediaFilter);
        if (clock && mf) mf->SetSyncSource(clock);
        SafeRelease(clock);
        SafeRelease(mf);
    };
    HRESULT hr = S_OK;
    if (m_TotalAudioStreamNum == 0) {
        NKDbgPrintfW(u"[TCMovieManager]m_TotalAudioStreamNum : %d\n", m_TotalAudioStreamNum);
        if (CreateComObject(&hr, CLSID_AudioRender, IID_IBaseFilter,
                            reinterpret_cast<void**>(&m_pClockRenderer),
                            u"CLSID_AudioRender fail") &&
            AddFilter(&hr, m_pClockRenderer, u"CLSID_AudioRender"))
            setClock(m_pClockRenderer);
    }
    // Renderers are numbered downwards in enumeration order: with 3 streams the first one met is
    // 2, then 1, then 0, so m_CurAudioStream 0 picks the third.
    DWORD counter = m_TotalAudioStreamNum;
    ForEachFilter(mpGraph, [&](IBaseFilter* f) {
        CLSID id{};
        if (FAILED(f->GetClassID(&id)) || !IsEqualGUID(id, CLSID_AudioRender)) return false;
        if (counter > 0) --counter;
        if (counter != m_CurAudioStream) return false;
        setClock(f);
        return true;
    });
    return hr;
}
