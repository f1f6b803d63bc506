#include "FilterControl.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ChanselectControl.h"
#include "PlayerSettings.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "ce/storage.h"
#include "ce/uuids.h"

CFilterControl cNewFilterCtrl;

namespace {

HRESULT CreateFilterGraphManager(IGraphBuilder** ppGraph) {
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(ppGraph));
}

GraphFactory g_graphFactory = &CreateFilterGraphManager;

template <class T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

template <class I>
I* Query(IUnknown* from, REFIID iid) {
    if (!from) return nullptr;
    I* out = nullptr;
    if (from->QueryInterface(iid, reinterpret_cast<void**>(&out)) != S_OK) {
        if (out) out->Release();
        return nullptr;
    }
    return out;
}

// Calls f on each filter of the graph in enumeration order until it returns true.
template <class F>
void ForEachFilter(IFilterGraph* graph, F f) {
    if (!graph) return;
    IEnumFilters* pEnum = nullptr;
    if (FAILED(graph->EnumFilters(&pEnum)) || !pEnum) return;
    IBaseFilter* filter = nullptr;
    ULONG got = 0;
    while (pEnum->Next(1, &filter, &got) == S_OK && got == 1 && filter) {
        const bool stop = f(filter);
        filter->Release();
        filter = nullptr;
        if (stop) break;
    }
    pEnum->Release();
}

IBaseFilter* FindByName(IFilterGraph* graph, LPCWSTR name) {
    if (!graph) return nullptr;
    IBaseFilter* f = nullptr;
    if (FAILED(graph->FindFilterByName(name, &f))) return nullptr;
    return f;
}

T_RENDERER_MODE MakeMode(DWORD flags, int left, int top, int right, int bottom) {
    T_RENDERER_MODE m{};
    m.flags = flags;
    m.x = left;
    m.y = top;
    m.width = right - left;
    m.height = bottom - top;
    return m;
}

}  // namespace

void CFilterControl::SetGraphFactory(GraphFactory factory) {
    g_graphFactory = factory ? factory : &CreateFilterGraphManager;
}

CFilterControl::~CFilterControl() {
    // The process is ending: whatever graph is left goes with it.
    DeleteFilters();
    DestroyFilterGraph();
}

void CFilterControl::Acquire() {
    m_lock.lock();
    if (m_lockDepth++ == 0) RunLeftCalls();
}

void CFilterControl::Release() {
    if (m_lockDepth > 1) {
        --m_lockDepth;
        m_lock.unlock();
        return;
    }
    for (;;) {
        RunLeftCalls();
        m_lockDepth = 0;
        m_lock.unlock();
        // A call left between the last look and the unlock found the lock still held.
        {
            std::lock_guard<std::mutex> left(m_leftLock);
            if (m_leftCalls.empty()) return;
        }
        if (!m_lock.try_lock()) return;  // the new holder makes it
        m_lockDepth = 1;
    }
}

void CFilterControl::RunLeftCalls() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> left(m_leftLock);
            if (m_leftCalls.empty()) return;
            call = std::move(m_leftCalls.front());
            m_leftCalls.pop_front();
        }
        call();
    }
}

void CFilterControl::WhenFree(std::function<void()> call) {
    if (m_lock.try_lock()) {
        if (m_lockDepth++ == 0) RunLeftCalls();
        call();
        Release();
        return;
    }
    {
        std::lock_guard<std::mutex> left(m_leftLock);
        m_leftCalls.push_back(std::move(call));
    }
    // The holder may have let go before the call was left: then nobody else makes it.
    if (m_lock.try_lock()) {
        ++m_lockDepth;
        Release();
    }
}

