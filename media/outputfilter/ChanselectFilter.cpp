// The audio output selection filter.
#include "ChanselectFilter.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, u"Output", 1, kPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, u"Input", 1, kPinTypes},
};

// Offsets of the WAVEFORMATEX fields read from a format block.
constexpr ULONG kTagAt = 0, kChannelsAt = 2, kRateAt = 4, kBitsAt = 14;
// A block needs the first 8 bytes for channels and rate, 16 for the bit depth.
constexpr ULONG kRateBytes = 8, kBitsBytes = 16;

template <class T>
T read_at(const BYTE* block, ULONG at) {
    T v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}

bool is_pcm_audio(const AM_MEDIA_TYPE& mt) {
    return IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM);
}

// Sets subtype, format type and the extensible block on mt.
HRESULT set_output_format(CMediaType* mt, const WAVEFORMATEXTENSIBLE& wfx) {
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx)) return E_OUTOFMEMORY;
    return S_OK;
}

// How far a renderer is looked for downstream: the filters between are few.
constexpr int kMaxDownstream = 8;

}  // namespace

const AMOVIESETUP_FILTER g_sudChanselect = {&CLSID_Chanselect, u"Chanselect", 0x00810000, 2, kPins};

CChanselectFilter::CChanselectFilter(LPUNKNOWN pUnk)
    : CTransformFilter(u"Chanselect", pUnk, CLSID_Chanselect) {}

CUnknown* CChanselectFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* filter = new (std::nothrow) CChanselectFilter(pUnk);
    if (!filter && phr) *phr = E_OUTOFMEMORY;
    return filter;
}

