// RenderFile over files of every container the encoders write: the filters intelligent
// connect chooses, what the demultiplexer reports, and the end of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ce/soc_filters.h"
#include "filters/duplicator.h"
#include "graph_test_util.h"
#include "media_files.h"

namespace {

using namespace mediatest;

// Builds playback graphs from short files that ffmpeg writes during the test, then compares each
// finished graph with what is expected. One Container row drives one pass: its inputs and args
// make the file, and the remaining fields are what the graph must report, with a zero width
// standing for no picture. Filter lists are sorted on both sides before they are compared. The
// second test puts a filter into the graph ahead of RenderFile, checks its neighbours, then plays
// to the end.
struct Container {
    const char* file;
    std::string args;  // ffmpeg's, after the inputs
    int inputs;        // 1: tone; 2: picture and tone; 3: picture and two tones
    std::string filters;
    DWORD audio_streams;
    DWORD kind;
    DWORD wave_tag;
    LONG width, height;
};

// With two tones the maps are spelled out, since ffmpeg by default keeps only one audio stream.
// Any number other than 1 to 3 gives a 352x288 picture, which the H.263 row needs because that
// encoder takes only a few fixed sizes.
std::string inputs(int n) {
    std::string p = picture(2.0), t = tone(2.0), t2 = tone(2.0, 44100, 880);
    if (n == 1) return t;
    if (n == 2) return p + " " + t;
    if (n == 3) return p + " " + t + " " + t2 + " -map 0:v -map 1:a -map 2:a";
    return "-f lavfi -i testsrc=size=352x288:rate=25:duration=2 " + t;
}

// The names in order, as the streams' order is the container's.
std::string sorted(const std::string& names) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Each pass cuts at a separator and moves two characters on, past the comma and space. For "B,
    // A" the loop pushes "B" and leaves the position at 3; the push after it adds "A", and the
    // result is "A, B". A name without a separator skips the loop.
    for (size_t comma; (comma = names.find(", ", at)) != std::string::npos; at = comma + 2)
        parts.push_back(names.substr(at, comma - at));
    parts.push_back(names.substr(at));
    // Repeated names are kept, so a filter that joins the graph twice still makes the comparison
    // fail.
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}
std::string sorted_names(IFilterGraph* g) {
    return sorted(filter_names(g));
}

const std::string kAudioOnly = "Audio Renderer, TCC Audio Decoder, TCC CDK Demux Filter";
const std::string kAudioVideo =
    "TCC Video Renderer, TCC Video Decoder, Audio Renderer, TCC Audio Decoder, "
    "TCC CDK Demux Filter";

TEST_F(GraphTest, EveryContainerRendersThroughTheSocFilters) {
    const Container cases[] = {
        {"a.wav", "-c:a pcm_s16le", 1, "Audio Renderer, TCC CDK Demux Filter", 1,
         TC_CONTAINER_AUDIO, 0x1, 0, 0},
        {"a.mp3", "-c:a libmp3lame -id3v2_version 3 -metadata title=Tone", 1, kAudioOnly, 1,
         TC_CONTAINER_AUDIO, 0x55, 0, 0},
        {"a.ogg", "-c:a libvorbis", 1, kAudioOnly, 1, TC_CONTAINER_OGG, 0x674F, 0, 0},
        {"a.flac", "-c:a flac", 1, kAudioOnly, 1, TC_CONTAINER_AUDIO, 0xF1AC, 0, 0},
        {"a.avi", "-c:v mpeg4 -c:a libmp3lame", 2, kAudioVideo, 1, TC_CONTAINER_AVI, 0x55, 320,
         240},
        {"a.mkv", "-c:v libx264 -c:a aac", 3,
         "Audio Renderer 0001, TCC Audio Decoder 0001, TCC Video Renderer, TCC Video Decoder, "
         "Audio Renderer, TCC Audio Decoder, TCC CDK Demux Filter",
         2, TC_CONTAINER_MKV, 0xFF, 320, 240},
        {"a.mp4", "-c:v libx264 -c:a aac", 2, kAudioVideo, 1, TC_CONTAINER_MP4, 0xFF, 320, 240},
        {"a.mov", "-c:v libx264 -c:a aac", 2, kAudioVideo, 1, TC_CONTAINER_MP4, 0xFF, 320, 240},
        {"a.3gp", "-c:v h263 -c:a aac", 4, kAudioVideo, 1, TC_CONTAINER_MP4, 0xFF, 352, 288},
        {"a.mpg", "-c:v mpeg2video -c:a mp2 -f vob", 2, kAudioVideo, 1, TC_CONTAINER_MPG, 0x50, 320,
         240},
        {"a.ts", "-c:v libx264 -c:a aac", 2, kAudioVideo, 1, TC_CONTAINER_TS, 0xFF, 320, 240},
        {"a.flv", "-c:v flv1 -c:a libmp3lame", 2, kAudioVideo, 1, TC_CONTAINER_FLV, 0x55, 320, 240},
        {"a.asf", "-c:v wmv2 -c:a wmav2", 2, kAudioVideo, 1, TC_CONTAINER_ASF, 0x161, 320, 240},
        {"a.rm", "-c:v rv10 -c:a ac3", 2, kAudioVideo, 1, TC_CONTAINER_RMFF, 0x2000, 320, 240},
    };
    const char* only = std::getenv("HU_MEDIA_ONLY");  // one case, when tracing a failure
    for (const Container& c : cases) {
        // The variable must equal the row's file name exactly, such as a.mkv; when it is unset,
        // every row runs.
        if (only && std::string(only) != c.file) continue;
        SCOPED_TRACE(c.file);
        auto file = make_with_ffmpeg(c.file, inputs(c.inputs) + " " + c.args);
        ASSERT_FALSE(file.empty()) << "ffmpeg cannot write it";
        auto g = new_graph();
        // A failed ASSERT leaves the whole test, so later rows do not run; a failed EXPECT lets
        // them go on.
        ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());
        EXPECT_EQ(sorted_names(g.get()), sorted(c.filters));

        auto audio = first_answering<ITCAudioStreamInfo>(g.get());
        ASSERT_TRUE(audio);
        // 9 is a value no row expects, so a call that left it untouched would fail the check for
        // stream 0.
        DWORD n = 0, current = 9;
        audio->GetStreamCount(&n);
        EXPECT_EQ(n, c.audio_streams);
        EXPECT_EQ(audio->GetCurrentStream(&current), S_OK);
        EXPECT_EQ(current, 0u);

        T_VIDEO_STREAM_INFO vi{};
        first_answering<ITCVideoStreamInfo>(g.get())->GetInfo(&vi);
        EXPECT_EQ(vi.container, c.kind);
        EXPECT_EQ(vi.video, c.width ? 1u : 0u);
        T_AUDIO_STREAM_INFO ai{};
        first_answering<ITCAudioCodecInfo>(g.get())->GetInfo(&ai);
        EXPECT_EQ(ai.codec, c.wave_tag);

        LONG w = 0, h = 0;
        auto video = g.as<IBasicVideo>();
        if (c.width) {
            EXPECT_EQ(video->get_VideoWidth(&w), S_OK);
            EXPECT_EQ(video->get_VideoHeight(&h), S_OK);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        } else {
            // A file with sound alone must refuse the size, not report success with a width of
            // zero.
            EXPECT_NE(video->get_VideoWidth(&w), S_OK) << w;
        }

        REFTIME duration = 0;
        auto expected = ffprobe_duration(host_path(file).string());
        HRESULT hr = g.as<IMediaPosition>()->get_Duration(&duration);
        // A stream that does not say its length (MP3, TS) may fail, rather than guess.
        if (SUCCEEDED(hr) && expected) {
            // A length that is given must be right for every container, MP3 and TS included:
            // against 2.0 s from ffprobe, 2.05 passes and 2.2 fails. Without a figure from ffprobe
            // only the result code is checked.
            EXPECT_NEAR(duration, *expected, 0.1);
        }
        if (std::string(c.file) != "a.mp3" && std::string(c.file) != "a.ts") {
            EXPECT_EQ(hr, S_OK);
        }
    }
}

