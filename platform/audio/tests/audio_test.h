#pragma once
// The file backend on the manual clock: what is played lands in a file the test reads, what
// is recorded comes from a file the test writes, and time moves only when the test says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/message.h"
#include "ce/mmsystem.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/thread.h"

namespace audio_test {

inline WAVEFORMATEX pcm(DWORD rate, WORD channels, WORD bits) {
    WORD align = static_cast<WORD>(channels * bits / 8);
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

inline std::vector<char> ramp(size_t n, int seed = 0) {
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 7 + seed);
    return v;
}

struct Notice {
    UINT message;
    WPARAM device;
    WAVEHDR* header;
};

class FileAudio : public ::testing::Test {
protected:
    void SetUp() override {
        out_path = ce::runtime::runtime_dir() / "played.pcm";
        in_path = ce::runtime::runtime_dir() / "source.pcm";
        setenv("HEADUNIT_AUDIO", "file", 1);
        setenv("HEADUNIT_AUDIO_OUT", out_path.c_str(), 1);
        setenv("HEADUNIT_AUDIO_IN", in_path.c_str(), 1);
        ce::clock::use_manual();
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue takes the notices
    }

    DWORD_PTR me() const { return GetCurrentThreadId(); }

    std::vector<char> played() const {
        std::ifstream f(out_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    void write_source(const std::vector<char>& pcm) const {
        std::ofstream(in_path, std::ios::binary).write(pcm.data(), static_cast<long>(pcm.size()));
    }

    // Device notices posted to this thread, until `count` data notices (done/data) came;
    // the open and close notices go to `others`.
    std::vector<Notice> notices(size_t count) {
        std::vector<Notice> data;
        ce::testing::wait_until([&] {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == MM_WOM_DONE || m.message == MM_WIM_DATA)
                    data.push_back({m.message, m.wParam, reinterpret_cast<WAVEHDR*>(m.lParam)});
                else
                    others.push_back(m.message);
            }
            return data.size() >= count;
        });
        return data;
    }

    // Moves the clock once `n` threads wait on it (the device's worker in the middle of a
    // buffer), so the step lands inside that buffer.
    static void advance_when_waiting(uint64_t ms, int n = 1) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ce::clock::sleepers() < n && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ce::clock::advance(ms);
    }

    std::filesystem::path out_path, in_path;
    std::vector<UINT> others;  // open and close notices
};

struct Header {
    explicit Header(std::vector<char> bytes) : data(std::move(bytes)) {
        hdr.lpData = data.data();
        hdr.dwBufferLength = static_cast<DWORD>(data.size());
    }
    std::vector<char> data;
    WAVEHDR hdr{};
};

}  // namespace audio_test
