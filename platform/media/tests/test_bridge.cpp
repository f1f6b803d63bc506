// Base-class filters in the pipeline: GStreamer streams reach a base-class input as
// samples of its allocator (never larger than its buffers), and a base-class output feeds
// the audio renderer, its new media types becoming new caps; a base-class input that stops
// mid-stream turns the stream away without a stream error.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "graph/gst_graph.h"
#include "graph_test_util.h"
#include "media_files.h"
#include "media_test_filters.h"

namespace {

using namespace mediatest;

TEST_F(GraphTest, AStreamReachesABaseClassInputInSamplesItsAllocatorHolds) {
    auto file =
        make_with_ffmpeg("bridge.wav", tone(0.5) + " -c:a pcm_s16le -bitexact -map_metadata -1");
    auto* sink = new SinkFilter;
    sink->requirements = {2, 1000, 1, 0};  // small buffers: the stream goes in pieces
    Ref<SinkFilter> keep(sink);
    auto g = new_graph();
    ASSERT_EQ(g->AddFilter(sink, u"Recorder"), S_OK);
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
    EXPECT_EQ(filter_names(g.get()), "TCC CDK Demux Filter, Recorder");
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    g.as<IMediaControl>()->Stop();
    auto received = sink->received();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received.front().has_type) << "the first sample carries the stream's type";
    for (const auto& r : received) EXPECT_LE(r.bytes.size(), 1000u);
    EXPECT_EQ(sink->all_bytes(), file_bytes(host_path(file), 44));
    EXPECT_EQ(sink->eos_count(), 1);
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
}

TEST_F(GraphTest, ABaseClassOutputPlaysThroughTheAudioRenderer) {
    auto* source = new SourceFilter({pcm_type(2, 44100, 16)}, 4096);
    Ref<SourceFilter> keep(source);
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               renderer.put_void()),
              S_OK);
    auto g = new_graph();
    ASSERT_EQ(g->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(g->AddFilter(renderer.get(), u"Audio Renderer"), S_OK);
    ComPtr<IPin> in;
    ASSERT_EQ(renderer->FindPin(u"Audio Input pin (rendered)", in.put()), S_OK);
    ASSERT_EQ(g->ConnectDirect(&source->pin(), in.get(), nullptr), S_OK);

    std::vector<BYTE> sent;
    std::thread pusher([&] {
        while (source->IsStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<BYTE> block(4096);
        for (int i = 0; i < 10; ++i) {
            for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<BYTE>(j * 3 + i);
            source->push(block.data(), 4096, i * 232199LL);
            sent.insert(sent.end(), block.begin(), block.end());
        }
        // A new type mid-stream: mono 8-bit from here on.
        CMediaType mono = pcm_type(1, 44100, 8);
        for (size_t j = 0; j < 2048; ++j) block[j] = static_cast<BYTE>(0x80 + (j & 7));
        source->push(block.data(), 2048, 10 * 232199LL, &mono);
        sent.insert(sent.end(), block.begin(), block.begin() + 2048);
        source->end_of_stream();
    });
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    pusher.join();
    g.as<IMediaControl>()->Stop();
    auto played = file_bytes(out_);
    ASSERT_EQ(played.size(), sent.size());
    EXPECT_TRUE(played == sent) << "the device got every byte, in both formats";
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
}

}  // namespace

namespace {

bool until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool graph_posted(IGraphBuilder* g, LONG wanted) {
    auto events = ComPtr<IGraphBuilder>(g).as<IMediaEvent>();
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool seen = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        seen = seen || code == wanted;
        events->FreeEventParams(code, p1, p2);
    }
    return seen;
}

TEST_F(GraphTest, ABaseClassInputStoppedMidStreamTurnsTheStreamAwayWithoutAnError) {
    // The graph's stop stops a base-class filter before the pipeline pauses; the stream's
    // next sample meets a stopped input. That is the pipeline stopping, not a failure of
    // the stream: no error may be posted, as one would fail the pause under way.
    auto file =
        make_with_ffmpeg("long.wav", tone(10.0) + " -c:a pcm_s16le -bitexact -map_metadata -1");
    auto* sink = new SinkFilter;
    sink->stop_at = 3;
    Ref<SinkFilter> keep(sink);
    auto g = new_graph();
    ASSERT_EQ(g->AddFilter(sink, u"Recorder"), S_OK);
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    ASSERT_TRUE(until([&] { return sink->refused > 0; }));
    // Removal stops the streaming thread, after it handled the refusal.
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    EXPECT_EQ(g.as<IGstGraph>()->StreamError(), S_OK);
    EXPECT_FALSE(graph_posted(g.get(), EC_ERRORABORT));
}

}  // namespace