BOOL CFilterControl::CreateComObject(HRESULT* hr, REFCLSID clsid, REFIID iid, void** out,
                                     LPCWSTR failureText) {
    if (FAILED(*hr)) return FALSE;
    *hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
    if (SUCCEEDED(*hr)) return TRUE;
    // Logged, never a message box: this runs on the play thread, which must not block.
    const DWORD* w = reinterpret_cast<const DWORD*>(&clsid);
    NKDbgPrintfW(u"[FAIL]CoCreateInstance(%x%x%x%x) hr=%x %s\r\n", w[0], w[1], w[2], w[3], *hr,
                 failureText);
    return FALSE;
}

BOOL CFilterControl::AddFilter(HRESULT* hr, IBaseFilter* filter, LPCWSTR name) {
    if (FAILED(*hr)) return FALSE;
    *hr = mpGraph->AddFilter(filter, name);
    if (SUCCEEDED(*hr)) return TRUE;
    NKDbgPrintfW(u"[FAIL]AddFilter %ls\n", name);
    return FALSE;
}

BOOL CFilterControl::CreateGraph() {
    Lock lock(*this);
    HRESULT hr = g_graphFactory(&mpGraph);
    if (FAILED(hr) || !mpGraph) {
        mpGraph = nullptr;
        NKDbgPrintfW(u"[FAIL]CLSID_FilterGraph fail hr=%x\r\n", hr);
        return FALSE;
    }
    m_pMC = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!m_pMC) {
        NKDbgPrintfW(u"ERROR: m_pMC=NULL\r\n");
        return TRUE;
    }
    m_pMS = Query<IMediaSeeking>(m_pMC, IID_IMediaSeeking);
    return TRUE;
}

BOOL CFilterControl::HasGraph() {
    Lock lock(*this);
    return mpGraph != nullptr;
}

BOOL CFilterControl::FindCaptionFile(LPCWSTR mediaPath, WCHAR (&captionPath)[260], DWORD* type) {
    std::u16string_view media(mediaPath ? mediaPath : u"");
    const size_t dot = media.rfind(u'.');
    if (dot == std::u16string_view::npos || media.size() >= 260) return FALSE;
    const LPCWSTR exts[] = {u"smi", u"srt", u"sub", u"ssa"};
    for (DWORD i = 0; i < 4; ++i) {
        std::u16string candidate(media.substr(0, dot + 1));
        candidate += exts[i];
        if (candidate.size() >= 260) continue;
        WIN32_FIND_DATAW fd{};
        HANDLE h = FindFirstFileW(candidate.c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) continue;
        FindClose(h);
        const size_t slash = candidate.rfind(u'\\');
        std::u16string stored = slash == std::u16string::npos ? std::u16string()
                                                              : candidate.substr(0, slash + 1);
        stored += fd.cFileName;
        if (stored.size() >= 260) continue;
        std::memcpy(captionPath, stored.c_str(), (stored.size() + 1) * sizeof(WCHAR));
        *type = i;
        return TRUE;
    }
    return FALSE;
}

void CFilterControl::ReleaseCaptionChain() {
    for (IBaseFilter** p : {&m_pCaptionSource, &m_pCaptionParser, &m_pCaptionRenderer}) {
        if (*p && mpGraph) mpGraph->RemoveFilter(*p);
        SafeRelease(*p);
    }
    m_bExtCaption = FALSE;
}

