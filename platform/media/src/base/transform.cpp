// The transform filter and its two pins.
#include <new>

#include "ce/transfrm.h"

// --- CTransformInputPin -----------------------------------------------------------------

CTransformInputPin::CTransformInputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter,
                                       HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The filter can veto the peer before the base class looks at it; any success code it gives is
// dropped in favour of the base result.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

// The filter's result is ignored, so the base class still undoes its side of the connection.
HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// A non-failing refusal such as S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, so callers testing with
// FAILED see it. With the output already connected, the new input type must also transform to the
// type agreed there.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

// m_csReceive is held for the whole sample, transform and delivery included, so Stop cannot call
// StopStreaming halfway through one. Anything but S_OK from the base class, such as S_FALSE during
// a flush, ends the call before the filter sees the sample.
HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(pSample);
}

// Taking the same lock as Receive keeps the end of the stream behind a sample still being
// transformed.
HRESULT CTransformInputPin::EndOfStream() {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_pTransformFilter->EndOfStream();
}

// Takes the filter lock, not m_csReceive: a streaming thread may hold that one while blocked
// downstream, and the flush is what frees it. The base class goes first, so this pin refuses new
// samples before the flush travels on.
HRESULT CTransformInputPin::BeginFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

// The reverse order of BeginFlush: downstream leaves the flush before this pin accepts samples
// again.
HRESULT CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// --- CTransformOutputPin ----------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// The input has to be connected first, because output types are offered and checked against the
// input's type.
HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

// Without an input type there is nothing to offer, so the list ends at once with a success code
// rather than an error.
HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (!m_pTransformFilter->m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmt);
}

// The pin stores the type before the filter hears of it; a failure in the filter is returned, but
// the stored type is not rolled back here.
HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

// --- CTransformFilter -------------------------------------------------------------------

CTransformFilter::CTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

// The filter owns both pins. They may never have been made, and deleting a null pointer does
// nothing.
CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount() {
    return 2;
}

// Makes both pins on first use, under the filter lock. They exist together or not at all: if the
// output cannot be allocated, the input is deleted again and a later call retries. Other methods
// rely on this when they test only m_pInput before using m_pOutput.
CBasePin* CTransformFilter::GetPin(int n) {
    CAutoLock lock(&m_csFilter);
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput =
            new (std::nothrow) CTransformInputPin(u"Transform input pin", this, &hr, u"Input");
        if (!m_pInput) return nullptr;
        m_pOutput =
            new (std::nothrow) CTransformOutputPin(u"Transform output pin", this, &hr, u"Output");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    GetPin(0);  // the pins exist from the first look
    return CBaseFilter::FindPin(Id, ppPin);
}

HRESULT CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause calls StartStreaming only with both pins connected, so here there is no streaming to
    // stop.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Both allocators go before the receive lock is taken: a streaming thread waiting in
    // GetBuffer wakes with VFW_E_NOT_COMMITTED and leaves Receive.
    m_pInput->Inactive();
    m_pOutput->Inactive();
    HRESULT hr;
    {
        // Waits for a Receive in progress to return, so StopStreaming never overlaps a transform.
        // The filter lock is taken before the receive lock, as in Pause; the opposite order could
        // deadlock. If StopStreaming fails, m_State stays as it was.
        CAutoLock receive(&m_csReceive);
        hr = StopStreaming();
        if (SUCCEEDED(hr)) {
            m_State = State_Stopped;
            m_bEOSDelivered = FALSE;
        }
    }
    return hr;
}

HRESULT CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) return S_OK;
    if (!m_pInput || !m_pInput->IsConnected()) {
        // With no input, no end of stream can arrive from upstream, so the output sends one itself
        // to keep downstream from waiting for data. m_bEOSDelivered limits this to once until Stop
        // clears it.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
        return S_OK;
    }
    if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
        return S_OK;
    }
    // Only a start from stopped calls StartStreaming; going from running to paused keeps the
    // streaming state.
    if (m_State == State_Stopped) {
        CAutoLock receive(&m_csReceive);
        hr = StartStreaming();
    }
    // Runs after StartStreaming, so the filter is ready before the base class activates the pins
    // and samples can flow.
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    m_bSampleSkipped = FALSE;
    return hr;
}

// Default for filters that don't supply a transform. An override returns S_OK to have the output
// delivered, S_FALSE to drop it without an error, or a failure, which Receive passes upstream.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
    return E_UNEXPECTED;
}

// Gets an output buffer and copies the input's times and flags to it. On success the caller owns
// one reference and must release it.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample,
                                                 IMediaSample** ppOutSample) {
    IMediaSample* out = nullptr;
    // Can block until the allocator has a free buffer. On failure m_bSampleSkipped is left set, so
    // the gap is still reported with the next buffer obtained.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr,
                                              m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start = 0, stop = 0;
    hr = pSample->GetTime(&start, &stop);
    if (hr == S_OK)
        out->SetTime(&start, &stop);
    else if (hr == VFW_S_NO_STOP_TIME)
        out->SetTime(&start, nullptr);
    out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    // A dropped sample leaves a gap, so the next one out is marked. If Transform returns S_FALSE
    // for sample 4, sample 5 carries the discontinuity, and sample 6 does not unless its own input
    // does.
    out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    m_bSampleSkipped = FALSE;
    *ppOutSample = out;
    return S_OK;
}

// Runs with m_csReceive held by the input pin. The input sample is not released here; only the
// output sample is.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    if (!m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, out);
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out);
    } else if (hr == S_FALSE) {
        // Upstream must see S_OK for a dropped sample, because S_FALSE from Receive would tell it
        // to stop sending.
        m_bSampleSkipped = TRUE;
        hr = S_OK;
    }
    // Drops this method's own reference whether the sample was delivered, skipped or failed; a
    // downstream filter that keeps the sample holds its own.
    out->Release();
    return hr;
}

// Can be passed on at once, since Receive delivers or drops each sample before it returns. A
// filter that holds data back has to send it before this call.
HRESULT CTransformFilter::EndOfStream() {
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
