#include "AudioCtrl.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ce/debug.h"

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

int16_t sample_at(const char* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(p[0])) |
                                static_cast<uint16_t>(static_cast<uint8_t>(p[1])) << 8);
}

}  // namespace

TCAudioCtrlAPI::TCAudioCtrlAPI() {
    say("[TCAudioCtrlAPI::TCAudioCtrlAPI]\n");
}

TCAudioCtrlAPI::~TCAudioCtrlAPI() {
    CloseAudioIn();
    say("[TCAudioCtrlAPI::~TCAudioCtrlAPI]\n");
}

bool TCAudioCtrlAPI::StartAudioIn(HWND receiver) {
    say("[TCAudioCtrlAPI::StartAudioIn]\n");
    if (m_hWaveIn) return m_bRunning;
    for (auto& b : m_buffers) b.assign(kBufferBytes, 0);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    if (waveInOpen(&m_hWaveIn, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(receiver), 0,
                   CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        m_hWaveIn = nullptr;
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        m_headers[i] = WAVEHDR{};
        m_headers[i].lpData = m_buffers[i].data();
        m_headers[i].dwBufferLength = kBufferBytes;
        m_headers[i].dwLoops = 1;
        m_bPrepared[i] =
            waveInPrepareHeader(m_hWaveIn, &m_headers[i], sizeof(WAVEHDR)) == MMSYSERR_NOERROR;
        if (m_bPrepared[i]) waveInAddBuffer(m_hWaveIn, &m_headers[i], sizeof(WAVEHDR));
    }
    waveInStart(m_hWaveIn);
    m_bRunning = true;
    return true;
}

void TCAudioCtrlAPI::StopAudioIn() {
    if (!m_bRunning) return;
    // From here no returned buffer is measured or queued again.
    m_bRunning = false;
    waveInReset(m_hWaveIn);
    // The device returns every queued buffer at the reset; wait for that (bounded) before
    // the buffers go, so no late recording writes into freed memory.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto all_done = [this] {
        for (int i = 0; i < kBuffers; ++i)
            if (m_bPrepared[i] &&
                (std::atomic_ref<DWORD>(m_headers[i].dwFlags).load() & WHDR_INQUEUE))
                return false;
        return true;
    };
    while (!all_done()) {
        if (std::chrono::steady_clock::now() > limit) {
            OutputDebugString(u"[TCAudioCtrlAPI::StopAudioIn] buffers not returned\n");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    say("[TCAudioCtrlAPI::StopAudioIn]::waveInClose\n");
    CloseDevice();
}

void TCAudioCtrlAPI::CloseDevice() {
    if (!m_hWaveIn) return;
    for (int i = 0; i < kBuffers; ++i) {
        if (m_bPrepared[i]) waveInUnprepareHeader(m_hWaveIn, &m_headers[i], sizeof(WAVEHDR));
        m_bPrepared[i] = false;
    }
    if (waveInClose(m_hWaveIn) != MMSYSERR_NOERROR)
        OutputDebugString(u"[TCAudioCtrlAPI] waveInClose failed\n");
    m_hWaveIn = nullptr;
}

void TCAudioCtrlAPI::CloseAudioIn() {
    StopAudioIn();
    CloseDevice();  // a device opened but never started
    bool had = false;
    for (auto& b : m_buffers) {
        had = had || !b.empty();
        std::vector<char>().swap(b);
    }
    if (had) say("[TCAudioCtrlAPI::CloseAudioIn]\n");
}

bool TCAudioCtrlAPI::Ours(const WAVEHDR* header) const {
    for (const auto& h : m_headers)
        if (header == &h) return true;
    return false;
}

bool TCAudioCtrlAPI::OnData(WAVEHDR* header, DWORD* left, DWORD* right) {
    if (!m_bRunning || !Ours(header)) return false;
    DWORD n = header->dwBytesRecorded;
    bool measured = n > 0 && n <= header->dwBufferLength;
    if (measured) {
        Levels(header->lpData, n, left, right);
        char line[48];
        std::snprintf(line, sizeof line, "InputVol = %u, %u\n", *left, *right);
        say(line);
    }
    waveInAddBuffer(m_hWaveIn, header, sizeof(WAVEHDR));
    return measured;
}

void TCAudioCtrlAPI::Levels(const char* data, DWORD bytes, DWORD* left, DWORD* right) {
    uint64_t l = 0, r = 0;
    for (DWORD at = 0; at + 4 <= bytes; at += 4) {
        l += static_cast<uint64_t>(std::abs(static_cast<int>(sample_at(data + at))));
        r += static_cast<uint64_t>(std::abs(static_cast<int>(sample_at(data + at + 2))));
    }
    DWORD samples = bytes / 2;
    *left = samples ? static_cast<DWORD>(l / samples) : 0;
    *right = samples ? static_cast<DWORD>(r / samples) : 0;
}
