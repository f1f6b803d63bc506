// waveOut on the file backend: formats, the order and timing of completions, reset, and
// the refusals callers rely on.
#include "audio_test.h"
#include "ce/audio_output.h"
#include "ce/testing.h"

namespace {

using namespace audio_test;

WAVEFORMATEXTENSIBLE extensible(DWORD rate, WORD channels, WORD bits, DWORD mask) {
    WAVEFORMATEXTENSIBLE x{};
    x.Format = pcm(rate, channels, bits);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = bits;
    x.dwChannelMask = mask;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return x;
}

class WaveOut : public FileAudio {};

TEST_F(WaveOut, OpensThePcmFormatsItPlaysAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::function<void(WAVEFORMATEXTENSIBLE&)> change;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"48 kHz stereo 16 bits, extensible", [](auto&) {}, MMSYSERR_NOERROR},
        {"8 kHz mono 8 bits, plain", [](auto& x) { x.Format = pcm(8000, 1, 8); }, MMSYSERR_NOERROR},
        {"44.1 kHz 6 channels 24 bits", [](auto& x) { x.Format = pcm(44100, 6, 24); },
         MMSYSERR_NOERROR},
        {"float samples", [](auto& x) { x.Format = pcm(48000, 2, 32), x.Format.wFormatTag = 3; },
         WAVERR_BADFORMAT},
        {"12 bits", [](auto& x) { x.Format = pcm(48000, 2, 12); }, WAVERR_BADFORMAT},
        {"no channels", [](auto& x) { x.Format = pcm(48000, 0, 16); }, WAVERR_BADFORMAT},
        {"no rate", [](auto& x) { x.Format = pcm(0, 2, 16); }, WAVERR_BADFORMAT},
        {"block alignment off", [](auto& x) { x.Format.nBlockAlign = 2; }, WAVERR_BADFORMAT},
        {"byte rate off", [](auto& x) { x.Format.nAvgBytesPerSec = 1000; }, WAVERR_BADFORMAT},
        {"extension too short", [](auto& x) { x.Format.cbSize = 10; }, WAVERR_BADFORMAT},
        {"not a PCM sub-format", [](auto& x) { x.SubFormat.Data1 = 3; }, WAVERR_BADFORMAT},
        {"valid bits below the container", [](auto& x) { x.Samples.wValidBitsPerSample = 12; },
         WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        auto x = extensible(48000, 2, 16, SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY);
        c.change(x);
        HWAVEOUT h = nullptr;
        EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &x.Format, 0, 0, CALLBACK_NULL), c.expected)
            << c.what;
        if (c.expected == MMSYSERR_NOERROR) {
            EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR) << c.what;
        }
    }
}