void CFilterControl::AddExternalCaption(LPCWSTR file, HRESULT* hr) {
    WCHAR caption[260];
    DWORD type = 0;
    if (!FindCaptionFile(file, caption, &type)) return;
    NKDbgPrintfW(u"mFileNameCation : %s\r\n", caption);
    if (CreateComObject(hr, CLSID_TCCCAPTIONPARSER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&m_pCaptionParser), u"CLSID_TCCCAPTIONPARSER fail"))
        AddFilter(hr, m_pCaptionParser, kCaptionParserName);
    if (CreateComObject(hr, CLSID_TCCCAPTIONRENDERER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&m_pCaptionRenderer),
                        u"CLSID_TCCCAPTIONRENDERER fail"))
        AddFilter(hr, m_pCaptionRenderer, kCaptionRendererName);
    if (SUCCEEDED(*hr)) *hr = mpGraph->AddSourceFilter(caption, u"ASYNC Reader", &m_pCaptionSource);
    if (SUCCEEDED(*hr) && m_pCaptionParser) {
        if (auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser)) {
            parser->SetCaptionType(type);
            double duration = 0;
            if (GetPlayDuration(&duration)) parser->SetDuration(duration);
            parser->Release();
            m_bExtCaption = TRUE;
        }
    }
    bool joined = false;
    if (m_pCaptionSource && m_pCaptionParser && m_pCaptionRenderer) {
        IPin* out = nullptr;
        IPin* in = nullptr;
        if (SUCCEEDED(m_pCaptionSource->FindPin(u"Output", &out)) && out &&
            SUCCEEDED(m_pCaptionParser->FindPin(u"Input", &in)) && in) {
            mpGraph->ConnectDirect(out, in, nullptr);
            IPin* parsed = nullptr;
            if (SUCCEEDED(m_pCaptionParser->FindPin(u"Output", &parsed)) && parsed) {
                joined = SUCCEEDED(mpGraph->Render(parsed));
                parsed->Release();
            }
        }
        SafeRelease(out);
        SafeRelease(in);
    }
    if (!joined) {
        NKDbgPrintfW(u"[%s]ExtCaption Rendering Fail\n", u"CFilterControl::CreateFilterForPlaying");
        ReleaseCaptionChain();
    }
}

void CFilterControl::ReadAudioStreams(HRESULT* current) {
    *current = S_OK;
    auto* info = static_cast<ITCAudioStreamInfo*>(FindFilterInterface(IID_ITCAudioStreamInfo));
    if (!info) return;
    // Keep the filter itself, with a reference of its own.
    m_pAudioInfoFilter = Query<IBaseFilter>(info, IID_IBaseFilter);
    info->GetStreamCount(&m_TotalAudioStreamNum);
    *current = info->GetCurrentStream(&m_CurAudioStream);
    info->Release();
}

void CFilterControl::RegisterEvents(HWND notify) {
    std::lock_guard<std::mutex> events(m_eventsLock);
    SafeRelease(m_pME);
    m_pME = Query<IMediaEventEx>(mpGraph, IID_IMediaEventEx);
    if (m_pME) m_pME->SetNotifyWindow(reinterpret_cast<OAHWND>(notify), WM_APP + 1, 0);
}

