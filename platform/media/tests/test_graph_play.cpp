// Playing built graphs: the notify window and the event queue, seeking to key frames, the
// clock (an unconnected audio renderer's, the manual one), files that cannot play, the
// video decoder's limits, the injected read failure, and teardown without leaks.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ce/clock.h"
#include "ce/combase.h"
#include "ce/message.h"
#include "ce/soc_filters.h"
#include "ce/testing.h"
#include "ce/window.h"
#include "graph_test_util.h"
#include "gst/file_reader.h"
#include "gst/gst_common.h"
#include "media_files.h"

namespace {

using namespace mediatest;

constexpr UINT kGraphNotify = WM_APP + 1;

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

HWND make_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"GraphNotify";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"GraphNotify", u"Player", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           nullptr, nullptr);
}

// Messages posted to this thread until `wanted` comes or 20 s pass; true when it came.
bool pump_until(UINT wanted, MSG* got = nullptr) {
    return ce::testing::wait_until(
        [&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == wanted) {
                    if (got) *got = m;
                    return true;
                }
                DispatchMessageW(&m);
            }
            return false;
        },
        std::chrono::seconds(20));
}

std::vector<LONG> drain(IMediaEventEx* me) {
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    while (me->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        codes.push_back(code);
        me->FreeEventParams(code, p1, p2);
    }
    return codes;
}

bool has(const std::vector<LONG>& codes, LONG code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST_F(GraphTest, TheEndOfStreamIsAnnouncedToTheWindowThenQueued) {
    auto file =
        make_with_ffmpeg("short.mp4", picture(0.6) + " " + tone(0.6) + " -c:v libx264 -c:a aac");
    HWND hwnd = make_window();
    ASSERT_TRUE(hwnd);
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    auto me = g.as<IMediaEventEx>();
    // The first frame is shown as the graph prerolls.
    auto codes = drain(me.get());
    EXPECT_TRUE(has(codes, EC_VIDEOFRAMEREADY));
    EXPECT_TRUE(has(codes, EC_USER_DRAW_FIRST_VIDEOFRAME));
    LONG code;
    LONG_PTR p1, p2;
    EXPECT_EQ(me->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "an empty queue fails at once";
    ASSERT_EQ(me->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), kGraphNotify, 0), S_OK);
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG done = 0;
    ASSERT_EQ(me->WaitForCompletion(20000, &done), S_OK);
    MSG note{};
    EXPECT_TRUE(pump_until(kGraphNotify, &note));
    EXPECT_EQ(note.hwnd, hwnd);
    codes = drain(me.get());
    EXPECT_TRUE(has(codes, EC_COMPLETE));
    EXPECT_EQ(me->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // Detached, the window hears of no further event.
    ASSERT_EQ(me->SetNotifyWindow(0, kGraphNotify, 0), S_OK);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    g.as<IMediaEventSink>()->Notify(EC_USER, 0, 0);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, kGraphNotify, kGraphNotify, PM_REMOVE));
    g.as<IMediaControl>()->Stop();
    DestroyWindow(hwnd);
}

TEST_F(GraphTest, AKeyFrameSeekReportsTheTimeReached) {
    // Key frames every second: 1.3 s lands on 1 s.
    auto file =
        make_with_ffmpeg("gop.mp4", picture(4.0) + " " + tone(4.0) +
                                        " -c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 "
                                        "-c:a aac");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    auto me = g.as<IMediaEventEx>();
    drain(me.get());
    // An end told before the seek is stale after it.
    g.as<IMediaEventSink>()->Notify(EC_COMPLETE, S_OK, 0);
    LONGLONG pos = 13'000'000;
    ASSERT_EQ(g.as<IMediaSeeking>()->SetPositions(&pos, 0x0D, nullptr, 0), S_OK);
    EXPECT_NEAR(static_cast<double>(pos) / 1e7, 1.0, 0.05);
    LONG code;
    LONG_PTR p1 = 0, p2 = 0;
    bool reported = false;
    while (me->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        EXPECT_NE(code, EC_COMPLETE);
        if (code == EC_USER_SEEK_REACHED) {
            reported = true;
            EXPECT_EQ(static_cast<uint64_t>(p1) | static_cast<uint64_t>(p2) << 32,
                      static_cast<uint64_t>(pos));
        }
    }
    EXPECT_TRUE(reported);
    // An exact seek lands where asked.
    pos = 23'000'000;
    ASSERT_EQ(g.as<IMediaSeeking>()->SetPositions(&pos, 0x09, nullptr, 0), S_OK);
    EXPECT_NEAR(static_cast<double>(pos) / 1e7, 2.3, 0.05);
}

