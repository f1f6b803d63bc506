// Test source, sink and graph.
#include "media_test_filters.h"

#include <algorithm>
#include <cstring>

namespace mediatest {

constexpr CLSID kSourceClass{0x7E570001, 0x0001, 0x0001, {1, 1, 1, 1, 1, 1, 1, 1}};

CMediaType pcm_type(WORD channels, DWORD rate, WORD bits, ULONG format_bytes, WORD tag) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
    BYTE block[64] = {};
    std::memcpy(block, &wfx, sizeof wfx);
    if (format_bytes > sizeof block) format_bytes = sizeof block;
    if (format_bytes) mt.SetFormat(block, format_bytes);
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}

const WAVEFORMATEXTENSIBLE* extensible(const AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE) || !mt.pbFormat) return nullptr;
    auto* w = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat);
    return w->Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? w : nullptr;
}

// --- source -----------------------------------------------------------------------------

SourcePin::SourcePin(SourceFilter* filter, CCritSec* lock)
    : CBaseOutputPin(u"source pin", filter, lock, nullptr, u"Output"), source_(filter) {}

HRESULT SourcePin::CheckMediaType(const CMediaType* pmt) {
    for (const auto& t : source_->types)
        if (t == *pmt) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SourcePin::GetMediaType(int i, CMediaType* pmt) {
    if (i < 0) return E_INVALIDARG;
    if (static_cast<size_t>(i) >= source_->types.size()) return VFW_S_NO_MORE_ITEMS;
    *pmt = source_->types[static_cast<size_t>(i)];
    return S_OK;
}

HRESULT SourcePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    props->cBuffers = std::max(props->cBuffers, source_->buffers);
    props->cbBuffer = std::max(props->cbBuffer, source_->buffer_size);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < source_->buffer_size ? E_FAIL : S_OK;
}

SourceFilter::SourceFilter(std::vector<CMediaType> t, LONG size, LONG count)
    : CBaseFilter(u"test source", nullptr, &lock_, kSourceClass),
      types(std::move(t)),
      buffer_size(size),
      buffers(count),
      pin_(this, &lock_) {}

HRESULT SourceFilter::push(const BYTE* data, LONG size, REFERENCE_TIME start,
                           const CMediaType* new_type) {
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    hr = sample->SetActualDataLength(size);
    if (SUCCEEDED(hr)) {
        std::memcpy(p, data, static_cast<size_t>(size));
        if (start >= 0) {
            REFERENCE_TIME stop = start + 1;
            sample->SetTime(&start, &stop);
        }
        sample->SetSyncPoint(TRUE);
        if (new_type) sample->SetMediaType(const_cast<CMediaType*>(new_type));
        hr = pin_.Deliver(sample);
    }
    sample->Release();
    return hr;
}

// --- sink -------------------------------------------------------------------------------

SinkPin::SinkPin(SinkFilter* filter, CCritSec* lock)
    : CBaseInputPin(u"sink pin", filter, lock, nullptr, u"Input"), sink_(filter) {}

HRESULT SinkPin::CheckMediaType(const CMediaType* pmt) {
    if (sink_->accepts) return sink_->accepts(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return IsEqualGUID(pmt->majortype, MEDIATYPE_Audio) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SinkPin::Receive(IMediaSample* sample) {
    SinkFilter::Received r;
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK && type) {
        r.has_type = true;
        r.type = *type;
        DeleteMediaType(type);
    }
    if (sink_->stop_at > 0 && ++sink_->arrived == sink_->stop_at) sink_->Stop();
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        ++sink_->refused;
        return hr;
    }
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    r.bytes.assign(p, p + sample->GetActualDataLength());
    r.buffer_size = sample->GetSize();
    std::lock_guard lock(sink_->data_lock_);
    sink_->received_.push_back(std::move(r));
    if (sink_->hold) {
        sample->AddRef();
        sink_->held_.push_back(sample);
    }
    return S_OK;
}

