#pragma once
// Microphone capture for the level meter: two 16 KiB buffers of 44.1 kHz 16-bit stereo PCM
// (about 93 ms each) circulate between the wave-in device and the receiving window, which
// measures each returned buffer and hands it back.
#include <vector>

#include "ce/mmsystem.h"
#include "ce/window.h"

class TCAudioCtrlAPI {
public:
    static constexpr DWORD kBufferBytes = 0x4000;
    static constexpr int kBuffers = 2;

    TCAudioCtrlAPI();
    ~TCAudioCtrlAPI();
    TCAudioCtrlAPI(const TCAudioCtrlAPI&) = delete;
    TCAudioCtrlAPI& operator=(const TCAudioCtrlAPI&) = delete;

    // Opens the default device with window notices to `receiver` and starts recording into
    // both buffers; false when the device cannot be opened.
    bool StartAudioIn(HWND receiver);
    // Ends the recording: no buffer is measured or queued again, the device returns every
    // buffer (waiting for that, bounded), and the device closes.
    void StopAudioIn();
    // Unprepares and frees the buffers (stopping first when still running).
    void CloseAudioIn();

    // A buffer came back (MM_WIM_DATA's header): its levels when measured. While running the
    // buffer is queued again; after the stop, or for a header that is not one of ours,
    // nothing is touched. An empty buffer is not measured.
    bool OnData(WAVEHDR* header, DWORD* left, DWORD* right);
    bool Running() const { return m_bRunning; }
    bool Open() const { return m_hWaveIn != nullptr; }

    // The mean absolute left and right samples of `bytes` of frames, each sum divided by the
    // count of samples of both channels (bytes / 2).
    static void Levels(const char* data, DWORD bytes, DWORD* left, DWORD* right);

private:
    bool Ours(const WAVEHDR* header) const;
    void CloseDevice();

    std::vector<char> m_buffers[kBuffers];
    WAVEHDR m_headers[kBuffers]{};
    bool m_bPrepared[kBuffers]{};
    HWAVEIN m_hWaveIn = nullptr;
    bool m_bRunning = false;
};