int CFilterControl::CreateFilterForPlaying(LPCWSTR file, int left, int top, int right, int bottom,
                                           HWND notify) {
    Lock lock(*this);
    NKDbgPrintfW(u"[CFilterControl::CreateFilterForPlaying] ORG\n");
    if (mpGraph) return -1;  // the graph of the last file was not torn down
    m_GraphStatus = GRAPH_STATUS_CREATE;
    m_TotalAudioStreamNum = 0;
    m_CurAudioStream = 0;
    if (!CreateGraph()) {
        m_GraphStatus = GRAPH_STATUS_NONE;
        return -1;
    }
    HRESULT hr = S_OK;
    const BOOL multi = GetMultiDisplay() != 0;
    if (multi && CreateComObject(&hr, CLSID_TCVideoDuplicator, IID_IBaseFilter,
                                 reinterpret_cast<void**>(&m_pVideoDuplicator),
                                 u"CLSID_TCVideoDuplicator fail")) {
        if (auto* dup = Query<ITCVideoDuplicator>(m_pVideoDuplicator, IID_ITCVideoDuplicator)) {
            dup->SetOutputCount(2);
            dup->Release();
        }
        AddFilter(&hr, m_pVideoDuplicator, kVideoDuplicatorName);
    }
    const HRESULT render = mpGraph->RenderFile(file, nullptr);
    if (FAILED(render)) {
        m_hrRenderFile = render;
        m_GraphStatus = GRAPH_STATUS_NONE;
        return -1;
    }
    if (GetUseVRM() == 0) {
        m_Output[0] = {1, 0};
        m_Output[1] = {1, 2};
    }
    SetOutputPath(0, m_Output[0].LCDC, m_Output[0].Image);
    if (multi && m_pVideoDuplicator) {
        SetOutputPath(1, m_Output[1].LCDC, m_Output[1].Image);
        if (auto* dup = Query<ITCVideoDuplicator>(m_pVideoDuplicator, IID_ITCVideoDuplicator)) {
            IUnknown* output = nullptr;
            if (SUCCEEDED(dup->GetOutput(1, &output)) && output) {
                if (auto* mode = Query<ITCVideoRendererMode>(output, IID_ITCVideoRendererMode)) {
                    mode->SetMode(MakeMode(1, 480, 240, 800, 480));
                    mode->Release();
                }
                if (auto* path = Query<ITCOutputPath>(output, IID_ITCOutputPath)) {
                    path->SetWindowUse(FALSE);
                    path->Release();
                }
                output->Release();
            }
            dup->Release();
        }
    }
    hr = S_OK;
    AddExternalCaption(file, &hr);
    m_InnerSubNum = 0;
    m_pDemux = FindByName(mpGraph, kDemuxFilterName);
    if (auto* sub = Query<ITCDemuxSubtitle>(m_pDemux, IID_ITCDemuxSubtitle)) {
        sub->GetSubtitleCount(&m_InnerSubNum);
        sub->GetSubtitleStreamId(&m_InnerSubStreamId);
        sub->Release();
        NKDbgPrintfW(u"[%s]InnerSubtitle Whole Num : %d\n", u"CFilterControl::CreateFilterForPlaying",
                     m_InnerSubNum);
        if (m_InnerSubNum > 0) m_bInnerSub = TRUE;
    }
    HRESULT current = S_OK;
    ReadAudioStreams(&current);
    int result = ApplyVideoRect(left, top, right, bottom);
    if (current == VFW_E_NOT_CONNECTED) result = -3;
    RegisterEvents(notify);
    m_GraphStatus = GRAPH_STATUS_NONE;
    return result;
}

BOOL CFilterControl::CreateFilterForPlaying(LPCWSTR file, HWND notify) {
    Lock lock(*this);
    NKDbgPrintfW(u"[CFilterControl::CreateFilterForPlaying]\n");
    const DWORD start = GetTickCount();
    if (mpGraph) return FALSE;
    m_GraphStatus = GRAPH_STATUS_CREATE;
    m_TotalAudioStreamNum = 0;
    m_CurAudioStream = 0;
    BOOL ok = CreateGraph() && mpGraph;
    if (ok) {
        const HRESULT render = mpGraph->RenderFile(file, nullptr);
        if (FAILED(render)) {
            m_hrRenderFile = render;
            ok = FALSE;
        }
    }
    // The end of the file is also told by the graph's completion event.
    if (ok) RegisterEvents(notify);
    m_GraphStatus = GRAPH_STATUS_NONE;
    if (ok) NKDbgPrintfW(u"[CFilterControl::CreateFilterForPlaying]OK time[%d]\n", GetTickCount() - start);
    return ok;
}

HRESULT CFilterControl::SetOutputPath(int output, DWORD lcdc, DWORD image) {
    Lock lock(*this);
    if (GetMultiDisplay() != 0) {
        auto* dup = Query<ITCVideoDuplicator>(m_pVideoDuplicator, IID_ITCVideoDuplicator);
        if (!dup) return E_FAIL;
        IUnknown* out = nullptr;
        HRESULT hr = dup->GetOutput(static_cast<DWORD>(output), &out);
        dup->Release();
        if (FAILED(hr) || !out) return FAILED(hr) ? hr : E_FAIL;
        auto* path = Query<ITCOutputPath>(out, IID_ITCOutputPath);
        out->Release();
        if (!path) return E_FAIL;
        hr = path->SetPath(lcdc, image);
        path->Release();
        return hr;
    }
    if (output == 1) return E_FAIL;
    IBaseFilter* renderer = FindByName(mpGraph, kVideoRendererAltName);
    auto* path = Query<ITCOutputPath>(renderer, IID_ITCOutputPath);
    SafeRelease(renderer);
    if (!path) return E_FAIL;
    const HRESULT hr = path->SetPath(m_Output[0].LCDC, m_Output[0].Image);
    path->Release();
    return hr;
}

