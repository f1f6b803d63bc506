// Base-class filters in the pipeline: GStreamer streams reach a base-class input as
// samples of its allocator (never larger than its buffers), and a base-class output feeds
// the audio renderer, its new media types becoming new caps; a base-class input that stops
// mid-stream turns the stream away without a stream error; the renderer stopped and run by a
// filter upstream around a new type loses no sound, and keeps the pace of the sound after.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "ce/clock.h"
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

// An audio renderer in `g`, fed straight by `source` (null and a failure when it is not).
ComPtr<IBaseFilter> renderer_fed_by(IGraphBuilder* g, SourceFilter* source) {
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> in;
    if (CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         renderer.put_void()) != S_OK ||
        g->AddFilter(source, u"Source") != S_OK ||
        g->AddFilter(renderer.get(), u"Audio Renderer") != S_OK ||
        renderer->FindPin(u"Audio Input pin (rendered)", in.put()) != S_OK ||
        g->ConnectDirect(&source->pin(), in.get(), nullptr) != S_OK) {
        ADD_FAILURE() << "the source does not connect to an audio renderer";
        return {};
    }
    return renderer;
}

TEST_F(GraphTest, ABaseClassOutputPlaysThroughTheAudioRenderer) {
    auto* source = new SourceFilter({pcm_type(2, 44100, 16)}, 4096);
    Ref<SourceFilter> keep(source);
    auto g = new_graph();
    auto renderer = renderer_fed_by(g.get(), source);
    ASSERT_TRUE(renderer);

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

// The first element of `g`'s pipeline, at any depth, that `is` names (borrowed; null when
// there is none).
GstElement* element_of(IGraphBuilder* g, bool (*is)(GstElement*)) {
    auto gg = ComPtr<IGraphBuilder>(g).as<IGstGraph>();
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(gg->Pipeline()));
    GValue item = G_VALUE_INIT;
    GstElement* found = nullptr;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        if (is(e)) found = e;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// A filter upstream that puts a new type on its next sample stops and runs the audio
// renderer around it, from its streaming thread; here the test does, with a base-class
// source feeding the renderer. On the manual clock the device plays nothing until the
// clock moves, so it holds what it was given whatever the machine's pace.
class RendererStoppedAndRunFromUpstream : public GraphTest {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        GraphTest::SetUp();
        source_ = new SourceFilter({pcm_type(2, 44100, 16)}, 4096);
        keep_ = Ref<SourceFilter>(source_);
        g_ = new_graph();
        renderer_ = renderer_fed_by(g_.get(), source_);
        ASSERT_TRUE(renderer_);
        filter_ = renderer_.as<IMediaFilter>();
    }
    void TearDown() override {
        if (g_)
            for (auto& f : filters_of(g_.get())) g_->RemoveFilter(f.get());
        filter_ = {};
        renderer_ = {};
        g_ = {};
        keep_.reset();
        ce::clock::use_real();
        GraphTest::TearDown();
    }

    // `n` blocks of stereo (4096 bytes) or of mono 8-bit (2048), the first of mono carrying
    // its type; what was pushed is kept.
    void push_stereo(int n) {
        std::vector<BYTE> block(4096);
        for (int i = 0; i < n; ++i, ++pushed_) {
            for (size_t j = 0; j < block.size(); ++j) block[j] = static_cast<BYTE>(j * 3 + pushed_);
            source_->push(block.data(), 4096, pushed_ * 232199LL);
            sent_.insert(sent_.end(), block.begin(), block.end());
        }
    }
    void push_mono(int n) {
        CMediaType mono = pcm_type(1, 44100, 8);
        std::vector<BYTE> block(2048);
        for (int i = 0; i < n; ++i, ++pushed_) {
            for (size_t j = 0; j < block.size(); ++j)
                block[j] = static_cast<BYTE>(0x80 + ((j + pushed_) & 7));
            source_->push(block.data(), 2048, pushed_ * 232199LL, i == 0 ? &mono : nullptr);
            sent_.insert(sent_.end(), block.begin(), block.end());
        }
    }
    void wait_until_streaming() {
        while (source_->IsStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Moves the clock on until the graph completes (then `pusher` has ended); the device
    // must have played every byte pushed, in order.
    void expect_all_played(std::thread* pusher = nullptr) {
        auto me = g_.as<IMediaEvent>();
        LONG code = 0;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (me->WaitForCompletion(0, &code) != S_OK &&
               std::chrono::steady_clock::now() < give_up)
            ce::clock::advance_settled(50, 200);
        EXPECT_EQ(code, EC_COMPLETE);
        if (pusher) pusher->join();
        g_.as<IMediaControl>()->Stop();
        auto played = file_bytes(out_);
        EXPECT_EQ(played.size(), sent_.size());
        EXPECT_TRUE(played == sent_) << "the device got every byte, in both formats";
    }

    SourceFilter* source_ = nullptr;
    Ref<SourceFilter> keep_;
    ComPtr<IGraphBuilder> g_;
    ComPtr<IBaseFilter> renderer_;
    ComPtr<IMediaFilter> filter_;
    std::vector<BYTE> sent_;
    int pushed_ = 0;
};

TEST_F(RendererStoppedAndRunFromUpstream, ANewTypeThatReachesItInBetweenLosesNoByte) {
    // A sample of the new type that reaches the renderer between the two (it was on its way
    // already) waits for the run: the device holds sound of the old type to play first.
    // Buffers that reach the renderer's sink are counted: once one is, the renderer has
    // done with the one before it.
    std::atomic<int> rendered{0};
    GstElement* sink =
        element_of(g_.get(), [](GstElement* e) -> bool { return GST_IS_APP_SINK(e); });
    ASSERT_TRUE(sink);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer n) {
            ++*static_cast<std::atomic<int>*>(n);
            return GST_PAD_PROBE_OK;
        },
        &rendered, nullptr);
    gst_object_unref(pad);
    // More stereo than the renderer hands the device ahead, then the new type.
    constexpr int kStereo = 10, kMono = 2;
    std::thread pusher([&] {
        wait_until_streaming();
        push_stereo(kStereo);
        push_mono(kMono);
    });
    ASSERT_EQ(g_.as<IMediaControl>()->Run(), S_OK);
    pusher.join();
    ASSERT_EQ(filter_->Stop(), S_OK);
    // Stopped, the renderer takes what was on its way; the last block counted, it has had
    // the first of the new type.
    ASSERT_TRUE(until([&] { return rendered >= kStereo + kMono; }));
    ASSERT_EQ(filter_->Run(0), S_OK);
    ASSERT_EQ(source_->end_of_stream(), S_OK);
    expect_all_played();
}

