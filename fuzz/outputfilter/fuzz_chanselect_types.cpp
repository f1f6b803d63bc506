// Media types from outside through Chanselect's type checks: a source offers the type
// (any major type, subtype and format block of any length), Chanselect checks it, offers
// its output type, connects to a renderer and takes the type again on a sample with a new
// selection. Nothing may read past a format block or overflow on the way.
//
// Bytes: [0] major type and subtype choice, [1] selection, [2] format type choice, then the
// format block.
#include <cstddef>
#include <cstdint>

#include "ChanselectFilter.h"
#include "media_test_filters.h"

namespace {

const GUID* pick(uint8_t bits, const GUID* a, const GUID* b) {
    return (bits & 1) ? b : a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const GUID kOther{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    CMediaType mt;
    mt.SetType(pick(data[0], &MEDIATYPE_Audio, &MEDIATYPE_Video));
    mt.SetSubtype(pick(data[0] >> 1, &MEDIASUBTYPE_PCM, &kOther));
    mt.SetFormatType(pick(data[2], &FORMAT_WaveFormatEx, &FORMAT_None));
    if (size > 3) mt.SetFormat(data + 3, static_cast<ULONG>(size - 3));
    mt.SetSampleSize(data[2] >> 1);

    HRESULT hr = S_OK;
    mediatest::Ref<CUnknown> filter_ref(CChanselectFilter::CreateInstance(nullptr, &hr));
    auto* filter = static_cast<CChanselectFilter*>(filter_ref.get());
    mediatest::Ref<mediatest::SourceFilter> source(new mediatest::SourceFilter({mt}, 64, 2));
    mediatest::Ref<mediatest::SinkFilter> sink(new mediatest::SinkFilter);
    auto graph = ce::com::make<mediatest::TestGraph>();
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(filter, u"Chanselect");
    graph->AddFilter(sink.get(), u"Audio Renderer");

    filter->CheckInputType(&mt);
    IPin* in = nullptr;
    IPin* out = nullptr;
    filter->FindPin(u"Input", &in);
    filter->FindPin(u"Output", &out);
    if (SUCCEEDED(graph->ConnectDirect(&source->pin(), in, nullptr))) {
        CMediaType offered;
        filter->GetMediaType(0, &offered);
        filter->GetMediaType(1, &offered);
        if (SUCCEEDED(graph->ConnectDirect(out, &sink->pin(), nullptr)) &&
            SUCCEEDED(graph->run())) {
            IChanselectControl* control = nullptr;
            filter->NonDelegatingQueryInterface(IID_IChanselectControl,
                                                reinterpret_cast<void**>(&control));
            control->SetSelection(static_cast<int8_t>(data[1]));
            control->Release();
            const BYTE pcm[16] = {};
            source->push(pcm, sizeof pcm, 0, &mt);
            source->push(pcm, sizeof pcm, 1);
        }
    }
    in->Release();
    out->Release();
    graph->clear();
    return 0;
}
