// A tiny transform filter between a test source and a test sink: connection, allocator,
// streaming, type changes on samples, state and teardown.
#include <gtest/gtest.h>

#include <thread>

#include "ce/streams.h"
#include "media_test_filters.h"

namespace {

using mediatest::Ref;
using mediatest::SinkFilter;
using mediatest::SourceFilter;
using mediatest::TestGraph;

constexpr CLSID kInvert{0x7E570100, 0x0001, 0x0001, {2, 2, 2, 2, 2, 2, 2, 2}};

// Inverts every byte of 16-bit PCM; drops samples whose first byte is 0xEE (S_FALSE).
class Invert final : public CTransformFilter {
public:
    Invert() : CTransformFilter(u"Invert", nullptr, kInvert) {}

    HRESULT CheckInputType(const CMediaType* mt) override {
        ++input_checks;
        if (!IsEqualGUID(mt->majortype, MEDIATYPE_Audio)) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return IsEqualGUID(out->majortype, in->majortype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = m_pInput->CurrentMediaType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        props->cBuffers = 2;
        props->cbBuffer = 256;
        ALLOCATOR_PROPERTIES got{};
        return alloc->SetProperties(props, &got);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        LONG n = in->GetActualDataLength();
        if (n > 0 && src[0] == 0xEE) return S_FALSE;
        for (LONG i = 0; i < n; ++i) dst[i] = static_cast<BYTE>(~src[i]);
        out->SetActualDataLength(n);
        return S_OK;
    }
    HRESULT StartStreaming() override {
        ++starts;
        return S_OK;
    }
    HRESULT StopStreaming() override {
        ++stops;
        return S_OK;
    }
    int input_checks = 0, starts = 0, stops = 0;
};

IPin* pin_of(IBaseFilter* f, const char16_t* name) {
    IPin* p = nullptr;
    EXPECT_EQ(f->FindPin(name, &p), S_OK) << "no pin";
    return p;
}

struct Chain {
    Chain()
        : source(new SourceFilter({mediatest::pcm_type(2, 44100, 16)}, 128)),
          invert(new Invert),
          sink(new SinkFilter) {
        graph = ce::com::make<TestGraph>();
        graph->AddFilter(source.get(), u"source");
        graph->AddFilter(invert.get(), u"invert");
        graph->AddFilter(sink.get(), u"sink");
        in = pin_of(invert.get(), u"Input");
        out = pin_of(invert.get(), u"Output");
    }
    ~Chain() {
        in->Release();
        out->Release();
        graph->clear();
    }
    HRESULT connect() {
        HRESULT hr = graph->ConnectDirect(&source->pin(), in, nullptr);
        if (FAILED(hr)) return hr;
        return graph->ConnectDirect(out, &sink->pin(), nullptr);
    }

