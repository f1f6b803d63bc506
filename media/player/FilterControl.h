#pragma once
// CFilterControl: the player's one graph controller (the global cNewFilterCtrl). It builds
// a graph for a file with the graph's automatic building, keeps the interfaces later
// operations need, drives and tears the graph down, and talks to the SoC's renderer,
// caption and stream filters. Every operation takes the controller's lock, so the play
// thread's builds and teardowns and the frame's control calls never overlap; but the UI
// thread never waits for a build or a teardown: its renderer and caption calls are left to
// the lock's holder when the graph is busy, and its event reads have a lock of their own.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "ce/control.h"
#include "ce/soc_filters.h"
#include "ce/types.h"

struct T_VIDEO_OUTPUT {
    DWORD LCDC;
    DWORD Image;
};

// m_GraphStatus values.
enum : DWORD { GRAPH_STATUS_NONE = 0, GRAPH_STATUS_DESTROY = 1, GRAPH_STATUS_CREATE = 2 };

// The caption file kinds in lookup order.
enum : DWORD { CAPTION_SMI = 0, CAPTION_SRT = 1, CAPTION_SUB = 2, CAPTION_SSA = 3 };

// Makes the filter graph manager; the seam a test replaces with a scripted graph.
using GraphFactory = HRESULT (*)(IGraphBuilder** ppGraph);

class CFilterControl {
public:
    CFilterControl() = default;
    ~CFilterControl();
    CFilterControl(const CFilterControl&) = delete;
    CFilterControl& operator=(const CFilterControl&) = delete;

    static void SetGraphFactory(GraphFactory factory);

    // Building.
    BOOL CreateGraph();
    // The video build: 1 placed, 0 no mode interface, -1 nothing usable, -2 no video renderer,
    // -3 the current audio stream is not connected.
    int CreateFilterForPlaying(LPCWSTR file, int left, int top, int right, int bottom, HWND notify);
    // The music build: the graph, the file rendered, events to `notify`.
    BOOL CreateFilterForPlaying(LPCWSTR file, HWND notify);
    HRESULT SetOutputPath(int output, DWORD lcdc, DWORD image);
    int SetVideoRect(int left, int top, int right, int bottom);

    // Running state and teardown.
    HRESULT RunGraph();
    BOOL PauseGraph();
    BOOL StopGraph();
    DWORD GetCurrentGraphStatus();
    void DeleteFilters();
    void DestroyFilterGraph();
    BOOL HasGraph();

    // Time and seeking; the getters return 0 (and leave *seconds) when the read fails.
    BOOL GetPlayDuration(double* seconds);
    BOOL GetCurrentPlayTime(double* seconds);
    BOOL SetPlayPosition(double seconds);
    BOOL SetCaptionPosition(LONGLONG mediaTime);

    // Events.
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2);
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2);

    HRESULT SelectAudioClock();

    // What the graph found.
    DWORD IsSeekable();
    T_VIDEO_STREAM_INFO GetVideoStreamInfo();
    DWORD GetVideoStreamExtra();
    T_AUDIO_STREAM_INFO GetAudioStreamInfo();
    BOOL HasNullVideoDecoder();
    BOOL HasAudioRenderer();
    DWORD GetVideoWidth();
    DWORD GetVideoHeight();
    void GetRenderError(HRESULT* out);
    DWORD CurrentAudioStream();

    // The video renderer and the captions.
    void CurrentFrameResize(int left, int top, int right, int bottom);
    void SetRendererChromakeyValue(DWORD value, DWORD green);
    BOOL EnableRendererChromakey(BOOL enable);
    int SetAlphaBlend(BOOL enable);
    int SetCaptionCodePage(DWORD codePage);
    int SetCaptionWindow(HWND owner);
    int SetCaptionKeyColor(COLORREF key);
    int SetCaptionLayout(BOOL on, int x, int y, int width, int height, int fontHeight,
                         COLORREF color);

    // The speaker pair of the playing graph's output selection filter (IChanselectControl),
    // for a person trying the outputs; the next file's graph starts from the filter's own.
    void SetOutputSelection(int selection);

    // For tests and the log.
    BOOL HasExtCaption();
    BOOL HasInnerSub();

    // The external caption file next to a media path, in smi, srt, sub, ssa order, with the
    // name as stored; FALSE when there is none.
    static BOOL FindCaptionFile(LPCWSTR mediaPath, WCHAR (&captionPath)[260], DWORD* type);