class ManualClockGraph : public GraphTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Each step waits in real time for the graph's threads to block on the clock; slowed
        // several times over by a sanitizer on a busy machine they miss those give-ups.
        GraphTest::SetUp();
        GTEST_SKIP() << "the manual-clock graph runs in the plain build only";
#else
        ce::clock::use_manual();
        GraphTest::SetUp();
#endif
    }
    void TearDown() override {
        GraphTest::TearDown();
        ce::clock::use_real();
    }
    // Advances the clock in 100 ms steps up to `ms`, then looks for `settle_ms` of real time;
    // true when the graph completed (it stops stepping once it has).
    static bool advance_until_complete(IMediaEvent* me, uint64_t ms, int settle_ms = 300) {
        // The graph's waits run on the manual clock: look, in real time, without one.
        LONG code = 0;
        auto completed = [&] { return me->WaitForCompletion(0, &code) == S_OK; };
        for (uint64_t t = 0; t < ms; t += 100) {
            // Each step once the graph waits on the clock (the device playing, or a sink
            // holding its next frame), and until every thread woken has taken it, so the
            // graph keeps up with the steps; a graph that has just ended waits on nothing.
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (ce::clock::sleepers() < 1 && std::chrono::steady_clock::now() < give_up) {
                if (completed()) return code == EC_COMPLETE;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ce::clock::advance_settled(100, 2000);
        }
        auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
        do {
            if (completed()) return code == EC_COMPLETE;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        } while (std::chrono::steady_clock::now() < give_up);
        return false;
    }
};

TEST_F(ManualClockGraph, TenSecondsOfSoundEndWhenTenSecondsAreAdvanced) {
    auto file = make_with_ffmpeg("ten.wav", tone(10.0, 8000) + " -c:a pcm_s16le");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    auto me = g.as<IMediaEvent>();
    EXPECT_FALSE(advance_until_complete(me.get(), 9700)) << "ended early";
    // The position follows the sound played: never ahead of the clock, and behind it only
    // where a loaded machine left the device without sound for part of a step.
    REFTIME now = 0;
    g.as<IMediaPosition>()->get_CurrentPosition(&now);
    EXPECT_LE(now, 9.75);
    EXPECT_GE(now, 8.0);
    EXPECT_TRUE(advance_until_complete(me.get(), 3000, 10000));
    g.as<IMediaControl>()->Stop();
    // Everything the file holds was played, no more.
    EXPECT_EQ(std::filesystem::file_size(out_), 10u * 8000 * 2);
}

TEST_F(ManualClockGraph, PausingAndStoppingMidwayReturnWhileTheClockStandsStill) {
    // The device holds sound it cannot play while the clock stands still; the streaming
    // thread must not wait for it when the graph pauses or stops.
    auto file = make_with_ffmpeg("ten.wav", tone(10.0, 8000) + " -c:a pcm_s16le");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    auto mc = g.as<IMediaControl>();
    auto me = g.as<IMediaEvent>();
    ASSERT_EQ(mc->Run(), S_OK);
    EXPECT_FALSE(advance_until_complete(me.get(), 300));
    EXPECT_EQ(mc->Pause(), S_OK);
    ASSERT_EQ(mc->Run(), S_OK);
    EXPECT_FALSE(advance_until_complete(me.get(), 300));
    EXPECT_EQ(mc->Stop(), S_OK);
}

