#pragma once
// The filter graph manager's own interfaces: building (intelligent connect), control,
// events, seeking and position, and the audio and video queries the player makes. The
// graph manager is CLSID_FilterGraph (ce/uuids.h), served in process.
#include "ce/evcode.h"
#include "ce/strmif.h"

using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using OAFilterState = LONG;
using REFTIME = double;  // seconds

struct IFileSourceFilter : IUnknown {
    // pmt may be null: the filter finds the type itself.
    virtual HRESULT Load(LPCWSTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // *ppszFileName is CoTaskMemAlloc'd; pmt (may be null) gets a copy of the type.
    virtual HRESULT GetCurFile(LPWSTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;

protected:
    ~IFileSourceFilter() = default;
};

struct IGraphBuilder : IFilterGraph {
    // Joins the two pins, through filters of the graph or registered ones when they do not
    // take each other's types.
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    // Renders an output pin: filters of the graph first, then registered filters by merit,
    // down to renderers.
    virtual HRESULT Render(IPin* ppinOut) = 0;
    // Builds the whole graph for a file and returns once it is ready to play (paused).
    virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                    IBaseFilter** ppFilter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    // S_FALSE when the graph is still getting ready (prerolling) at return.
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT RenderFile(LPCWSTR strFilename) = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
    // A manual-reset event (HANDLE) set while events wait in the queue.
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    // E_ABORT when no event came within msTimeout.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2,
                             LONG msTimeout) = 0;
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : IMediaEvent {
    // Posts lMsg (wParam lInstanceData... as given) to hwnd whenever events wait; a null
    // window detaches.
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;

protected:
    ~IMediaEventEx() = default;
};

// IMediaSeeking capabilities.
#define AM_SEEKING_CanSeekAbsolute 0x1u
#define AM_SEEKING_CanSeekForwards 0x2u
#define AM_SEEKING_CanSeekBackwards 0x4u
#define AM_SEEKING_CanGetCurrentPos 0x8u
#define AM_SEEKING_CanGetStopPos 0x10u
#define AM_SEEKING_CanGetDuration 0x20u

// IMediaSeeking::SetPositions flags.
#define AM_SEEKING_NoPositioning 0x0u
#define AM_SEEKING_AbsolutePositioning 0x1u
#define AM_SEEKING_RelativePositioning 0x2u
#define AM_SEEKING_IncrementalPositioning 0x3u
#define AM_SEEKING_PositioningBitsMask 0x3u
#define AM_SEEKING_SeekToKeyFrame 0x4u
#define AM_SEEKING_ReturnTime 0x8u

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    // E_FAIL while the length is not known yet (an MP3 without a header that says it).
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    // With AM_SEEKING_ReturnTime, *pCurrent/*pStop receive the times the seek reached
    // (a key frame's, with AM_SEEKING_SeekToKeyFrame).
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                 DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* plength) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_PrerollTime(REFTIME llTime) = 0;
    virtual HRESULT put_Rate(double dRate) = 0;
    virtual HRESULT get_Rate(double* pdRate) = 0;
    virtual HRESULT CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT CanSeekBackward(LONG* pCanSeekBackward) = 0;

protected:
    ~IMediaPosition() = default;
};

struct IBasicAudio : IUnknown {
    // Hundredths of a decibel: 0 full, -10000 silence.
    virtual HRESULT put_Volume(LONG lVolume) = 0;
    virtual HRESULT get_Volume(LONG* plVolume) = 0;
    virtual HRESULT put_Balance(LONG lBalance) = 0;
    virtual HRESULT get_Balance(LONG* plBalance) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IBasicVideo : IUnknown {
    virtual HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
    virtual HRESULT get_VideoWidth(LONG* pVideoWidth) = 0;
    virtual HRESULT get_VideoHeight(LONG* pVideoHeight) = 0;

protected:
    ~IBasicVideo() = default;
};

// {56A868A6-0AD4-11CE-B03A-0020AF0BA770} and the graph interfaces of the same family.
inline constexpr IID IID_IFileSourceFilter{
    0x56A868A6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder{
    0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl{
    0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaPosition{
    0x56A868B2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicAudio{
    0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBasicVideo{
    0x56A868B5, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent{
    0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx{
    0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking{
    0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME{
    0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

HU_COM_INTERFACE(IFileSourceFilter, IUnknown, IID_IFileSourceFilter);
HU_COM_INTERFACE(IGraphBuilder, IFilterGraph, IID_IGraphBuilder);
HU_COM_INTERFACE(IMediaControl, IUnknown, IID_IMediaControl);
HU_COM_INTERFACE(IMediaEvent, IUnknown, IID_IMediaEvent);
HU_COM_INTERFACE(IMediaEventEx, IMediaEvent, IID_IMediaEventEx);
HU_COM_INTERFACE(IMediaSeeking, IUnknown, IID_IMediaSeeking);
HU_COM_INTERFACE(IMediaPosition, IUnknown, IID_IMediaPosition);
HU_COM_INTERFACE(IBasicAudio, IUnknown, IID_IBasicAudio);
HU_COM_INTERFACE(IBasicVideo, IUnknown, IID_IBasicVideo);