HRESULT SinkPin::EndOfStream() {
    ++sink_->eos_;
    return S_OK;
}

HRESULT SinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
    if (sink_->requirements.cBuffers == 0) return E_NOTIMPL;
    *props = sink_->requirements;
    return S_OK;
}

SinkFilter::SinkFilter(const CLSID& clsid)
    : CBaseFilter(u"test sink", nullptr, &lock_, clsid), pin_(this, &lock_) {}

HRESULT SinkFilter::Stop() {
    ++stops;
    std::vector<IMediaSample*> held;
    {
        std::lock_guard lock(data_lock_);
        held.swap(held_);
    }
    for (IMediaSample* s : held) s->Release();
    return CBaseFilter::Stop();
}

HRESULT SinkFilter::Run(REFERENCE_TIME start) {
    ++runs;
    last_run_start = start;
    return CBaseFilter::Run(start);
}

std::vector<SinkFilter::Received> SinkFilter::received() {
    std::lock_guard lock(data_lock_);
    return received_;
}

std::vector<BYTE> SinkFilter::all_bytes() {
    std::lock_guard lock(data_lock_);
    std::vector<BYTE> out;
    for (const auto& r : received_) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
    return out;
}

// --- graph ------------------------------------------------------------------------------

namespace {

class FilterEnum final : public ce::com::Object<IEnumFilters> {
public:
    FilterEnum(std::vector<ce::com::ComPtr<IBaseFilter>> f, size_t at = 0)
        : filters_(std::move(f)), at_(at) {}
    HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && at_ < filters_.size()) {
            out[n] = filters_[at_++].get();
            out[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        at_ = std::min(filters_.size(), at_ + count);
        return S_OK;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** out) override {
        *out = ce::com::make<FilterEnum>(filters_, at_).detach();
        return S_OK;
    }

private:
    std::vector<ce::com::ComPtr<IBaseFilter>> filters_;
    size_t at_;
};

}  // namespace

TestGraph::~TestGraph() {
    clear();
}

HRESULT TestGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    filters_.emplace_back(ce::com::ComPtr<IBaseFilter>(filter), name ? name : u"");
    return filter->JoinFilterGraph(this, name);
}

HRESULT TestGraph::RemoveFilter(IBaseFilter* filter) {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        if (it->first.get() != filter) continue;
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}

HRESULT TestGraph::EnumFilters(IEnumFilters** ppEnum) {
    std::vector<ce::com::ComPtr<IBaseFilter>> list;
    for (auto& f : filters_) list.push_back(f.first);
    *ppEnum = ce::com::make<FilterEnum>(std::move(list)).detach();
    return S_OK;
}

HRESULT TestGraph::FindFilterByName(LPCWSTR name, IBaseFilter** ppFilter) {
    for (auto& f : filters_) {
        if (f.second == name) {
            *ppFilter = f.first.get();
            f.first->AddRef();
            return S_OK;
        }
    }
    *ppFilter = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT TestGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) {
    return out->Connect(in, pmt);
}

HRESULT TestGraph::run() {
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
        HRESULT hr = it->first->Pause();
        if (FAILED(hr)) return hr;
    }
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
        HRESULT hr = it->first->Run(0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT TestGraph::stop() {
    HRESULT result = S_OK;
    for (auto& f : filters_) {
        HRESULT hr = f.first->Stop();
        if (FAILED(hr)) result = hr;
    }
    return result;
}

void TestGraph::clear() {
    stop();
    for (auto& f : filters_) {
        ce::com::ComPtr<IEnumPins> pins;
        if (FAILED(f.first->EnumPins(pins.put()))) continue;
        IPin* pin = nullptr;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            pin->Disconnect();
            pin->Release();
        }
    }
    while (!filters_.empty()) RemoveFilter(filters_.back().first.get());
}

}  // namespace mediatest
