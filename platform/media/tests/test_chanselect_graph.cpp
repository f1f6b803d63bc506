// The audio output selection filter in a graph built by intelligent connect: registered
// with comreg, it slots itself between the PCM and the audio renderer, and the device gets
// the file's samples unchanged.
#include <gtest/gtest.h>

#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesink.h>

#include <fstream>
#include <future>
#include <thread>

#include "ChanselectControl.h"
#include "ce/clock.h"
#include "ce/testing.h"
#include "graph/gst_graph.h"
#include "graph_test_util.h"
#include "media_files.h"

namespace {

using namespace mediatest;

// Whether `seen` holds for one of the pipeline's elements, looked at for up to 20 s.
template <class Seen>
bool pipeline_shows(IGraphBuilder* g, Seen seen) {
    auto gg = ComPtr<IGraphBuilder>(g).as<IGstGraph>();
    if (!gg) return false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        GValue item = G_VALUE_INIT;
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(gg->Pipeline()));
        bool shown = false;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            shown = shown || seen(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        if (shown) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The appsrc that takes the filter's samples into the pipeline holds all it may (its next
// push blocks).
bool receiver_full(GstElement* e) {
    if (!GST_IS_APP_SRC(e)) return false;
    guint64 max = gst_app_src_get_max_bytes(GST_APP_SRC(e));
    return max > 0 && gst_app_src_get_current_level_bytes(GST_APP_SRC(e)) >= max;
}

bool receiver_fills(IGraphBuilder* g) {
    return pipeline_shows(g, receiver_full);
}

// The filter's streaming thread goes no further: the pipeline after the filter holds all
// it may, or the stream's end is past the filter (the sink that hands the filter its
// samples has had it).
bool filter_thread_waits(IGraphBuilder* g) {
    return pipeline_shows(g, [](GstElement* e) {
        if (receiver_full(e)) return true;
        if (!GST_IS_BASE_SINK(e)) return false;
        GST_BASE_SINK_PREROLL_LOCK(e);
        bool ended = GST_BASE_SINK(e)->eos;
        GST_BASE_SINK_PREROLL_UNLOCK(e);
        return ended;
    });
}

// The filter's control in `g` once the filter is registered and `file` rendered through
// it (null and a failure when it is not there).
ComPtr<IChanselectControl> render_through_chanselect(IGraphBuilder* g, const std::u16string& file) {
    setenv("HEADUNIT_LIBRARY_PATH", CHANSELECT_DIR, 1);
    if (ce::testing::run_program({COMREG_PATH, "Chanselect.dll"}).status != 0) {
        ADD_FAILURE() << "Chanselect does not register";
        return {};
    }
    if (g->RenderFile(file.c_str(), nullptr) != S_OK) {
        ADD_FAILURE() << "the file does not render";
        return {};
    }
    ComPtr<IBaseFilter> chanselect;
    if (g->FindFilterByName(u"Chanselect", chanselect.put()) != S_OK) {
        ADD_FAILURE() << "no Chanselect in " << filter_names(g);
        return {};
    }
    return chanselect.as<IChanselectControl>();
}

TEST_F(GraphTest, ARegisteredChanselectSlotsBetweenThePcmAndTheAudioRenderer) {
    setenv("HEADUNIT_LIBRARY_PATH", CHANSELECT_DIR, 1);
    auto reg = ce::testing::run_program({COMREG_PATH, "Chanselect.dll"});
    ASSERT_EQ(reg.status, 0) << reg.err;
    for (const char* name : {"pcm.wav", "tone.mp3"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(out_);
        bool wav = std::string(name) == "pcm.wav";
        auto file = make_with_ffmpeg(
            name, tone(0.5) + (wav ? " -c:a pcm_s16le -ac 2 -bitexact -map_metadata -1"
                                   : " -c:a libmp3lame -ac 2"));
        auto g = new_graph();
        ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
        EXPECT_NE(filter_names(g.get()).find("Audio Renderer, Chanselect"), std::string::npos)
            << filter_names(g.get());
        ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        g.as<IMediaControl>()->Stop();
        if (wav)
            EXPECT_TRUE(file_bytes(out_) == file_bytes(host_path(file), 44));
        else
            EXPECT_GT(std::filesystem::file_size(out_), 44100u * 4 / 3);
        for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    }
}

TEST_F(GraphTest, ANewSelectionMidStreamLosesNoByte) {
    auto file =
        make_with_ffmpeg("sel.wav", tone(1.5) + " -c:a pcm_s16le -ac 2 -bitexact -map_metadata -1");
    auto g = new_graph();
    auto control = render_through_chanselect(g.get(), file);
    ASSERT_TRUE(control);
    LONG code = 0;
    const std::string said = ce::testing::capture_stderr([&] {
        // The back pair before the start: the first sample carries its type to the renderer.
        control->SetSelection(2);
        ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
        // From another thread while it plays: the renderer is stopped and run on the
        // streaming thread and opens its device afresh; what it held is heard first.
        std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            control->SetSelection(2);
        }).join();
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    });
    EXPECT_EQ(code, EC_COMPLETE);
    // The device opens afresh with the selected pair, the back speakers, as its speakers.
    EXPECT_NE(said.find("waveOut opened: 44100 Hz, 2 channels, 16 bits, channel mask 0x30"),
              std::string::npos)
        << said;
    g.as<IMediaControl>()->Stop();
    int selection = 0;
    control->GetSelection(&selection);
    EXPECT_EQ(selection, 2);
    EXPECT_TRUE(file_bytes(out_) == file_bytes(host_path(file), 44));
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
}

// Paused, the filter's streaming thread runs ahead of the device as far as the pipeline
// between the filter and the renderer holds, and waits there: the point where a selection
// races the samples already past the filter (how far the thread got was the machine's
// load's doing). Made then, the selection must still find a sample of the stream to carry
// it to the device. A second's queue in front of the renderer took in all of this file.
TEST_F(GraphTest, ASelectionMadeWhileThePipelineHoldsAllItMayReachesTheDevice) {
    auto file = make_with_ffmpeg("held.wav",
                                 tone(1.3) + " -c:a pcm_s16le -ac 2 -bitexact -map_metadata -1");
    auto g = new_graph();
    auto control = render_through_chanselect(g.get(), file);
    ASSERT_TRUE(control);
    auto mc = g.as<IMediaControl>();
    ASSERT_EQ(mc->Pause(), S_OK);
    ASSERT_TRUE(filter_thread_waits(g.get()));
    LONG code = 0;
    const std::string said = ce::testing::capture_stderr([&] {
        control->SetSelection(2);
        ASSERT_EQ(mc->Run(), S_OK);
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    });
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_NE(said.find("waveOut opened: 44100 Hz, 2 channels, 16 bits, channel mask 0x30"),
              std::string::npos)
        << said;
    mc->Stop();
    EXPECT_TRUE(file_bytes(out_) == file_bytes(host_path(file), 44));
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
}

// A seek reaches the file through the filter: the renderer drops what it held before it
// and plays on from the new position, paused or running.
TEST_F(GraphTest, ASeekThroughChanselectPlaysOnFromWhereItLanded) {
    setenv("HEADUNIT_LIBRARY_PATH", CHANSELECT_DIR, 1);
    ASSERT_EQ(ce::testing::run_program({COMREG_PATH, "Chanselect.dll"}).status, 0);
    {
        SCOPED_TRACE("paused, exact");
        std::filesystem::remove(out_);
        auto file = make_with_ffmpeg(
            "seek.wav", tone(2.0) + " -c:a pcm_s16le -ac 2 -bitexact -map_metadata -1");
        auto g = new_graph();
        ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
        auto mc = g.as<IMediaControl>();
        ASSERT_EQ(mc->Pause(), S_OK);
        LONGLONG pos = 10'000'000;
        ASSERT_EQ(g.as<IMediaSeeking>()->SetPositions(
                      &pos, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr, 0),
                  S_OK);
        EXPECT_NEAR(static_cast<double>(pos) / 1e7, 1.0, 0.01);
        ASSERT_EQ(mc->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // At its end, still running, a seek to its start plays it through again (a repeat).
        pos = 0;
        ASSERT_EQ(
            g.as<IMediaSeeking>()->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0),
            S_OK);
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        mc->Stop();
        // The second half of the file, and nothing of the first; then all of it.
        auto heard = file_bytes(host_path(file), 44 + 44100 * 4);
        const auto whole = file_bytes(host_path(file), 44);
        heard.insert(heard.end(), whole.begin(), whole.end());
        EXPECT_TRUE(file_bytes(out_) == heard)
            << file_bytes(out_).size() << " bytes, not " << heard.size();
        for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    }
    {
        // Key frames 4 s apart: 4.6 s lands on the one at 4 s.
        SCOPED_TRACE("running, to a key frame");
        auto file = make_with_ffmpeg("sparse.mp4",
                                     picture(8.0) + " " + tone(8.0) +
                                         " -c:v libx264 -g 100 -keyint_min 100 -sc_threshold 0 "
                                         "-c:a aac");
        auto g = new_graph();
        ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
        EXPECT_NE(filter_names(g.get()).find("Chanselect"), std::string::npos)
            << filter_names(g.get());
        auto mc = g.as<IMediaControl>();
        ASSERT_EQ(mc->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        LONGLONG pos = 46'000'000;
        auto seeking = g.as<IMediaSeeking>();
        auto seek_began = std::chrono::steady_clock::now();
        ASSERT_EQ(seeking->SetPositions(&pos,
                                        AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame |
                                            AM_SEEKING_ReturnTime,
                                        nullptr, 0),
                  S_OK);
        EXPECT_NEAR(static_cast<double>(pos) / 1e7, 4.0, 0.25);  // running on while it is read
        // To its end, never ahead of the clock: neither how far ahead the file was read nor
        // the reader's end, seconds before the sound's, shows (each was 1.8 s or more ahead).
        // A loaded machine (a sanitizer's, say) may play slower than the clock. The time on
        // counts from the seek's call: the sound may go on before the call returns.
        auto never_ahead = [&](double from, double until,
                               std::chrono::steady_clock::time_point start) {
            for (double since = 0; since < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                LONGLONG now = 0;
                seeking->GetCurrentPosition(&now);
                since =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double at = static_cast<double>(now) / 1e7;
                EXPECT_GE(at, from - 0.05) << since << " s on";
                EXPECT_LE(at, from + since + 0.3) << since << " s on";
            }
        };
        // From where it landed, as the seek gave it.
        never_ahead(static_cast<double>(pos) / 1e7, 3.6, seek_began);
        LONG code = 0;
        ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Rewound at its end, it plays from its start.
        pos = 0;
        seek_began = std::chrono::steady_clock::now();
        ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        never_ahead(0.0, 2.0, seek_began);
        mc->Stop();
        for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    }
}

TEST_F(GraphTest, AStopWhileThePausedRendererHoldsAllItMayReturns) {
    // Paused, the filter's streaming thread blocks pushing into the renderer's full queue,
    // in the filter's receive lock, which the filter's stop takes. On the manual clock the
    // device plays nothing, so the queue fills whatever the machine's load.
    setenv("HEADUNIT_LIBRARY_PATH", CHANSELECT_DIR, 1);
    ASSERT_EQ(ce::testing::run_program({COMREG_PATH, "Chanselect.dll"}).status, 0);
    auto file = make_with_ffmpeg("paused.wav",
                                 tone(10.0) + " -c:a pcm_s16le -ac 2 -bitexact -map_metadata -1");
    ce::clock::use_manual();
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    auto mc = g.as<IMediaControl>();
    ASSERT_EQ(mc->Run(), S_OK);
    // Filled while it runs (the device takes nothing while the clock stands), so the pause
    // cannot come before the first samples do.
    ASSERT_TRUE(receiver_fills(g.get()));
    ASSERT_EQ(mc->Pause(), S_OK);
    auto stopped = std::async(std::launch::async, [&] { return mc->Stop(); });
    if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the stop does not return";
        std::_Exit(1);  // the graph's threads are deadlocked: nothing can be torn down
    }
    EXPECT_EQ(stopped.get(), S_OK);
    for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    g = {};
    ce::clock::use_real();
}

}  // namespace
