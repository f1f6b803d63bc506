// Samples and the memory allocator.
#include <cstdlib>
#include <cstring>

#include "ce/amfilter.h"

// --- CMediaSample -----------------------------------------------------------------------

CMediaSample::CMediaSample(LPCWSTR, CBaseAllocator* pAllocator, HRESULT*, BYTE* pBuffer,
                           LONG length)
    : m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {}

CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
    return static_cast<ULONG>(m_cRef.fetch_add(1) + 1);
}

ULONG CMediaSample::Release() {
    LONG left = m_cRef.fetch_sub(1) - 1;
    if (left == 0) {
        if (m_pAllocator)
            m_pAllocator->ReleaseBuffer(this);
        else
            delete this;
    }
    return static_cast<ULONG>(left);
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = 0;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize() {
    return m_cbBuffer;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if (m_dwFlags & Sample_StopValid) {
        *pTimeEnd = m_End;
        return S_OK;
    }
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}

namespace {
HRESULT flag(DWORD flags, DWORD bit) {
    return (flags & bit) ? S_OK : S_FALSE;
}
}  // namespace

HRESULT CMediaSample::IsSyncPoint() {
    return flag(m_dwFlags, Sample_SyncPoint);
}

HRESULT CMediaSample::SetSyncPoint(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() {
    return flag(m_dwFlags, Sample_Preroll);
}

HRESULT CMediaSample::SetPreroll(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() {
    return m_lActual;
}

HRESULT CMediaSample::SetActualDataLength(LONG lLen) {
    if (lLen < 0 || lLen > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lLen;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() {
    return flag(m_dwFlags, Sample_Discontinuity);
}

HRESULT CMediaSample::SetDiscontinuity(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    if (!pTimeEnd) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_lActual = 0;
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}

// --- CBaseAllocator ---------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IMemAllocator))
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                      ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
    LONG align = pRequest->cbAlign;
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = align;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    *pActual = *pRequest;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard lock(m_lock);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard lock(m_lock);
    if (m_bCommitted) return S_OK;
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    m_bDecommitInProgress = FALSE;
    // Samples from before a decommit may still be out; new ones wait for them to return.
    if (m_lAllocated == 0 || (m_bChanged && m_lAllocated == static_cast<LONG>(m_lFree.size()))) {
        if (m_lAllocated != 0) Free();
        HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
        m_bChanged = FALSE;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    std::lock_guard lock(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    m_bDecommitInProgress = TRUE;
    FreeIfIdle();
    m_freed.notify_all();
    return S_OK;
}

void CBaseAllocator::FreeIfIdle() {
    if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
        Free();
        m_bDecommitInProgress = FALSE;
    }
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                  REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_lFree.empty()) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_freed.wait(lock);
        }
        sample = m_lFree.back();
        m_lFree.pop_back();
    }
    sample->ResetProperties();
    if (pStartTime) sample->SetTime(pStartTime, pEndTime);
    sample->m_cRef.store(1);
    AddRef();  // each sample out keeps its allocator
    *ppBuffer = sample;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (!pBuffer) return E_POINTER;
    auto* sample = static_cast<CMediaSample*>(pBuffer);
    sample->ResetProperties();
    {
        std::lock_guard lock(m_lock);
        m_lFree.push_back(sample);
        FreeIfIdle();
        m_freed.notify_one();
    }
    Release();
    return S_OK;
}

// --- CMemAllocator ----------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    std::lock_guard lock(m_lock);
    if (m_lAllocated) Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* a = new (std::nothrow) CMemAllocator(u"CMemAllocator", pUnk, phr);
    if (!a && phr) *phr = E_OUTOFMEMORY;
    return a;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                     ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    ALLOCATOR_PROPERTIES rounded = *pRequest;
    LONG align = rounded.cbAlign;
    if (align > 0 && (align & (align - 1)) == 0) {
        // Each buffer with its prefix starts on the alignment.
        LONG whole = rounded.cbBuffer + rounded.cbPrefix;
        LONG padded = (whole + align - 1) / align * align;
        if (padded < whole) return E_OUTOFMEMORY;
        rounded.cbBuffer = padded - rounded.cbPrefix;
    }
    return CBaseAllocator::SetProperties(&rounded, pActual);
}

HRESULT CMemAllocator::Alloc() {
    size_t stride = static_cast<size_t>(m_lSize) + static_cast<size_t>(m_lPrefix);
    size_t total = stride * static_cast<size_t>(m_lCount);
    size_t align = static_cast<size_t>(m_lAlignment) < alignof(std::max_align_t)
                       ? alignof(std::max_align_t)
                       : static_cast<size_t>(m_lAlignment);
    void* block = std::aligned_alloc(align, (total + align - 1) / align * align);
    if (!block) return E_OUTOFMEMORY;
    m_pBuffer = static_cast<BYTE*>(block);
    m_lFree.reserve(static_cast<size_t>(m_lCount));
    for (LONG i = 0; i < m_lCount; ++i) {
        BYTE* at = m_pBuffer + stride * static_cast<size_t>(i) + static_cast<size_t>(m_lPrefix);
        auto* sample =
            new (std::nothrow) CMediaSample(u"CMemAllocator sample", this, nullptr, at, m_lSize);
        if (!sample) {
            Free();
            return E_OUTOFMEMORY;
        }
        m_lFree.push_back(sample);
        ++m_lAllocated;
    }
    return S_OK;
}

void CMemAllocator::Free() {
    for (CMediaSample* s : m_lFree) delete s;
    m_lFree.clear();
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    HRESULT hr = S_OK;
    CUnknown* a = CMemAllocator::CreateInstance(nullptr, &hr);
    if (!a) return E_OUTOFMEMORY;
    return a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
}