IBaseFilter* CFilterControl::FindRenderer() {
    IBaseFilter* r = FindByName(mpGraph, kVideoRendererName);
    return r ? r : FindByName(mpGraph, kVideoRendererAltName);
}

// The calls below come from the UI thread too: each is made when the graph is free.
// The calls below come from the UI thread too: each is made when the graph is free, and
// one left for later reports what it would report done.
int CFilterControl::SetVideoRect(int left, int top, int right, int bottom) {
    return ResultWhenFree(1, [=, this] { return ApplyVideoRect(left, top, right, bottom); });
}

int CFilterControl::ApplyVideoRect(int left, int top, int right, int bottom) {
    if (!mpGraph) return 0;
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[TCMovieManager]Fail to find Video Render for SetModeFlag\n");
        return -2;
    }
    m_RendererMode = MakeMode(0x81, left, top, right, bottom);
    auto* mode = Query<ITCVideoRendererMode>(mpVideoRenderer, IID_ITCVideoRendererMode);
    if (!mode) {
        SafeRelease(mpVideoRenderer);
        return 0;
    }
    mode->SetMode(m_RendererMode);
    mode->Release();
    SafeRelease(mpVideoRenderer);
    return 1;
}

HRESULT CFilterControl::RunGraph() {
    Lock lock(*this);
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
        m_bGraphRun = TRUE;
        return TRUE;
    }
    NKDbgPrintfW(u"[CFilterControl::PauseGraph]Fail : PauseGraph(ret=0x%x)\r\n", hr);
    return FALSE;
}

BOOL CFilterControl::StopGraph() {
    Lock lock(*this);
    m_GraphStatus = GRAPH_STATUS_DESTROY;
    if (!mpGraph) return FALSE;
    if (!m_bGraphRun) {
        NKDbgPrintfW(u"[CFilterControl::StopGraph]StopGraph(SKIPPED) since it's already stopped\r\n");
        return FALSE;
    }
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) {
        NKDbgPrintfW(u"[CFilterControl::StopGraph]Fail : mpGraph->QueryInterface(IID_IMediaControl)\n");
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
        mpGraph->RemoveFilter(m_pClockRenderer);
        SafeRelease(m_pClockRenderer);
    }
    if (IBaseFilter* r = FindByName(mpGraph, kVideoRendererName)) {
        mpGraph->RemoveFilter(r);
        r->Release();
        mpVideoRenderer = nullptr;
    }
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

BOOL CFilterControl::GetPlayDuration(double* seconds) { return ReadPosition(true, seconds); }
BOOL CFilterControl::GetCurrentPlayTime(double* seconds) { return ReadPosition(false, seconds); }

BOOL CFilterControl::SetPlayPosition(double seconds) {
    Lock lock(*this);
    auto* mc = Query<IMediaControl>(mpGraph, IID_IMediaControl);
    if (!mc) return FALSE;
    auto* ms = Query<IMediaSeeking>(mc, IID_IMediaSeeking);
    mc->Release();
    if (!ms) return FALSE;
    LONGLONG position = static_cast<LONGLONG>(static_cast<int64_t>(seconds)) * 10000000LL;
    const HRESULT hr = ms->SetPositions(&position,
                                        AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame |
                                            AM_SEEKING_ReturnTime,
                                        nullptr, AM_SEEKING_NoPositioning);
    ms->Release();
    if (FAILED(hr)) return FALSE;
    if (m_pCaptionParser) {
        auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser);
        if (!parser) return FALSE;
        parser->SetPosition(position);
        parser->Release();
    }
    return TRUE;
}