// The player's duplicator for a second display: joined between decoder and renderer by
// RenderFile, its output 1 counting frames and keeping the mode it is given.
TEST_F(GraphTest, TheVideoDuplicatorFeedsTheRendererAndTheSecondDisplay) {
    auto file =
        make_with_ffmpeg("dup.mp4", picture(0.6) + " " + tone(0.6) + " -c:v libx264 -c:a aac");
    auto g = new_graph();
    ComPtr<IBaseFilter> dup;
    ASSERT_EQ(CoCreateInstance(CLSID_TCVideoDuplicator, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IBaseFilter, dup.put_void()),
              S_OK);
    auto control = dup.as<ITCVideoDuplicator>();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->SetOutputCount(3), E_INVALIDARG);
    ASSERT_EQ(control->SetOutputCount(2), S_OK);
    // The filter has to be in the graph before RenderFile, because intelligent connect tries the
    // filters already there when it joins pins.
    ASSERT_EQ(g->AddFilter(dup.get(), kVideoDuplicatorName), S_OK);
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK) << filter_names(g.get());

    auto peer_of = [&](const char16_t* pin) {
        ComPtr<IPin> mine, peer;
        dup->FindPin(pin, mine.put());
        // A missing or unconnected pin gives an empty name, so the comparison fails with a
        // readable message and no null pointer is followed.
        if (!mine || FAILED(mine->ConnectedTo(peer.put())) || !peer) return std::u16string();
        PIN_INFO info{};
        peer->QueryPinInfo(&info);
        std::u16string name = info.pFilter ? name_of(info.pFilter) : u"";
        // QueryPinInfo hands over a reference on the filter, which the caller must release; the
        // name is read first, while that reference is held.
        if (info.pFilter) info.pFilter->Release();
        return name;
    };
    EXPECT_EQ(peer_of(u"Input"), u"TCC Video Decoder");
    EXPECT_EQ(peer_of(u"Output 0"), kVideoRendererName);

    ComPtr<IUnknown> second;
    ASSERT_EQ(control->GetOutput(1, second.put()), S_OK);
    EXPECT_EQ(control->GetOutput(2, second.put()), E_INVALIDARG);
    // Output 1 is fetched again because the refused call was given the same pointer to fill.
    ASSERT_EQ(control->GetOutput(1, second.put()), S_OK);
    T_RENDERER_MODE mode{1, 480, 240, 320, 240, {}};
    ASSERT_EQ(second.as<ITCVideoRendererMode>()->SetMode(mode), S_OK);
    EXPECT_EQ(second.as<ITCOutputPath>()->SetWindowUse(FALSE), S_OK);
    // Starting from zeros, the checked fields can match only if GetMode fills them in.
    T_RENDERER_MODE back{};
    second.as<ITCVideoRendererMode>()->GetMode(&back);
    EXPECT_EQ(back.flags, 1u);
    EXPECT_EQ(back.x, 480);
    EXPECT_EQ(back.height, 240);

    ASSERT_EQ(g.as<IMediaControl>()->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.as<IMediaEvent>()->WaitForCompletion(20000, &code), S_OK);
    g.as<IMediaControl>()->Stop();
    // At 25 pictures a second, 0.6 s is about 15 frames, so the limit of 10 leaves room for a few
    // that do not arrive.
    EXPECT_GE(second.as<IRecordedFrames>()->Frames(), 10u);
}

}  // namespace
