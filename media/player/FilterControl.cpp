// CFilterControl: the controller's lock and the graph's building for a file. Its running
// state and teardown are in FilterControlPlayback.cpp, what the graph found in
// FilterControlQueries.cpp, and the renderer's and captions' calls in
// FilterControlRenderer.cpp.
#include "FilterControl.h"

#include <cstring>
#include <string>

#include "FilterControlGraph.h"
#include "PlayerSettings.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/uuids.h"

using namespace filter_graph;

CFilterControl cNewFilterCtrl;

namespace {

HRESULT CreateFilterGraphManager(IGraphBuilder** ppGraph) {
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(ppGraph));
}

GraphFactory g_graphFactory = &CreateFilterGraphManager;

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
        std::u16string stored(ce::storage::folder_part(candidate));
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
                        reinterpret_cast<void**>(&m_pCaptionParser),
                        u"CLSID_TCCCAPTIONPARSER fail"))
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
        NKDbgPrintfW(u"[%s]InnerSubtitle Whole Num : %d\n",
                     u"CFilterControl::CreateFilterForPlaying", m_InnerSubNum);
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
    if (ok)
        NKDbgPrintfW(u"[CFilterControl::CreateFilterForPlaying]OK time[%d]\n",
                     GetTickCount() - start);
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