BOOL CFilterControl::SetCaptionPosition(LONGLONG mediaTime) {
    return ResultWhenFree<BOOL>(TRUE, [=, this] { return ApplyCaptionPosition(mediaTime); });
}

BOOL CFilterControl::ApplyCaptionPosition(LONGLONG mediaTime) {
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
    const HRESULT hr = m_pME->GetEvent(&c, param1, param2, 0);
    *code = c;
    return hr;
}

HRESULT CFilterControl::FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> events(m_eventsLock);
    if (!m_pME) return E_FAIL;
    return m_pME->FreeEventParams(code, param1, param2);
}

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
                            reinterpret_cast<void**>(&m_pClockRenderer), u"CLSID_AudioRender fail") &&
            AddFilter(&hr, m_pClockRenderer, u"CLSID_AudioRender"))
            setClock(m_pClockRenderer);
    }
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
    if (info.video == 0) {
        NKDbgPrintfW(u"[TCMovieManager]Not supported by CDK Video\n");
        if (auto* s = static_cast<ITCVideoStreamInfoAlt*>(FindFilterInterface(IID_ITCVideoStreamInfoAlt))) {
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
    const BOOL found = f != nullptr;
    SafeRelease(f);
    return found;
}

BOOL CFilterControl::HasNullVideoDecoder() { return HasFilterNamed(kNullVideoDecoderName); }
BOOL CFilterControl::HasAudioRenderer() { return HasFilterNamed(kAudioRendererName); }

DWORD CFilterControl::VideoDimension(bool width) {
    Lock lock(*this);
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

DWORD CFilterControl::GetVideoWidth() { return VideoDimension(true); }
DWORD CFilterControl::GetVideoHeight() { return VideoDimension(false); }

void CFilterControl::GetRenderError(HRESULT* out) {
    Lock lock(*this);
    *out = m_hrRenderFile;
}

DWORD CFilterControl::CurrentAudioStream() {
    Lock lock(*this);
    return m_CurAudioStream;
}

BOOL CFilterControl::HasExtCaption() {
    Lock lock(*this);
    return m_bExtCaption;
}

BOOL CFilterControl::HasInnerSub() {
    Lock lock(*this);
    return m_bInnerSub;
}

void CFilterControl::CurrentFrameResize(int left, int top, int right, int bottom) {
    WhenFree([=, this] { ApplyCurrentFrameResize(left, top, right, bottom); });
}

void CFilterControl::ApplyCurrentFrameResize(int left, int top, int right, int bottom) {
    if (!mpGraph) return;
    mpVideoRenderer = FindByName(mpGraph, kVideoRendererName);
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[%s]Fail to find Video Render\n", u"CFilterControl::CurrentFrameResize");
        return;
    }
    if (auto* fr = Query<ITCFrameResize>(mpVideoRenderer, IID_ITCFrameResize)) {
        fr->ResizeFrame(MakeMode(1, left, top, right, bottom));
        fr->Release();
    }
    SafeRelease(mpVideoRenderer);
}

void CFilterControl::SetRendererChromakeyValue(DWORD value, DWORD green) {
    WhenFree([=, this] { ApplyRendererChromakeyValue(value, green); });
}

void CFilterControl::ApplyRendererChromakeyValue(DWORD value, DWORD green) {
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[%s]Fail to find Video Render\n", u"CFilterControl::SetRendererChromakeyValue");
        return;
    }
    if (auto* key = Query<ITCChromaKey>(mpVideoRenderer, IID_ITCChromaKey)) {
        key->SetKeyColor(value, green, value);
        key->Release();
    }
    SafeRelease(mpVideoRenderer);
}

BOOL CFilterControl::EnableRendererChromakey(BOOL enable) {
    return ResultWhenFree<BOOL>(TRUE, [=, this] { return ApplyRendererChromakey(enable); });
}