TEST_F(ManualClockGraph, AVideoWithoutSoundEndsOnAnUnconnectedAudioRendererClock) {
    auto file = make_with_ffmpeg("mute.mp4", picture(2.0) + " -c:v libx264");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    EXPECT_EQ(filter_names(g.get()).find("Audio Renderer"), std::string::npos);
    ComPtr<IBaseFilter> clock_renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               clock_renderer.put_void()),
              S_OK);
    ASSERT_EQ(g->AddFilter(clock_renderer.get(), u"CLSID_AudioRender"), S_OK);
    auto clock = clock_renderer.as<IReferenceClock>();
    ASSERT_TRUE(clock);
    ASSERT_EQ(g.as<IMediaFilter>()->SetSyncSource(clock.get()), S_OK);
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    auto me = g.as<IMediaEvent>();
    EXPECT_FALSE(advance_until_complete(me.get(), 1500)) << "ended before its time";
    REFERENCE_TIME t0 = 0, t1 = 0;
    clock->GetTime(&t0);
    uint64_t p0 = ce::clock::now_ms();
    EXPECT_TRUE(advance_until_complete(me.get(), 800, 10000));
    clock->GetTime(&t1);
    uint64_t p1 = ce::clock::now_ms();
    EXPECT_GT(p1, p0);
    EXPECT_EQ((t1 - t0) / 10'000, static_cast<REFERENCE_TIME>(p1 - p0))
        << "the renderer's clock follows the platform clock";
    g.as<IMediaControl>()->Stop();
    ASSERT_EQ(g->RemoveFilter(clock_renderer.get()), S_OK);
}

TEST_F(GraphTest, FilesThatCannotPlayFailAndLeaveNothingBehind) {
    setenv("HEADUNIT_MEDIA_TIMEOUT_MS", "4000", 1);
    auto good =
        make_with_ffmpeg("good.mp4", picture(1.0) + " " + tone(1.0) + " -c:v libx264 -c:a aac");
    auto root = ce::runtime::root_dir();
    {
        std::ofstream random(root / "noise.mp4", std::ios::binary);
        for (int i = 0; i < 200000; ++i) random.put(static_cast<char>((i * 7919 + i / 13) & 0xFF));
        std::ofstream(root / "empty.mp4", std::ios::binary);
        std::ifstream in(host_path(good), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(root / "cut.mp4", std::ios::binary)
            .write(bytes.data(), static_cast<long>(bytes.size() / 3));
    }
    for (const char16_t* name : {u"\\noise.mp4", u"\\empty.mp4", u"\\cut.mp4", u"\\absent.mp4"}) {
        SCOPED_TRACE(ce::to_utf8(name));
        auto g = new_graph();
        HRESULT hr = g->RenderFile(name, nullptr);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_EQ(filters_of(g.get()).size(), 0u) << filter_names(g.get());
    }
}

TEST_F(GraphTest, VideoBeyondTheDecoderGoesToTheNullDecoderAndSaysSo) {
    auto file =
        make_with_ffmpeg("big.mp4", "-f lavfi -i testsrc=size=2560x1440:rate=5:duration=1 " +
                                        tone(1.0) + " -c:v libx264 -preset ultrafast -c:a aac");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> null_decoder;
    EXPECT_EQ(g->FindFilterByName(kNullVideoDecoderName, null_decoder.put()), S_OK)
        << filter_names(g.get());
    EXPECT_TRUE(has(drain(g.as<IMediaEventEx>().get()), EC_USER_UNSUPPORTTED_VIDEO));
    ComPtr<IBaseFilter> audio;
    EXPECT_EQ(g->FindFilterByName(kAudioRendererName, audio.put()), S_OK);
}

TEST_F(GraphTest, AnMjpegAviWithoutDecodersPlaysItsSoundPastTheNullDecoder) {
    auto file = make_with_ffmpeg("mjpeg.avi",
                                 picture(0.5) + " " + tone(0.5) + " -c:v mjpeg -c:a pcm_s16le");
    ce::media::gst::init();
    for (const char* name : {"jpegdec", "avdec_mjpeg", "avdec_jpegls", "vajpegdec"})
        if (auto* f = gst_element_factory_find(name)) {
            gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), GST_RANK_NONE);
            gst_object_unref(f);
        }
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    ComPtr<IBaseFilter> null_decoder;
    EXPECT_EQ(g->FindFilterByName(kNullVideoDecoderName, null_decoder.put()), S_OK)
        << filter_names(g.get());
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.as<IMediaControl>()->Stop();
    EXPECT_GT(std::filesystem::file_size(out_), 44100u * 2 / 3);
}