private:
    // The controller's lock. Its outermost holder makes the calls left while the graph was
    // busy when it takes the lock and again before it lets go, in the order they came.
    class Lock {
    public:
        explicit Lock(CFilterControl& c) : c_(c) { c_.Acquire(); }
        ~Lock() { c_.Release(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CFilterControl& c_;
    };
    void Acquire();
    void Release();
    void RunLeftCalls();
    // Makes `call` now when the graph is free, else leaves it to the lock's holder.
    void WhenFree(std::function<void()> call);
    // The result of `call` made when the graph is free; `later` when it is left for later.
    template <class R, class F>
    R ResultWhenFree(R later, F call) {
        auto result = std::make_shared<std::atomic<R>>(later);
        WhenFree([result, call] { result->store(call()); });
        return result->load();
    }
    int ApplyVideoRect(int left, int top, int right, int bottom);
    void ApplyCurrentFrameResize(int left, int top, int right, int bottom);
    void ApplyRendererChromakeyValue(DWORD value, DWORD green);
    BOOL ApplyRendererChromakey(BOOL enable);
    int ApplyAlphaBlend(BOOL enable);
    int ApplyCaptionCodePage(DWORD codePage);
    int ApplyCaptionWindow(HWND owner);
    int ApplyCaptionKeyColor(COLORREF key);
    BOOL ApplyCaptionPosition(LONGLONG mediaTime);
    void ApplyCaptionLayout(int x, int y, int width, int height, int fontHeight);
    void ApplyOutputSelection(int selection);
    BOOL CreateComObject(HRESULT* hr, REFCLSID clsid, REFIID iid, void** out, LPCWSTR failureText);
    BOOL AddFilter(HRESULT* hr, IBaseFilter* filter, LPCWSTR name);
    IBaseFilter* FindRenderer();  // "TCC Video Renderer", else "TCVideoRenderer"; referenced
    // The first filter of the graph answering iid, referenced; null when none.
    IUnknown* FindFilterInterface(REFIID iid);
    void AddExternalCaption(LPCWSTR file, HRESULT* hr);
    void ReadAudioStreams(HRESULT* current);
    void RegisterEvents(HWND notify);
    void ReleaseCaptionChain();
    BOOL ReadPosition(bool duration, double* seconds);
    DWORD VideoDimension(bool width);
    BOOL HasFilterNamed(LPCWSTR name);
    template <class F>
    void ForEachCaptionRenderer(F f);

    std::recursive_mutex m_lock;
    int m_lockDepth = 0;  // the holder's nesting, changed under m_lock
    std::mutex m_leftLock;
    std::deque<std::function<void()>> m_leftCalls;
    std::mutex m_eventsLock;  // m_pME, read by the UI thread while a build may run
    IMediaControl* m_pMC = nullptr;
    IMediaSeeking* m_pMS = nullptr;
    IMediaEventEx* m_pME = nullptr;
    T_RENDERER_MODE m_RendererMode{};
    IBaseFilter* m_pDemux = nullptr;
    DWORD m_InnerSubNum = 0;
    DWORD m_InnerSubStreamId = 0;
    BOOL m_bInnerSub = FALSE;
    BOOL m_bExtCaption = FALSE;
    BOOL m_bGraphRun = FALSE;
    IGraphBuilder* mpGraph = nullptr;
    IBaseFilter* mpVideoRenderer = nullptr;
    IBaseFilter* m_pCaptionSource = nullptr;
    IBaseFilter* m_pCaptionParser = nullptr;
    IBaseFilter* m_pCaptionRenderer = nullptr;
    IBaseFilter* m_pClockRenderer = nullptr;
    HRESULT m_hrRenderFile = S_OK;
    IBaseFilter* m_pAudioInfoFilter = nullptr;
    DWORD m_TotalAudioStreamNum = 0;
    DWORD m_CurAudioStream = 0;
    IBaseFilter* m_pVideoDuplicator = nullptr;
    T_VIDEO_OUTPUT m_Output[2]{};
    DWORD m_GraphStatus = GRAPH_STATUS_NONE;
};

extern CFilterControl cNewFilterCtrl;
