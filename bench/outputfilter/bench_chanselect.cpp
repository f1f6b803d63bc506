// Chanselect's Transform on 4096-byte samples of 44.1 kHz stereo PCM, against a plain
// memcpy of the same bytes: what the filter costs above the copy it has to make.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_main.h"
#include "ChanselectFilter.h"
#include "media_test_filters.h"

namespace {

// Times direct calls of the filter's Transform, one per iteration, in a graph that is connected
// but not started here. A test source and sink give the filter its media types first, then the
// same two samples serve every iteration. The plain copy moves as many bytes and is named as the
// peer in main, so the report can set one time against the other.
constexpr LONG kBytes = 4096;

// A sample over a buffer of its own.
class Sample final : public CMediaSample {
public:
    // The base is constructed before buffer exists, so it starts with null memory and gets the
    // pointer in the body.
    Sample() : CMediaSample(u"bench", nullptr, nullptr), buffer(kBytes, 0x5A) {
        SetPointer(buffer.data(), kBytes);
        // Takes the reference that the benchmark's closing Release gives back.
        AddRef();
    }
    std::vector<BYTE> buffer;
};

void BM_Memcpy(benchmark::State& state) {
    std::vector<BYTE> src(kBytes, 0x5A), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so the copy cannot be dropped as dead
        // work.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_ChanselectTransform(benchmark::State& state) {
    HRESULT hr = S_OK;
    mediatest::Ref<CUnknown> ref(CChanselectFilter::CreateInstance(nullptr, &hr));
    auto* filter = static_cast<CChanselectFilter*>(ref.get());
    mediatest::Ref<mediatest::SourceFilter> source(
        new mediatest::SourceFilter({mediatest::pcm_type(2, 44100, 16)}, kBytes));
    mediatest::Ref<mediatest::SinkFilter> sink(new mediatest::SinkFilter);
    auto graph = ce::com::make<mediatest::TestGraph>();
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(filter, u"Chanselect");
    graph->AddFilter(sink.get(), u"Audio Renderer");
    IPin *in = nullptr, *out = nullptr;
    filter->FindPin(u"Input", &in);
    filter->FindPin(u"Output", &out);
    // Input before output: a DirectShow transform filter settles its output type from the
    // connected input's.
    if (FAILED(graph->ConnectDirect(&source->pin(), in, nullptr)) ||
        FAILED(graph->ConnectDirect(out, &sink->pin(), nullptr))) {
        state.SkipWithError("Chanselect does not connect");
        return;
    }
    Sample* input = new Sample;
    input->SetActualDataLength(kBytes);
    // Nominal times in 100 ns units; 4096 bytes at 4 bytes a frame are 1024 frames, really about
    // 23 ms.
    REFERENCE_TIME start = 0, stop = 1;
    input->SetTime(&start, &stop);
    input->SetSyncPoint(TRUE);
    Sample* output = new Sample;
    for (auto _ : state) {
        filter->Transform(input, output);
        benchmark::DoNotOptimize(output->buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
    input->Release();
    output->Release();
    in->Release();
    out->Release();
    graph->clear();
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_ChanselectTransform);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        // Without a positive ratio nothing is printed, and the run still returns 0.
        if (double r = run.ratio("BM_ChanselectTransform"); r > 0)
            std::printf("\nChanselect Transform of a %ld-byte sample: %.2f x memcpy\n",
                        static_cast<long>(kBytes), r);
        return 0;
    };
    return bench::bench_main(argc, argv, {.peer = "BM_Memcpy", .report = report});
}