// An AVI's PCM sound goes from the demultiplexer straight to a base-class filter, from the
// thread that also carries the pictures; a decoder that gives its first picture only after
// several frames must still get them while the sound's renderer holds its preroll sample.
TEST_F(GraphTest, AnAviWithPcmSoundAndALateFirstPictureGetsReady) {
    setenv("HEADUNIT_MEDIA_TIMEOUT_MS", "8000", 1);
    auto file = make_with_ffmpeg(
        "h264-pcm.avi",
        "-f lavfi -i testsrc=size=160x120:rate=10:duration=4 " + tone(4.0) +
            " -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le");
    ASSERT_FALSE(file.empty()) << "ffmpeg cannot write it";
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.as<IMediaControl>()->Stop();
}

TEST_F(GraphTest, AReadFailurePostsTheDemultiplexersMessage) {
    auto file = make_with_ffmpeg("long.wav", tone(10.0) + " -c:a pcm_s16le");
    HWND hwnd = make_window();
    UINT read_fail = RegisterWindowMessageW(u"TCC_CDK_DEMUX_FILTER_READ_FAIL");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    g.as<IMediaEventEx>()->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), kGraphNotify, 0);
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    // Another process switches the fault on while it plays, first for another folder (one
    // whose name this file's folder begins with): this file's reads go on.
    const std::string fault = ce::media::gst::read_fault_file().string();
    const std::string folder = host_path(file).parent_path().string();
    const std::string shorter = folder.substr(0, folder.size() - 1);  // a prefix, no folder
    ASSERT_TRUE(run("printf '0\\n%s\\n' '" + shorter + "' | tee '" + fault + "'"));
    const auto quiet = std::chrono::milliseconds(800);
    const auto quiet_until = std::chrono::steady_clock::now() + quiet;
    ce::testing::wait_until(
        [&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                EXPECT_NE(m.message, read_fail) << "a read of a file outside the folder failed";
                DispatchMessageW(&m);
            }
            return std::chrono::steady_clock::now() >= quiet_until;
        },
        quiet);
    // Then for this file's folder: reads past byte 0 fail.
    ASSERT_TRUE(run("printf '0\\n%s/\\n' '" + folder + "' | tee '" + fault + "'"));
    EXPECT_TRUE(pump_until(read_fail));
    // The message goes out as the read fails; the graph's error follows from the bus.
    LONG code = 0;
    EXPECT_EQ(g.as<IMediaEvent>()->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    g.as<IMediaControl>()->Stop();
    std::filesystem::remove(ce::media::gst::read_fault_file());
    DestroyWindow(hwnd);
}

TEST_F(GraphTest, OnlyTheCurrentOfTwoAudioTracksIsHeard) {
    auto file =
        make_with_ffmpeg("two.mkv", picture(1.0) + " " + tone(1.0) + " " + tone(1.0, 44100, 880) +
                                        " -map 0:v -map 1:a -map 2:a -c:v libx264 "
                                        "-c:a pcm_s16le");
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.as<IMediaControl>()->Stop();
    // One second of one mono track, not two.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(out_)), 44100.0 * 2, 44100.0 * 0.2);
}

TEST_F(GraphTest, WithoutANotifyWindowTheDemultiplexersMessagesReachTheTopLevelWindows) {
    auto file = make_with_ffmpeg("music.mp3", tone(0.5) + " -c:a libmp3lame");
    HWND hwnd = make_window();
    UINT seekable = RegisterWindowMessageW(u"TCC_CDK_DEMUX_UPDATE_SEEKABLE");
    auto g = new_graph();  // the music build sets no notify window
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    MSG m{};
    ASSERT_TRUE(pump_until(seekable, &m));
    EXPECT_EQ(m.hwnd, hwnd);
    EXPECT_EQ(m.wParam, 1u);
    DestroyWindow(hwnd);
}