TEST_F(WaveOut, RefusesBadOpenArguments) {
    auto f = pcm(48000, 2, 16);
    HWAVEOUT h = nullptr;
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&h, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, 0x8), MMSYSERR_INVALFLAG);
    ASSERT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, BuffersComeBackInOrderOnceTheyHaveHadTheirPlayingTime) {
    auto f = pcm(8000, 1, 16);  // 1600 bytes play 100 ms
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, me(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
    Header a(ramp(1600, 1)), b(ramp(1600, 2)), c(ramp(1600, 3));
    for (Header* x : {&a, &b, &c}) {
        ASSERT_EQ(waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(x->hdr.dwFlags, WHDR_PREPARED);
        ASSERT_EQ(waveOutWrite(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

    advance_when_waiting(150);  // a has played, b is half way
    auto first = notices(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].message, MM_WOM_DONE);
    EXPECT_EQ(first[0].device, reinterpret_cast<WPARAM>(h));
    EXPECT_EQ(first[0].header, &a.hdr);
    EXPECT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(b.hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    advance_when_waiting(150);  // b ends at 200 and c at 300
    auto rest = notices(2);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].header, &b.hdr);
    EXPECT_EQ(rest[1].header, &c.hdr);
    EXPECT_EQ(c.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);

    std::vector<char> all = a.data;
    all.insert(all.end(), b.data.begin(), b.data.end());
    all.insert(all.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(played(), all);
    for (Header* x : {&a, &b, &c})
        EXPECT_EQ(waveOutUnprepareHeader(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    notices(0);
    EXPECT_EQ(others, (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_CLOSE}));
}

TEST_F(WaveOut, ResetReturnsEveryQueuedBufferAndDropsWhatWasNotPlayed) {
    auto f = pcm(8000, 1, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, me(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
    Header a(ramp(1600, 1)), b(ramp(1600, 2)), c(ramp(1600, 3));
    for (Header* x : {&a, &b, &c}) {
        waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR));
        waveOutWrite(h, &x->hdr, sizeof(WAVEHDR));
    }
    advance_when_waiting(50);  // a is playing
    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    for (Header* x : {&a, &b, &c}) EXPECT_EQ(x->hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    auto done = notices(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].header, &a.hdr);
    EXPECT_EQ(done[1].header, &b.hdr);
    EXPECT_EQ(done[2].header, &c.hdr);
    EXPECT_EQ(played(), a.data) << "only the buffer that had begun reached the device";

    // The device plays on after a reset.
    ASSERT_EQ(waveOutWrite(h, &b.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    advance_when_waiting(100);
    ASSERT_EQ(notices(1).size(), 1u);
    std::vector<char> expected = a.data;
    expected.insert(expected.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, APartialFrameIsPlayedWithTheNextBuffer) {
    auto f = pcm(8000, 2, 16);  // 4-byte frames
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, me(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
    Header a(ramp(6, 1)), b(ramp(2, 9));
    for (Header* x : {&a, &b}) {
        waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR));
        waveOutWrite(h, &x->hdr, sizeof(WAVEHDR));
    }
    advance_when_waiting(1);
    ASSERT_EQ(notices(2).size(), 2u);
    std::vector<char> expected = a.data;
    expected.insert(expected.end(), b.data.begin(), b.data.end());
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, RefusesHeadersAndHandlesItCannotUse) {
    auto f = pcm(8000, 1, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Header a(ramp(1600));
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(h, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutPrepareHeader(h, &a.hdr, sizeof(WAVEHDR) - 1), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutPrepareHeader(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    // A reset right after a write may empty the queue between the device seeing the buffer
    // and taking it; the device goes on working.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
        ASSERT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    EXPECT_EQ(waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutSetVolume(h, 0xFFFFFFFF), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

    // A closed handle, or one of the other direction, names nothing.
    EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(h, &a.hdr, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutSetVolume(h, 0), MMSYSERR_INVALHANDLE);
    write_source(ramp(16));
    HWAVEIN in = nullptr;
    ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(reinterpret_cast<HWAVEOUT>(in)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// ALSA's "null" PCM stands in for a sound card: the ALSA backend runs on any machine.
TEST(WaveOutAlsa, PlaysIntoTheNullPcmAndReportsAMissingDevice) {
    setenv("HEADUNIT_AUDIO", "alsa", 1);
    setenv("HEADUNIT_AUDIO_DEVICE", "null", 1);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    auto f = pcm(48000, 2, 16);
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, GetCurrentThreadId(), 0, CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    Header a(ramp(3840)), b(ramp(3842));  // b ends in half a frame
    for (Header* x : {&a, &b}) {
        waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR));
        ASSERT_EQ(waveOutWrite(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    std::vector<WAVEHDR*> done;
    ce::testing::wait_until([&] {
        while (PeekMessageW(&m, nullptr, MM_WOM_DONE, MM_WOM_DONE, PM_REMOVE))
            done.push_back(reinterpret_cast<WAVEHDR*>(m.lParam));
        return done.size() >= 2;
    });
    EXPECT_EQ(done, (std::vector<WAVEHDR*>{&a.hdr, &b.hdr}));
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);

    setenv("HEADUNIT_AUDIO_DEVICE", "hu_no_such_pcm", 1);
    EXPECT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
}

}  // namespace

namespace {

using namespace audio_test;

DWORD position(HWAVEOUT h, UINT type) {
    MMTIME t{type, {0}};
    EXPECT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, type);
    return t.u.sample;
}

class WaveOutPosition : public FileAudio {};

TEST_F(WaveOutPosition, CountsWhatHasBeenHeardAndStartsAgainAtReset) {
    auto f = pcm(8000, 2, 16);  // 4-byte frames
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, me(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
    EXPECT_EQ(position(h, TIME_SAMPLES), 0u);
    Header a(ramp(8000 * 4)), b(ramp(8000 * 4));  // one second each
    for (Header* x : {&a, &b}) {
        waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR));
        waveOutWrite(h, &x->hdr, sizeof(WAVEHDR));
    }
    advance_when_waiting(250);  // a quarter of the way into the first buffer
    EXPECT_EQ(position(h, TIME_SAMPLES), 2000u);
    EXPECT_EQ(position(h, TIME_BYTES), 8000u);
    EXPECT_EQ(position(h, TIME_MS), 250u);
    ce::clock::advance(750);
    ASSERT_EQ(notices(1).size(), 1u);
    advance_when_waiting(500);  // half way into the second
    EXPECT_EQ(position(h, TIME_MS), 1500u);

    ASSERT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(position(h, TIME_SAMPLES), 0u);
    MMTIME other{0x10, {0}};  // a format the device does not count in: bytes instead
    EXPECT_EQ(waveOutGetPosition(h, &other, sizeof other), MMSYSERR_NOERROR);
    EXPECT_EQ(other.wType, TIME_BYTES);
    EXPECT_EQ(waveOutGetPosition(h, &other, 2), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetPosition(h, &other, sizeof other), MMSYSERR_INVALHANDLE);
}

}  // namespace

namespace {

using namespace audio_test;

// The outputs of a machine without a sound card: the null backend, and ALSA's "null" PCM,
// which takes whatever comes at once. Each case runs in a process of its own (the backend is
// chosen once per process).
struct CardlessCase {
    const char* name;
    const char* backend;
    const char* device;
    uint64_t lead_ms;  // how far ahead of its sound the output may take PCM
};
void PrintTo(const CardlessCase& c, std::ostream* out) {
    *out << c.name;
}

class WaveOutWithoutCard : public ::testing::TestWithParam<CardlessCase> {
protected:
    void SetUp() override {
        setenv("HEADUNIT_AUDIO", GetParam().backend, 1);
        setenv("HEADUNIT_AUDIO_DEVICE", GetParam().device, 1);
        ce::clock::use_manual();
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    }

    // The clock moves once the device waits on it; with `settle`, the device waits on it
    // again afterwards, having taken the step.
    static void advance(uint64_t ms, bool settle) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ce::clock::sleepers() < 1 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (settle)
            ASSERT_TRUE(ce::clock::advance_settled(ms));
        else
            ce::clock::advance(ms);
    }

    static std::vector<WAVEHDR*> done() {
        std::vector<WAVEHDR*> out;
        MSG m;
        while (PeekMessageW(&m, nullptr, MM_WOM_DONE, MM_WOM_DONE, PM_REMOVE))
            out.push_back(reinterpret_cast<WAVEHDR*>(m.lParam));
        return out;
    }
};

// A buffer comes back once it has had its playing time (early by the output's lead at most),
// and the position never runs ahead of the clock by more than that lead.
TEST_P(WaveOutWithoutCard, PlaysNoFasterThanTheClock) {
    const uint64_t lead = GetParam().lead_ms;
    auto f = pcm(8000, 1, 16);  // 16000 bytes play one second
    HWAVEOUT h = nullptr;
    ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, GetCurrentThreadId(), 0, CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    Header a(ramp(16000, 1)), b(ramp(16000, 2));
    for (Header* x : {&a, &b}) {
        waveOutPrepareHeader(h, &x->hdr, sizeof(WAVEHDR));
        ASSERT_EQ(waveOutWrite(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    struct Step {
        uint64_t advance_ms;
        size_t done;  // buffers back by then
    };
    uint64_t now = 0;
    std::vector<WAVEHDR*> back;
    for (Step s : {Step{0, 0}, Step{500, 0}, Step{1000 - lead - 100, 0}, Step{1000, 1},
                   Step{1900 - lead, 1}, Step{2000, 2}}) {
        // Until the last buffer is back the device goes on waiting on the clock.
        if (s.advance_ms > now) advance(s.advance_ms - now, s.done < 2);
        now = std::max(now, s.advance_ms);
        SCOPED_TRACE("at " + std::to_string(now) + " ms");
        if (s.done == 2) {
            ce::testing::wait_until([&] {
                auto more = done();
                back.insert(back.end(), more.begin(), more.end());
                return back.size() >= 2;
            });
        } else {
            auto more = done();
            back.insert(back.end(), more.begin(), more.end());
        }
        EXPECT_EQ(back.size(), s.done);
        MMTIME t{TIME_MS, {0}};
        ASSERT_EQ(waveOutGetPosition(h, &t, sizeof t), MMSYSERR_NOERROR);
        EXPECT_LE(t.u.ms, now + lead);
        if (lead == 0) {
            EXPECT_EQ(t.u.ms, std::min<uint64_t>(now, 2000));
        }
    }
    EXPECT_EQ(back, (std::vector<WAVEHDR*>{&a.hdr, &b.hdr}));
    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaveOutWithoutCard,
                         ::testing::Values(CardlessCase{"NullBackend", "null", "", 0},
                                           CardlessCase{"AlsaNullPcm", "alsa", "null", 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no PCM to open (no sound card, or a device name that names nothing), the choice falls
// to the null output, says so in one line for the process, and ALSA's own complaints stay
// off the terminal.
TEST(WaveOutChoice, FallsToThePacedNullOutputWhenAlsaHasNoDevice) {
    unsetenv("HEADUNIT_AUDIO");
    setenv("HEADUNIT_AUDIO_DEVICE", "hu_no_such_pcm", 1);
    ce::clock::use_manual();
    auto f = pcm(8000, 1, 16);
    std::string err = ce::testing::capture_stderr([&] {
        for (int track = 0; track < 3; ++track) {
            HWAVEOUT h = nullptr;
            ASSERT_EQ(waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
            EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
        }
    });
    const std::string line = ce::audio::output_line();
    EXPECT_EQ(line.rfind("audio: null (", 0), 0u) << line;
    EXPECT_NE(line.find("alsa declined: cannot open ALSA PCM \"hu_no_such_pcm\""),
              std::string::npos)
        << line;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    size_t lines = 0;
    for (size_t at = err.find("audio: "); at != std::string::npos; at = err.find("audio: ", at + 1))
        ++lines;
    EXPECT_LE(lines, 1u) << "one line for the process, not one for each open:\n" << err;
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

}  // namespace