TEST_F(RendererStoppedAndRunFromUpstream, ItKeepsThePaceOfTheSoundAfterwards) {
    // Run again, the renderer hands the device only so much ahead of the ear: while the
    // clock stands, the appsrc that takes the source's samples fills and the source waits.
    // A renderer that no longer waited for the device would take all it was given.
    std::thread pusher([&] {
        wait_until_streaming();
        push_stereo(1);
    });
    ASSERT_EQ(g_.as<IMediaControl>()->Run(), S_OK);
    pusher.join();
    // Played out first, so the device opens afresh at once after the run.
    ASSERT_TRUE(until([&] {
        ce::clock::advance_settled(50, 200);
        return std::filesystem::exists(out_) && std::filesystem::file_size(out_) >= sent_.size();
    }));
    GstElement* src = element_of(g_.get(), [](GstElement* e) -> bool { return GST_IS_APP_SRC(e); });
    ASSERT_TRUE(src);
    ASSERT_EQ(filter_->Stop(), S_OK);
    ASSERT_EQ(filter_->Run(0), S_OK);
    pusher = std::thread([&] {
        push_stereo(40);
        source_->end_of_stream();
    });
    EXPECT_TRUE(until([&] {
        auto* appsrc = GST_APP_SRC(src);
        return gst_app_src_get_current_level_bytes(appsrc) >= gst_app_src_get_max_bytes(appsrc);
    }));
    expect_all_played(&pusher);
}

}  // namespace