TEST_F(GraphTest, AnMpeg4StreamUsingGlobalMotionIsReported) {
    auto file =
        make_with_ffmpeg("gmc.avi", picture(0.5) + " " + tone(0.5) + " -c:v mpeg4 -c:a libmp3lame");
    HWND hwnd = make_window();
    UINT gmc = RegisterWindowMessageW(u"TCC_VPU_DEC_GMC_USED");
    // No encoder writes global motion: the test hook makes the stream count as using it.
    std::ofstream(ce::runtime::runtime_dir() / "media-gmc").put('1');
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    MSG m{};
    EXPECT_TRUE(pump_until(gmc, &m));
    EXPECT_EQ(m.hwnd, hwnd);
    DestroyWindow(hwnd);
}

TEST_F(GraphTest, AFrameThatDoesNotDecodeIsReportedOnce) {
    auto good = make_with_ffmpeg("frames.avi",
                                 picture(1.0) + " " + tone(1.0) + " -c:v mjpeg -c:a libmp3lame");
    // Every second picture loses the start of its JPEG data.
    auto bytes = file_bytes(host_path(good));
    int n = 0;
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF && n++ % 2)
            std::fill(bytes.begin() + i + 2, bytes.begin() + std::min(bytes.size(), i + 400), 0);
    std::ofstream(ce::runtime::root_dir() / "broken.avi", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(u"\\broken.avi", nullptr), S_OK) << filter_names(g.get());
    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    auto codes = drain(g.as<IMediaEventEx>().get());
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_USER_VIDEO_DEC_ERROR), 1);
    EXPECT_FALSE(has(codes, EC_USER_AUDIO_DEC_ERROR));
    g.as<IMediaControl>()->Stop();
}

size_t count_entries(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// One build, run to the end and teardown of a short WAVE and a short MP4, alternately.
void play_cycles(const std::u16string& wav, const std::u16string& mp4, int cycles) {
    for (int i = 0; i < cycles; ++i) {
        auto g = new_graph();
        ASSERT_EQ(g->RenderFile((i % 2 ? mp4 : wav).c_str(), nullptr), S_OK);
        ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
        LONG code;
        g.as<IMediaEvent>()->WaitForCompletion(10000, &code);
        g.as<IMediaControl>()->Stop();
        for (auto& f : filters_of(g.get())) g->RemoveFilter(f.get());
    }
}

// Polls pred for up to ten seconds of real time, however loaded the machine.
template <class Pred>
bool settles(Pred pred) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class Cycles : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        wav = make_with_ffmpeg("cycle.wav", tone(0.2) + " -c:a pcm_s16le");
        mp4 = make_with_ffmpeg("cycle.mp4",
                               picture(0.2) + " " + tone(0.2) + " -c:v libx264 -c:a aac");
        // The first cycles start GStreamer's own threads and caches.
        play_cycles(wav, mp4, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::u16string wav, mp4;
};

TEST_F(Cycles, BuildRunAndTeardownLeaveNoObjectNorThread) {
    size_t threads = count_entries("/proc/self/task");
    LONG objects = CUnknown::ObjectsActive();
    play_cycles(wav, mp4, 100);
    EXPECT_EQ(CUnknown::ObjectsActive(), objects);
    // GStreamer ends a torn-down pipeline's threads shortly after; a leak never ends them.
    EXPECT_TRUE(settles([&] { return count_entries("/proc/self/task") <= threads; }))
        << count_entries("/proc/self/task") << " threads, " << threads << " before";
}

// Every message the graph's bus handler takes is let go: one kept holds the pipeline and
// the descriptors of its buses.
TEST_F(Cycles, BuildRunAndTeardownLeaveNoDescriptor) {
    size_t fds = count_entries("/proc/self/fd");
    play_cycles(wav, mp4, 100);
    EXPECT_TRUE(settles([&] { return count_entries("/proc/self/fd") <= fds; }))
        << count_entries("/proc/self/fd") << " descriptors, " << fds << " before";
}

}  // namespace