HRESULT CChanselectFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IChanselectControl)) return GetInterface(&m_Control, ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

const AMOVIESETUP_FILTER* CChanselectFilter::GetSetupData() {
    return &g_sudChanselect;
}

DWORD CChanselectFilter::ChannelMask(int selection) {
    switch (selection) {
        case 1:
            return SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY;
        case 2:
            return SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
        case 4:
            return 0x40 | 0x80;  // front left and right of centre
        default:
            return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    }
}

WAVEFORMATEXTENSIBLE CChanselectFilter::OutputFormat(WORD channels, DWORD rate, WORD bits,
                                                     DWORD mask) {
    WAVEFORMATEXTENSIBLE w{};
    w.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    // Unsigned arithmetic: outside values wrap as the fields' widths do, never overflow.
    w.Format.nBlockAlign = static_cast<WORD>(static_cast<DWORD>(channels) * bits / 8u);
    w.Format.nAvgBytesPerSec = static_cast<DWORD>(w.Format.nBlockAlign) * rate;
    w.Format.wBitsPerSample = bits;
    w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w.Samples.wValidBitsPerSample = bits;
    w.dwChannelMask = mask;
    w.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return w;
}

HRESULT CChanselectFilter::CheckInputType(const CMediaType* mtIn) {
    if (!is_pcm_audio(*mtIn)) return VFW_E_TYPE_NOT_ACCEPTED;
    // A block too short for channels and rate counts as no format at all.
    if (!mtIn->pbFormat || mtIn->cbFormat < kRateBytes) return S_OK;
    WORD channels = read_at<WORD>(mtIn->pbFormat, kChannelsAt);
    DWORD rate = read_at<DWORD>(mtIn->pbFormat, kRateAt);
    if (channels != m_Channels.load() || rate != m_SampleRate.load()) {
        m_Channels = channels;
        m_SampleRate = rate;
        m_TypeChangePending = 1;
    }
    // An input that already names its speakers is not ours to rename.
    if (read_at<WORD>(mtIn->pbFormat, kTagAt) == WAVE_FORMAT_EXTENSIBLE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CChanselectFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (!IsEqualGUID(mtIn->majortype, MEDIATYPE_Audio) ||
        !IsEqualGUID(mtOut->majortype, MEDIATYPE_Audio))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CChanselectFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    AM_MEDIA_TYPE input{};
    HRESULT hr = m_pInput->ConnectionMediaType(&input);
    if (FAILED(hr)) return hr;
    *pMediaType = input;
    FreeMediaType(input);
    if (!IsEqualGUID(pMediaType->majortype, MEDIATYPE_Audio)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;

    // Without a whole enough block, the remembered shape at 16 bits.
    WORD channels = m_Channels, bits = 16;
    DWORD rate = m_SampleRate;
    if (pMediaType->pbFormat && pMediaType->cbFormat >= kBitsBytes) {
        channels = read_at<WORD>(pMediaType->pbFormat, kChannelsAt);
        rate = read_at<DWORD>(pMediaType->pbFormat, kRateAt);
        bits = read_at<WORD>(pMediaType->pbFormat, kBitsAt);
    }
    // Cleared before the selection is read: a selection made meanwhile stays pending.
    m_TypeChangePending = 0;
    return set_output_format(pMediaType,
                             OutputFormat(channels, rate, bits, ChannelMask(m_Selection)));
}

HRESULT CChanselectFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    AM_MEDIA_TYPE output{};
    HRESULT hr = m_pOutput->ConnectionMediaType(&output);
    if (FAILED(hr)) return hr;
    FreeMediaType(output);

    IMemAllocator* input = nullptr;
    hr = m_pInput->GetAllocator(&input);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES in{};
    hr = input->GetProperties(&in);
    input->Release();
    if (FAILED(hr)) return hr;

    // The output buffers mirror the input's.
    pProp->cBuffers = in.cBuffers > 1 ? in.cBuffers : 1;
    pProp->cbBuffer = in.cbBuffer >= 1
                          ? in.cbBuffer
                          : static_cast<LONG>(m_pInput->CurrentMediaType().lSampleSize);
    ALLOCATOR_PROPERTIES actual{};
    hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer ||
        actual.cbAlign < pProp->cbAlign)
        return E_FAIL;
    return S_OK;
}

WORD CChanselectFilter::InputBits() {
    const CMediaType& in = m_pInput->CurrentMediaType();
    if (!in.pbFormat || in.cbFormat < kBitsBytes) return 16;
    WORD bits = read_at<WORD>(in.pbFormat, kBitsAt);
    return bits ? bits : 16;
}

IMediaFilter* CChanselectFilter::FedRenderer() {
    IPin* pin = m_pOutput->GetConnected();
    if (pin) pin->AddRef();
    for (int hop = 0; pin && hop < kMaxDownstream; ++hop) {
        PIN_INFO info{};
        HRESULT hr = pin->QueryPinInfo(&info);
        pin->Release();
        pin = nullptr;
        if (FAILED(hr) || !info.pFilter) break;
        CLSID clsid{};
        if (SUCCEEDED(info.pFilter->GetClassID(&clsid)) && IsEqualCLSID(clsid, CLSID_AudioRender)) {
            IMediaFilter* renderer = nullptr;
            if (FAILED(info.pFilter->QueryInterface(IID_IMediaFilter,
                                                    reinterpret_cast<void**>(&renderer))))
                renderer = nullptr;
            info.pFilter->Release();
            return renderer;
        }
        // Not a renderer: follow its first connected output on.
        IEnumPins* pins = nullptr;
        if (SUCCEEDED(info.pFilter->EnumPins(&pins))) {
            IPin* candidate = nullptr;
            while (!pin && pins->Next(1, &candidate, nullptr) == S_OK) {
                PIN_DIRECTION dir;
                IPin* next = nullptr;
                if (SUCCEEDED(candidate->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
                    SUCCEEDED(candidate->ConnectedTo(&next)))
                    pin = next;
                candidate->Release();
            }
            pins->Release();
        }
        info.pFilter->Release();
    }
    if (pin) pin->Release();
    return nullptr;
}

void CChanselectFilter::ApplyTypeChange(IMediaSample* pOut) {
    // Taken, not just read: a selection made from here on marks the change again.
    if (m_TypeChangePending.exchange(0) == 0) return;
    IMediaFilter* renderer = FedRenderer();
    if (renderer) renderer->Stop();

    CMediaType type = m_pInput->CurrentMediaType();
    HRESULT hr = set_output_format(
        &type, OutputFormat(m_Channels, m_SampleRate, InputBits(), ChannelMask(m_Selection)));
    if (SUCCEEDED(hr)) hr = pOut->SetMediaType(&type);
    if (FAILED(hr)) {
        std::fputs("[SetMediaType fail]\r\n", stdout);
        std::fflush(stdout);
        m_TypeChangePending = 1;  // the next sample tries again
    }
    // Run again either way: a renderer left stopped stalls sound and clock for good.
    if (renderer) {
        renderer->Run(0);
        renderer->Release();
    }
}

HRESULT CChanselectFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = pIn->GetPointer(&src);
    if (FAILED(hr)) return hr;
    LONG length = pIn->GetActualDataLength();
    hr = pOut->GetPointer(&dst);
    if (FAILED(hr)) return hr;
    // Only into a buffer that holds it all; a short one fails the sample.
    if (length < 0 || pOut->GetSize() < length) return VFW_E_BUFFER_OVERFLOW;
    hr = pOut->SetActualDataLength(length);
    if (FAILED(hr)) return hr;

    AM_MEDIA_TYPE* type = nullptr;
    if (pIn->GetMediaType(&type) == S_OK && type) {
        pOut->SetMediaType(type);
        DeleteMediaType(type);
    }
    ApplyTypeChange(pOut);

    auto flag = [](HRESULT answer, BOOL* out) {
        if (answer != S_OK && answer != S_FALSE) return false;
        *out = answer == S_OK;
        return true;
    };
    BOOL on = FALSE;
    if (!flag(pIn->IsPreroll(), &on)) return E_UNEXPECTED;
    pOut->SetPreroll(on);
    LONGLONG mediaStart = 0, mediaEnd = 0;
    if (pIn->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        pOut->SetMediaTime(&mediaStart, &mediaEnd);
    REFERENCE_TIME start = 0, end = 0;
    hr = pIn->GetTime(&start, &end);
    if (hr == S_OK)
        pOut->SetTime(&start, &end);
    else if (hr == VFW_S_NO_STOP_TIME)
        pOut->SetTime(&start, nullptr);
    if (!flag(pIn->IsSyncPoint(), &on)) return E_UNEXPECTED;
    pOut->SetSyncPoint(on);
    if (!flag(pIn->IsDiscontinuity(), &on)) return E_UNEXPECTED;
    pOut->SetDiscontinuity(on);

    if (length > 0) std::memcpy(dst, src, static_cast<size_t>(length));
    return S_OK;
}

// --- the control interface --------------------------------------------------------------

HRESULT CChanselectFilter::Control::QueryInterface(REFIID riid, void** ppv) {
    return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
}

ULONG CChanselectFilter::Control::AddRef() {
    return m_pFilter->GetOwner()->AddRef();
}

ULONG CChanselectFilter::Control::Release() {
    return m_pFilter->GetOwner()->Release();
}

HRESULT CChanselectFilter::Control::GetSelection(int* selection) {
    if (!selection) return E_POINTER;
    *selection = m_pFilter->m_Selection;
    return S_OK;
}

HRESULT CChanselectFilter::Control::SetSelection(int selection) {
    m_pFilter->m_Selection = selection;
    m_pFilter->m_TypeChangePending = 1;
    return S_OK;
}
