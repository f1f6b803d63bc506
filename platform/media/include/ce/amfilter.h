#pragma once
// The filter base classes: a filter with pins, the pins' connection protocol, input and
// output pins that move samples through IMemInputPin, and the memory allocator and its
// samples.
//
// Connection: an output pin's Connect agrees a type (the caller's when complete, else the
// receiving pin's types and then its own, each checked with CheckMediaType), calls the
// input's ReceiveConnection and then CompleteConnect, where an output pin picks the
// allocator (the input's, else its own CMemAllocator) and sizes it in DecideBufferSize.
// Pins are not counted on their own: their references are the filter's.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ce/combase.h"
#include "ce/mtype.h"
#include "ce/strmif.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // pLock guards the filter's state; the subclass owns it.
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    // IBaseFilter, IMediaFilter, IPersist, and IUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT GetClassID(CLSID* pClsID) override;

    // Stop deactivates the connected pins (Inactive), Pause from stopped activates them
    // (Active), Run pauses first when stopped and keeps tStart for StreamTime.
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    HRESULT SetSyncSource(IReferenceClock* pClock) override;
    HRESULT GetSyncSource(IReferenceClock** pClock) override;

    HRESULT EnumPins(IEnumPins** ppEnum) override;
    HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;

    virtual int GetPinCount() = 0;
    // Pin n (0-based) without a reference added, null past the end.
    virtual CBasePin* GetPin(int n) = 0;
    // The record self-registration writes; null for filters that are not registered.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    // Posts an event to the graph's queue; E_NOTIMPL outside a graph that takes events.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    // The graph the filter was added to (no reference), or null.
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    // The filter's name in its graph.
    const std::u16string& FilterName() const { return m_FilterName; }

    BOOL IsActive() const { return m_State != State_Stopped; }
    BOOL IsStopped() const { return m_State == State_Stopped; }
    FILTER_STATE State() const { return m_State; }
    // Now on the filter's clock minus the run's start; VFW_E_NO_CLOCK without one.
    HRESULT StreamTime(REFERENCE_TIME& rtStream);

protected:
    // Read by streaming threads while the graph's thread changes it.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;  // with a reference
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    std::u16string m_FilterName;
    IFilterGraph* m_pGraph = nullptr;    // no reference: the graph holds the filter
    IMediaEventSink* m_pSink = nullptr;  // the graph's, no reference
};

class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
             LPCWSTR pName, PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The filter's reference count.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pPin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
    HRESULT QueryId(LPWSTR* Id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override = 0;
    HRESULT EndFlush() override = 0;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // What a subclass decides.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Keeps the connection's type.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Refuses a peer of the same direction (VFW_E_INVALID_DIRECTION).
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // Preferred types from 0 up: S_OK, VFW_S_NO_MORE_ITEMS past the last, E_INVALIDARG
    // below 0. The base offers none.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Called by the filter as it leaves and enters the stopped state.
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    BOOL IsConnected() const { return m_Connected != nullptr; }
    // The connected pin, no reference added.
    IPin* GetConnected() const { return m_Connected; }
    CMediaType& CurrentMediaType() { return m_mt; }
    BOOL IsStopped() const { return m_pFilter->State() == State_Stopped; }
    const std::u16string& Name() const { return m_pName; }
    CBaseFilter* Filter() const { return m_pFilter; }
    PIN_DIRECTION Direction() const { return m_dir; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    double CurrentRate() const { return m_dRate; }

protected:
    // Connects with pmt when it is complete, else tries the peer's and then our own types
    // that match it.
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT DisconnectInternal();

    std::u16string m_pName;
    IPin* m_Connected = nullptr;  // with a reference
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    CBaseFilter* m_pFilter;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
    double m_dRate = 1.0;
    std::atomic<BOOL> m_bRunTimeError{FALSE};  // read by the streaming thread
    BOOL m_bTryMyTypesFirst = FALSE;

    friend class CBaseFilter;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName);
    ~CBaseOutputPin() override;

    // Also needs the peer's IMemInputPin.
    HRESULT CheckConnect(IPin* pPin) override;
    // Picks the allocator.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Releases the allocator (decommitted) and the peer's IMemInputPin.
    HRESULT BreakConnect() override;
    // Commit and decommit the allocator.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Output pins take no stream calls from upstream: E_UNEXPECTED.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // The input's allocator when it offers one and takes the size, else our own.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Sets the allocator's properties; pprop holds the input's requirements (cbAlign >= 1).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Hands the sample to the connected input: its Receive's result, VFW_E_NOT_CONNECTED.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // The allocator in use (no reference added), null while not connected.
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    IMemInputPin* m_pInputPin = nullptr;    // with a reference
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    // Adds IMemInputPin.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Our CMemAllocator, made at the first call.
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // E_NOTIMPL: no requirements.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Checks the state (CheckStreaming) and a new type the sample carries: VFW_E_INVALIDMEDIATYPE
    // when CheckMediaType refuses it, else it becomes the connection's type. Subclasses call
    // it first, then process the sample.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                            LONG* nSamplesProcessed) override;
    HRESULT ReceiveCanBlock() override;

    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK while paused or running and not flushing: S_FALSE flushing, VFW_E_WRONG_STATE
    // stopped, VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr;  // with a reference
    BOOL m_bReadOnly = FALSE;
    std::atomic<BOOL> m_bFlushing{FALSE};  // read by the streaming thread
};

class CBaseAllocator;

// A sample over a buffer that its allocator owns. The last Release hands it back to the
// allocator (its new type and flags cleared) instead of deleting it.
class CMediaSample : public IMediaSample {
public:
    CMediaSample(LPCWSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer = nullptr,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // Points the sample at cBytes of memory it does not own; the actual length becomes 0.
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL bIsPreroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG lLen) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // Clears times, flags and the new type, as the allocator does before handing it out.
    void ResetProperties();

protected:
    enum : DWORD {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_StopValid = 0x100,
    };

    DWORD m_dwFlags = 0;
    BYTE* m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual = 0;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    CBaseAllocator* m_pAllocator;
    std::atomic<LONG> m_cRef{0};

    friend class CBaseAllocator;
};

// Free-list bookkeeping of an allocator; a subclass makes the samples (Alloc) and frees
// them (Free). Each sample handed out holds a reference to the allocator.
class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // VFW_E_ALREADY_COMMITTED when committed, VFW_E_BUFFERS_OUTSTANDING while samples are
    // out, VFW_E_BADALIGN for an alignment that is not a power of two.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // VFW_E_SIZENOTSET before SetProperties.
    HRESULT Commit() override;
    // Wakes waiters; samples still out are freed as they come back.
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Makes m_lCount samples of the properties into m_lFree.
    virtual HRESULT Alloc() = 0;
    // Frees what Alloc made; every sample is back in m_lFree.
    virtual void Free() = 0;

    std::mutex m_lock;
    std::condition_variable m_freed;
    std::vector<CMediaSample*> m_lFree;
    LONG m_lAllocated = 0;  // samples that exist
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;  // properties changed since the last Alloc
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;

private:
    void FreeIfIdle();  // with m_lock held
};

// Samples over one block of memory, aligned as asked.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    BYTE* m_pBuffer = nullptr;
};

// A new CMemAllocator with one reference, as IMemAllocator.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);
