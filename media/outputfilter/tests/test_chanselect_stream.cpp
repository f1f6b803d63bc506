// Chanselect on real PCM made by sox at test time: what reaches the renderer is the
// decoded audio, byte for byte, and a selection made from another thread mid-stream puts
// one new type on the next sample with the renderer stopped and run once around it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "chanselect_fixture.h"

namespace {

namespace fs = std::filesystem;
using chanselect_test::Chain;
using chanselect_test::Pcm;

struct Clip {
    const char* name;
    std::vector<std::string> format;  // sox's output options, none: the alsa-utils prompt
    std::vector<std::string> effects;
    WORD channels;
    DWORD rate;
    WORD bits;
};

// The alsa-utils prompt is a real 48 kHz mono recording; sox makes it when it is absent.
fs::path alsa_prompt() {
    fs::path p = "/usr/share/sounds/alsa/Front_Center.wav";
    return fs::exists(p) ? p : fs::path();
}

std::optional<Pcm> make_clip(const Clip& clip, fs::path* file) {
    *file = chanselect_test::scratch_dir() / clip.name;
    if (clip.format.empty()) {
        fs::path prompt = alsa_prompt();
        if (!prompt.empty())
            *file = prompt;
        else if (!chanselect_test::sox({"-n", "-r", "48000", "-c", "1", "-b", "16", file->string(),
                                        "synth", "1.4", "pinknoise", "vol", "0.3"}))
            return std::nullopt;
    } else {
        std::vector<std::string> args{"-n"};
        args.insert(args.end(), clip.format.begin(), clip.format.end());
        args.push_back(file->string());
        args.insert(args.end(), clip.effects.begin(), clip.effects.end());
        if (!chanselect_test::sox(args)) return std::nullopt;
    }
    return chanselect_test::read_wav(*file);
}

// The file decoded by sox to raw samples: what the renderer must receive.
std::vector<BYTE> decoded(const fs::path& wav, const Clip& clip) {
    fs::path raw = chanselect_test::scratch_dir() / (std::string(clip.name) + ".raw");
    std::string encoding = clip.bits == 8 ? "unsigned-integer" : "signed-integer";
    if (!chanselect_test::sox({wav.string(), "-t", "raw", "-e", encoding, "-b",
                               std::to_string(clip.bits), raw.string()}))
        return {};
    std::ifstream in(raw, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

const Clip kClips[] = {
    {"stereo44.wav",
     {"-r", "44100", "-c", "2", "-b", "16"},
     {"synth", "0.5", "sine", "440", "sine", "660"},
     2,
     44100,
     16},
    {"mono8.wav",
     {"-r", "22050", "-c", "1", "-b", "8"},
     {"synth", "0.5", "sine", "300"},
     1,
     22050,
     8},
    {"mono48.wav", {}, {}, 1, 48000, 16},
};

// Pushes the clip through in buffer-sized pieces.
HRESULT push_all(Chain& c, const std::vector<BYTE>& data, size_t from, size_t to) {
    const size_t piece = static_cast<size_t>(c.source->buffer_size);
    for (size_t at = from; at < to; at += piece) {
        size_t n = std::min(piece, to - at);
        HRESULT hr =
            c.source->push(data.data() + at, static_cast<LONG>(n), static_cast<REFERENCE_TIME>(at));
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

TEST(ChanselectStream, TheRendererGetsTheDecodedBytesExactly) {
    for (const Clip& clip : kClips) {
        SCOPED_TRACE(clip.name);
        fs::path file;
        auto pcm = make_clip(clip, &file);
        if (!pcm) GTEST_SKIP() << "sox is not installed";
        ASSERT_EQ(pcm->channels, clip.channels);
        ASSERT_EQ(pcm->rate, clip.rate);
        ASSERT_EQ(pcm->bits, clip.bits);
        std::vector<BYTE> reference = decoded(file, clip);
        ASSERT_FALSE(reference.empty());

        Chain c({pcm->type}, 4096);
        ASSERT_EQ(c.connect(), S_OK);
        const WAVEFORMATEXTENSIBLE* w = mediatest::extensible(c.sink->pin().CurrentMediaType());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Format.nChannels, clip.channels);
        EXPECT_EQ(w->Format.nSamplesPerSec, clip.rate);
        EXPECT_EQ(w->Format.wBitsPerSample, clip.bits);
        EXPECT_EQ(w->dwChannelMask, 0x0Cu);
        if (clip.channels == 2 && clip.rate == 44100) {
            EXPECT_EQ(w->Format.nBlockAlign, 4);
            EXPECT_EQ(w->Format.nAvgBytesPerSec, 176400u);
        }

        ASSERT_EQ(c.graph->run(), S_OK);
        ASSERT_EQ(push_all(c, pcm->data, 0, pcm->data.size()), S_OK);
        ASSERT_EQ(c.source->end_of_stream(), S_OK);
        EXPECT_EQ(c.sink->all_bytes(), reference);
        EXPECT_EQ(c.sink->eos_count(), 1);
        for (const auto& r : c.sink->received()) EXPECT_FALSE(r.has_type) << "no change asked";
        EXPECT_EQ(c.sink->stops, 0);
        c.graph->stop();
    }
}

TEST(ChanselectStream, ASelectionFromAnotherThreadMidStreamChangesTheNextSample) {
    fs::path file;
    auto pcm = make_clip(kClips[0], &file);
    if (!pcm) GTEST_SKIP() << "sox is not installed";
    Chain c({pcm->type}, 4096);
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.graph->run(), S_OK);

    const size_t half = pcm->data.size() / 2 / 4096 * 4096;
    std::mutex m;
    std::condition_variable cv;
    bool halfway = false, selected = false;
    HRESULT first = E_FAIL, second = E_FAIL;
    std::thread streaming([&] {
        first = push_all(c, pcm->data, 0, half);
        {
            std::unique_lock lock(m);
            halfway = true;
            cv.notify_all();
            cv.wait(lock, [&] { return selected; });
        }
        second = push_all(c, pcm->data, half, pcm->data.size());
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return halfway; });
    }
    size_t before = c.sink->received().size();
    ASSERT_EQ(c.control()->SetSelection(2), S_OK);
    {
        std::lock_guard lock(m);
        selected = true;
        cv.notify_all();
    }
    streaming.join();
    ASSERT_EQ(first, S_OK);
    ASSERT_EQ(second, S_OK);

    auto got = c.sink->received();
    ASSERT_GT(got.size(), before);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].has_type, i == before) << "sample " << i;
    const WAVEFORMATEXTENSIBLE* w = mediatest::extensible(got[before].type);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->dwChannelMask, 0x30u);
    EXPECT_EQ(w->Format.nChannels, 2);
    EXPECT_EQ(w->Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(c.sink->stops, 1);
    EXPECT_EQ(c.sink->runs, 2) << "the graph's run, then the one around the change";
    EXPECT_EQ(c.sink->last_run_start, 0);
    EXPECT_EQ(c.sink->all_bytes(), pcm->data) << "no byte lost";
    c.graph->stop();
}

}  // namespace
