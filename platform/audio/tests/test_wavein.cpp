// waveIn on the file backend: known PCM comes back in the queued buffers, in order and at
// the format's rate; stop and reset return what was recorded so far.
#include <atomic>

#include "audio_test.h"

namespace {

using namespace audio_test;

class WaveIn : public FileAudio {
protected:
    void open(const WAVEFORMATEX& f) {
        ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, me(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
    }
    void queue(std::initializer_list<Header*> headers) {
        for (Header* x : headers) {
            ASSERT_EQ(waveInPrepareHeader(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            ASSERT_EQ(waveInAddBuffer(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }
    HWAVEIN h = nullptr;
};

TEST_F(WaveIn, RecordsTheSourceIntoTheBuffersInOrderThenSilence) {
    auto source = ramp(3200, 5);  // 200 ms at 8 kHz mono 16 bits
    write_source(source);
    open(pcm(8000, 1, 16));
    Header a(std::vector<char>(1600, 'x')), b(std::vector<char>(1600, 'x')),
        c(std::vector<char>(2000, 'x'));
    queue({&a, &b});
    ASSERT_EQ(waveInStart(h), MMSYSERR_NOERROR);

    advance_when_waiting(100);
    auto first = notices(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].message, MM_WIM_DATA);
    EXPECT_EQ(first[0].device, reinterpret_cast<WPARAM>(h));
    EXPECT_EQ(first[0].header, &a.hdr);
    EXPECT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(a.hdr.dwBytesRecorded, 1600u);
    EXPECT_EQ(a.data, std::vector<char>(source.begin(), source.begin() + 1600));
    EXPECT_EQ(b.hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE) << "b is still being recorded";

    queue({&c});
    advance_when_waiting(100);
    ASSERT_EQ(notices(1).size(), 1u);
    EXPECT_EQ(b.data, std::vector<char>(source.begin() + 1600, source.end()));
    advance_when_waiting(125);
    ASSERT_EQ(notices(1).size(), 1u);
    EXPECT_EQ(c.hdr.dwBytesRecorded, 2000u);
    EXPECT_EQ(c.data, std::vector<char>(2000, 0)) << "the source has ended";

    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
    notices(0);
    EXPECT_EQ(others, (std::vector<UINT>{MM_WIM_OPEN, MM_WIM_CLOSE}));
}

TEST_F(WaveIn, SilenceOfEightBitPcmIsTheMidpoint) {
    write_source({});
    open(pcm(8000, 1, 8));
    Header a(std::vector<char>(80, 'x'));
    queue({&a});
    waveInStart(h);
    advance_when_waiting(10);
    ASSERT_EQ(notices(1).size(), 1u);
    EXPECT_EQ(a.data, std::vector<char>(80, char(0x80)));
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveIn, StopAndResetReturnWhatWasRecordedSoFar) {
    write_source(ramp(8000));
    open(pcm(8000, 1, 16));
    Header a(std::vector<char>(1600)), b(std::vector<char>(1600)), c(std::vector<char>(1600));
    queue({&a, &b, &c});
    waveInStart(h);
    advance_when_waiting(50);
    // Stop returns the buffer being filled with its half; the others stay queued.
    ASSERT_EQ(waveInStop(h), MMSYSERR_NOERROR);
    EXPECT_EQ(a.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(a.hdr.dwBytesRecorded, 800u);
    EXPECT_EQ(b.hdr.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveInClose(h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(h, &b.hdr, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

    // Recording goes on where the source stopped.
    waveInStart(h);
    advance_when_waiting(25);
    ASSERT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(b.hdr.dwBytesRecorded, 400u);
    EXPECT_EQ(c.hdr.dwBytesRecorded, 0u);
    EXPECT_EQ(c.hdr.dwFlags, WHDR_PREPARED | WHDR_DONE);
    auto source = ramp(8000);
    EXPECT_EQ(std::vector<char>(b.data.begin(), b.data.begin() + 400),
              std::vector<char>(source.begin() + 800, source.begin() + 1200));
    auto back = notices(3);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].header, &a.hdr);
    EXPECT_EQ(back[1].header, &b.hdr);
    EXPECT_EQ(back[2].header, &c.hdr);
    for (Header* x : {&a, &b, &c})
        EXPECT_EQ(waveInUnprepareHeader(h, &x->hdr, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveIn, WithoutASourceThereIsNoCaptureDevice) {
    auto f = pcm(44100, 2, 16);
    EXPECT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInClose(h), MMSYSERR_INVALHANDLE);
}

TEST(WaveInAlsa, RecordsSilenceFromTheNullPcm) {
    setenv("HEADUNIT_AUDIO", "alsa", 1);
    setenv("HEADUNIT_AUDIO_DEVICE", "null", 1);
    auto f = pcm(44100, 2, 16);
    HWAVEIN h = nullptr;
    ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Header a(std::vector<char>(4096, 'x'));
    waveInPrepareHeader(h, &a.hdr, sizeof(WAVEHDR));
    waveInAddBuffer(h, &a.hdr, sizeof(WAVEHDR));
    waveInStart(h);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The capture thread sets the flags while this one polls them.
    auto done = [&] { return std::atomic_ref<DWORD>(a.hdr.dwFlags).load() & WHDR_DONE; };
    while (!done() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(waveInReset(h), MMSYSERR_NOERROR);
    EXPECT_EQ(a.hdr.dwBytesRecorded, 4096u);
    EXPECT_EQ(a.data, std::vector<char>(4096, 0));
    waveInUnprepareHeader(h, &a.hdr, sizeof(WAVEHDR));
    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
}

}  // namespace
