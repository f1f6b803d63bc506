#pragma once
// Filters for the tests of the base classes and of filters written on them: a source that
// pushes samples from the test, a sink that records what reaches it (and how often it was
// stopped and run), and a small graph that holds filters in the order they were added.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ce/com_object.h"
#include "ce/streams.h"

namespace mediatest {

// Holds one reference to a base-class object.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {
        if (p_) p_->NonDelegatingAddRef();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->NonDelegatingRelease();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// 16-bit PCM audio of the given shape; a format block of `format_bytes` (0: none).
CMediaType pcm_type(WORD channels, DWORD rate, WORD bits, ULONG format_bytes = 18,
                    WORD tag = WAVE_FORMAT_PCM);
// The WAVEFORMATEXTENSIBLE of a type, or null when it carries no such block.
const WAVEFORMATEXTENSIBLE* extensible(const AM_MEDIA_TYPE& mt);

class SourceFilter;

class SourcePin final : public CBaseOutputPin {
public:
    SourcePin(SourceFilter* filter, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;

private:
    SourceFilter* source_;
};

class SourceFilter final : public CBaseFilter {
public:
    // Offers `types` in order; asks for buffers of `buffer_size`, `buffers` of them.
    SourceFilter(std::vector<CMediaType> types, LONG buffer_size, LONG buffers = 4);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    // One sample of `data` (times start..start+1 when start >= 0), carrying new_type
    // when given; the result of the downstream Receive.
    HRESULT push(const BYTE* data, LONG size, REFERENCE_TIME start = -1,
                 const CMediaType* new_type = nullptr);
    HRESULT end_of_stream() { return pin_.DeliverEndOfStream(); }
    SourcePin& pin() { return pin_; }

    std::vector<CMediaType> types;
    LONG buffer_size;
    LONG buffers;

private:
    CCritSec lock_;
    SourcePin pin_;
};

class SinkFilter;

class SinkPin final : public CBaseInputPin {
public:
    SinkPin(SinkFilter* filter, CCritSec* lock);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;

private:
    SinkFilter* sink_;
};

// Records samples; counts Stop and Run. Its class id is the caller's (the audio
// renderer's, to stand in for it).
class SinkFilter final : public CBaseFilter {
public:
    explicit SinkFilter(const CLSID& clsid = CLSID_AudioRender);
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    HRESULT Stop() override;
    HRESULT Run(REFERENCE_TIME start) override;
    SinkPin& pin() { return pin_; }

    struct Received {
        std::vector<BYTE> bytes;
        bool has_type = false;
        CMediaType type;
        LONG buffer_size = 0;
    };
    std::vector<Received> received();
    std::vector<BYTE> all_bytes();
    int eos_count() const { return eos_.load(); }

    std::atomic<int> stops{0};
    std::atomic<int> runs{0};
    std::atomic<int> refused{0};  // samples the pin turned away
    // When set, the filter stops itself as this sample (counted from 1) arrives, before the
    // pin looks at it: an input stopped mid-stream, whatever the machine's pace.
    std::atomic<int> stop_at{0};
    std::atomic<int> arrived{0};
    std::atomic<REFERENCE_TIME> last_run_start{-1};
    // Which types the pin takes (any audio by default).
    std::function<bool(const CMediaType&)> accepts;
    // Allocator requirements the pin reports (none when cBuffers is 0).
    ALLOCATOR_PROPERTIES requirements{};
    // Keeps the samples it receives until it stops, as a renderer queues them.
    bool hold = false;

private:
    friend class SinkPin;
    CCritSec lock_;
    SinkPin pin_;
    std::mutex data_lock_;
    std::vector<Received> received_;
    std::vector<IMediaSample*> held_;
    std::atomic<int> eos_{0};
};

// The graph as its filters see it: filters in the order added, no events.
class TestGraph final : public ce::com::Object<IFilterGraph> {
public:
    ~TestGraph() override;
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** ppFilter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override { return pin->Disconnect(); }
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // Stops, disconnects and removes every filter.
    void clear();
    // Pause, then Run on every filter (downstream first), and Stop the same way.
    HRESULT run();
    HRESULT stop();

private:
    std::vector<std::pair<ce::com::ComPtr<IBaseFilter>, std::u16string>> filters_;
};

}  // namespace mediatest