BOOL CFilterControl::ApplyRendererChromakey(BOOL enable) {
    if (!mpGraph) return FALSE;
    mpVideoRenderer = FindRenderer();
    auto* key = Query<ITCChromaKey>(mpVideoRenderer, IID_ITCChromaKey);
    SafeRelease(mpVideoRenderer);
    if (!key) return FALSE;
    const BOOL ok = SUCCEEDED(key->EnableKey(enable));
    key->Release();
    return ok;
}

int CFilterControl::SetAlphaBlend(BOOL enable) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyAlphaBlend(enable); });
}

int CFilterControl::ApplyAlphaBlend(BOOL enable) {
    if (!mpGraph) return 0;
    NKDbgPrintfW(u"[CFilterControl::SetAlphaBlend]mpGraph->FindFilterByName\n");
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[TCMovieManager]Fail to find Video Render for SetModeFlag\n");
        return 0;
    }
    if (auto* mode = Query<ITCVideoRendererMode>(mpVideoRenderer, IID_ITCVideoRendererMode)) {
        T_RENDERER_MODE m{};
        if (SUCCEEDED(mode->GetMode(&m))) {
            m.flags = enable ? 3 : 1;
            mode->SetMode(m);
        }
        mode->Release();
    }
    SafeRelease(mpVideoRenderer);
    return 0;
}

int CFilterControl::SetCaptionCodePage(DWORD codePage) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionCodePage(codePage); });
}

int CFilterControl::ApplyCaptionCodePage(DWORD codePage) {
    if (auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser)) {
        parser->SetCodePage(codePage);
        parser->Release();
    }
    return 0;
}

template <class F>
void CFilterControl::ForEachCaptionRenderer(F f) {
    ForEachFilter(mpGraph, [&](IBaseFilter* filter) {
        if (auto* r = Query<ITCCaptionRenderer>(filter, IID_ITCCaptionRenderer)) {
            f(r);
            r->Release();
        }
        return false;
    });
}

int CFilterControl::SetCaptionWindow(HWND owner) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionWindow(owner); });
}

int CFilterControl::ApplyCaptionWindow(HWND owner) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) { r->SetOwnerWindow(owner); });
    return 0;
}

int CFilterControl::SetCaptionKeyColor(COLORREF key) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionKeyColor(key); });
}

int CFilterControl::ApplyCaptionKeyColor(COLORREF key) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) { r->SetKeyColor(key); });
    return 0;
}

int CFilterControl::SetCaptionLayout(BOOL, int x, int y, int width, int height, int fontHeight,
                                     COLORREF) {
    WhenFree([=, this] { ApplyCaptionLayout(x, y, width, height, fontHeight); });
    return 0;
}

void CFilterControl::ApplyCaptionLayout(int x, int y, int width, int height, int fontHeight) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) {
        LOGFONTW font{};
        font.lfHeight = fontHeight;
        font.lfWeight = 400;
        font.lfCharSet = 1;
        font.lfQuality = 3;
        const std::u16string_view face = u"굴림";
        std::copy(face.begin(), face.end(), font.lfFaceName);
        r->SetFont(&font);
        RECT rc{x, y, x + width, y + height};
        r->SetRect(&rc);
        r->SetOption(15);
    });
}

void CFilterControl::SetOutputSelection(int selection) {
    WhenFree([=, this] { ApplyOutputSelection(selection); });
}

void CFilterControl::ApplyOutputSelection(int selection) {
    auto* control = static_cast<IChanselectControl*>(FindFilterInterface(IID_IChanselectControl));
    if (!control) {
        NKDbgPrintfW(u"[CFilterControl::SetOutputSelection] no output selection filter\n");
        return;
    }
    control->SetSelection(selection);
    control->Release();
    NKDbgPrintfW(u"[CFilterControl::SetOutputSelection] selection %d\n", selection);
}