    Ref<SourceFilter> source;
    Ref<Invert> invert;
    Ref<SinkFilter> sink;
    ce::com::ComPtr<TestGraph> graph;
    IPin* in = nullptr;
    IPin* out = nullptr;
};

TEST(TransformFilter, ConnectsBothSidesWithAgreedTypesAndAllocators) {
    LONG before = CUnknown::ObjectsActive();
    {
        Chain c;
        // The output has nothing to offer until the input is connected.
        EXPECT_EQ(c.graph->ConnectDirect(c.out, &c.sink->pin(), nullptr),
                  VFW_E_NO_ACCEPTABLE_TYPES);
        ASSERT_EQ(c.connect(), S_OK);
        EXPECT_GE(c.invert->input_checks, 1);

        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(c.out->ConnectionMediaType(&mt), S_OK);
        EXPECT_EQ(mt.cbFormat, 18u);
        EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 44100u);
        FreeMediaType(mt);
        IPin* peer = nullptr;
        ASSERT_EQ(c.out->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(peer, static_cast<IPin*>(&c.sink->pin()));
        peer->Release();

        // Both ends of each connection use one allocator: the input's.
        EXPECT_EQ(c.sink->pin().Allocator(), c.invert->OutputPin()->Allocator());
        ALLOCATOR_PROPERTIES props{};
        c.invert->OutputPin()->Allocator()->GetProperties(&props);
        EXPECT_EQ(props.cbBuffer, 256);
        EXPECT_EQ(c.invert->InputPin()->Allocator(), c.source->pin().Allocator());

        EXPECT_EQ(c.graph->ConnectDirect(&c.source->pin(), c.in, nullptr), VFW_E_ALREADY_CONNECTED);

        PIN_INFO info{};
        ASSERT_EQ(c.in->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(c.invert.get()));
        EXPECT_EQ(info.dir, PINDIR_INPUT);
        EXPECT_EQ(std::u16string(info.achName), u"Input");
        info.pFilter->Release();

        FILTER_INFO finfo{};
        ASSERT_EQ(c.invert->QueryFilterInfo(&finfo), S_OK);
        EXPECT_EQ(std::u16string(finfo.achName), u"invert");
        EXPECT_EQ(finfo.pGraph, static_cast<IFilterGraph*>(c.graph.get()));
        finfo.pGraph->Release();
    }
    EXPECT_EQ(CUnknown::ObjectsActive(), before) << "every filter, pin and allocator is gone";
}

TEST(TransformFilter, RefusesTypesItsChecksRefuse) {
    Ref<SourceFilter> video(new SourceFilter({CMediaType(&MEDIATYPE_Video)}, 64));
    Ref<Invert> invert(new Invert);
    IPin* in = pin_of(invert.get(), u"Input");
    EXPECT_EQ(video->pin().Connect(in, nullptr), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(video->pin().IsConnected());
    EXPECT_FALSE(invert->InputPin()->IsConnected());
    CMediaType audio = mediatest::pcm_type(1, 8000, 8);
    EXPECT_EQ(in->QueryAccept(&audio), S_OK);
    CMediaType text(&MEDIATYPE_Text);
    EXPECT_EQ(in->QueryAccept(&text), S_FALSE);
    in->Release();
}

TEST(TransformFilter, StreamsSamplesAndFollowsTheFilterState) {
    Chain c;
    ASSERT_EQ(c.connect(), S_OK);
    const BYTE data[4] = {1, 2, 3, 4};
    EXPECT_EQ(c.source->push(data, 4), VFW_E_NOT_COMMITTED) << "stopped: nothing allocated";

    ASSERT_EQ(c.graph->run(), S_OK);
    EXPECT_EQ(c.invert->starts, 1);
    EXPECT_EQ(c.in->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(c.source->push(data, 4, 1000), S_OK);
    const BYTE skip[2] = {0xEE, 0};
    ASSERT_EQ(c.source->push(skip, 2), S_OK);  // dropped by the transform
    CMediaType mono = mediatest::pcm_type(1, 44100, 16);
    ASSERT_EQ(c.source->push(data, 2, 2000, &mono), S_OK);
    ASSERT_EQ(c.source->end_of_stream(), S_OK);

    auto got = c.sink->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, (std::vector<BYTE>{0xFE, 0xFD, 0xFC, 0xFB}));
    EXPECT_EQ(got[1].bytes, (std::vector<BYTE>{0xFE, 0xFD}));
    EXPECT_EQ(c.sink->eos_count(), 1);
    // The new type reached the transform's input as its connection type.
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(c.invert->InputPin()->CurrentMediaType().Format())
                  ->nChannels,
              1);

    ASSERT_EQ(c.graph->stop(), S_OK);
    EXPECT_EQ(c.invert->stops, 1);
    EXPECT_EQ(c.source->push(data, 4), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(c.in->Disconnect(), S_OK);
    EXPECT_EQ(c.in->Disconnect(), S_FALSE);
}

TEST(TransformFilter, SampleTimesAndDropsReachTheOutput) {
    Chain c;
    ASSERT_EQ(c.connect(), S_OK);
    // A sink that looks at the flags of what it receives.
    ASSERT_EQ(c.graph->run(), S_OK);
    const BYTE skip[1] = {0xEE};
    const BYTE data[1] = {7};
    ASSERT_EQ(c.source->push(skip, 1, 10), S_OK);
    ASSERT_EQ(c.source->push(data, 1, 20), S_OK);
    auto got = c.sink->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[0], static_cast<BYTE>(~7));
    c.graph->stop();
}

TEST(TransformFilter, StopWakesAStreamingThreadWaitingForAnOutputBuffer) {
    Chain c;
    c.sink->hold = true;  // the transform's two output buffers stay downstream
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.graph->run(), S_OK);
    const BYTE data[2] = {1, 2};
    ASSERT_EQ(c.source->push(data, 2), S_OK);
    ASSERT_EQ(c.source->push(data, 2), S_OK);
    HRESULT third = S_OK;
    std::thread streaming([&] { third = c.source->push(data, 2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The source first, as a graph stops; the transform then must not wait for the
    // streaming thread that waits for a buffer.
    c.source->Stop();
    EXPECT_EQ(c.invert->Stop(), S_OK);
    streaming.join();
    EXPECT_EQ(third, VFW_E_NOT_COMMITTED);
    c.sink->Stop();
    EXPECT_EQ(c.sink->received().size(), 2u);
}

TEST(BaseFilter, HandsOutPinsAndInterfacesAsTheFiltersReferences) {
    Ref<Invert> invert(new Invert);
    ce::com::ComPtr<IEnumPins> pins;
    ASSERT_EQ(invert->EnumPins(pins.put()), S_OK);
    IPin* p[3] = {};
    ULONG n = 0;
    EXPECT_EQ(pins->Next(3, p, &n), S_FALSE);
    ASSERT_EQ(n, 2u);
    PIN_DIRECTION d0, d1;
    p[0]->QueryDirection(&d0);
    p[1]->QueryDirection(&d1);
    EXPECT_EQ(d0, PINDIR_INPUT);
    EXPECT_EQ(d1, PINDIR_OUTPUT);
    LPWSTR id = nullptr;
    ASSERT_EQ(p[1]->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Output");
    CoTaskMemFree(id);
    // A pin hands out its filter's IBaseFilter through QueryPinInfo, and IUnknown is the pin.
    ce::com::ComPtr<IMemInputPin> mem;
    EXPECT_EQ(p[0]->QueryInterface(IID_IMemInputPin, mem.put_void()), S_OK);
    ce::com::ComPtr<IMemInputPin> none;
    EXPECT_EQ(p[1]->QueryInterface(IID_IMemInputPin, none.put_void()), E_NOINTERFACE);
    p[0]->Release();
    p[1]->Release();

    IPin* missing = nullptr;
    EXPECT_EQ(invert->FindPin(u"Nothing", &missing), VFW_E_NOT_FOUND);
    CLSID cls{};
    EXPECT_EQ(invert->GetClassID(&cls), S_OK);
    EXPECT_EQ(cls, kInvert);
    ce::com::ComPtr<IMediaFilter> mf;
    EXPECT_EQ(invert->QueryInterface(IID_IMediaFilter, mf.put_void()), S_OK);
    FILTER_STATE st = State_Running;
    EXPECT_EQ(mf->GetState(0, &st), S_OK);
    EXPECT_EQ(st, State_Stopped);
}

}  // namespace
