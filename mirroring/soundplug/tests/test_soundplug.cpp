// The plug-in through its six exports, on the file audio backend and the manual clock. A
// ticker moves the clock in small steps while a test runs, so the streams' polls and the
// device's playing time pass quickly; what the tests count (calls, sizes, bytes) does not
// depend on how fast.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "audio_test.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "soundplug.h"
#include "stream_common.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the kit's callbacks saw.
struct Kit {
    std::mutex mu;
    std::vector<int> errors;
    std::vector<int> sizes;            // the size of each data/fill call
    std::vector<uint64_t> call_times;  // platform clock at each call
    std::vector<char> taken;           // input: the bytes handed over
    std::vector<void*> filled;         // output: the data pointer of each fill call
    int calls = 0;
    // Output: the fill callback's answer for call n (0-based); the bytes are a ramp.
    std::function<int(int n, int size)> answer = [](int, int size) { return size; };

    static void on_error(void* ctx, int code, int reserved) {
        auto* k = static_cast<Kit*>(ctx);
        std::lock_guard g(k->mu);
        k->errors.push_back(code);
        EXPECT_EQ(reserved, 0);
    }
    static int on_fill(void* ctx, void* data, int size) {
        auto* k = static_cast<Kit*>(ctx);
        std::lock_guard g(k->mu);
        int n = k->answer(k->calls++, size);
        for (int i = 0; i < std::min(n, size); ++i)
            static_cast<char*>(data)[i] = static_cast<char>(k->calls * 31 + i);
        k->sizes.push_back(size);
        k->call_times.push_back(ce::clock::now_ms());
        k->filled.push_back(data);
        return n;
    }
    static int on_data(void* ctx, void* data, int size) {
        auto* k = static_cast<Kit*>(ctx);
        std::lock_guard g(k->mu);
        k->calls++;
        k->sizes.push_back(size);
        k->call_times.push_back(ce::clock::now_ms());
        k->taken.insert(k->taken.end(), static_cast<char*>(data), static_cast<char*>(data) + size);
        return k->answer(k->calls - 1, size);
    }
    // Waits (real time, bounded) until pred holds under the lock.
    template <class Pred>
    bool until(Pred pred) {
        auto give_up = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard g(mu);
                if (pred()) return true;
            }
            if (Clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

std::vector<char> expected_fill(int call, int n) {
    std::vector<char> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = static_cast<char>((call + 1) * 31 + i);
    return v;
}

class Soundplug : public audio_test::FileAudio {
protected:
    void SetUp() override {
        FileAudio::SetUp();
        ticker = std::thread([this] {
            while (!stop_ticker) {
                ce::clock::advance(10);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    void TearDown() override {
        stop_ticker = true;
        ticker.join();
    }

    std::atomic<bool> stop_ticker{false};
    std::thread ticker;
    Kit kit;
};

TEST(SoundplugSizes, FollowTheFormat) {
    struct Case {
        int rate, channels, bits;
        int buffer_bytes, period_ms, poll_ms;
    };
    for (const Case& c : {Case{48000, 2, 16, 38400, 200, 100}, Case{8000, 1, 8, 9600, 1200, 600},
                          Case{44100, 2, 16, 38400, 217, 108}}) {
        auto s = soundplug::sizes_for(c.rate, c.channels, c.bits);
        ASSERT_TRUE(s) << c.rate;
        EXPECT_EQ(s->buffer_bytes, c.buffer_bytes) << c.rate;
        EXPECT_EQ(s->period_ms, c.period_ms) << c.rate;
        EXPECT_EQ(s->poll_ms, c.poll_ms) << c.rate;
    }
    // Sizes that would overflow, or leave the threads no poll interval.
    for (auto [rate, channels, bits] : {std::tuple{48000, 100000, 100000},
                                        {48000, 9, 16},
                                        {48000, 2, 64},
                                        {9600001, 2, 16},
                                        {0, 2, 16}})
        EXPECT_FALSE(soundplug::sizes_for(rate, channels, bits)) << rate << " " << channels;
}

TEST_F(Soundplug, OpenRefusesWhatItCannotServe) {
    void* h = nullptr;
    const auto err = Kit::on_error;
    const auto fill = Kit::on_fill;
    struct Case {
        const char* what;
        int result;
    };
    const Case cases[] = {
        {"no context", audioout_open(48000, 2, 16, nullptr, err, fill, &h)},
        {"no fill callback", audioout_open(48000, 2, 16, &kit, err, nullptr, &h)},
        {"no handle", audioout_open(48000, 2, 16, &kit, err, fill, nullptr)},
        {"output format without sizes", audioout_open(48000, 100000, 100000, &kit, err, fill, &h)},
        {"output format the device refuses (WAVERR_BADFORMAT 32)",
         audioout_open(48000, 2, 12, &kit, err, fill, &h) + 3304 + 32 - 3301},
        {"input without a capture device (MMSYSERR_NODRIVER 6)",
         audioin_open(8000, 1, 16, &kit, err, Kit::on_data, &h) + 3304 + 6 - 3301},
        {"no data callback", audioin_open(8000, 1, 16, &kit, err, nullptr, &h)},
        {"null output handle closed", audioout_close(nullptr)},
        {"null input handle closed", audioin_close(nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, -3301) << c.what;
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(kit.errors.empty());
}

TEST_F(Soundplug, InputChecksChannelsAndBitsFirst) {
    write_source({});
    struct Case {
        int channels, bits;
        const char* line;
    };
    for (const Case& c : {Case{3, 16, "invalid channel"}, Case{2, 24, "invalid bits per sample"}}) {
        void* h = nullptr;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(audioin_open(8000, c.channels, c.bits, &kit, Kit::on_error, Kit::on_data, &h),
                  -3301);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[ERROR-audioin_open:"), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("] ") + c.line + "\n"), std::string::npos) << err;
        EXPECT_EQ(h, nullptr);
    }
}

TEST_F(Soundplug, OutputPlaysWhatTheKitFillsInBuffersOfTheFormatsSize) {
    // 8 kHz mono 16 bits: 19200-byte buffers; the kit has two full ones and a short one.
    kit.answer = [](int n, int size) { return n < 2 ? size : n == 2 ? 1000 : 0; };
    void* h = nullptr;
    ASSERT_EQ(audioout_open(8000, 1, 16, &kit, Kit::on_error, Kit::on_fill, &h), 0);
    ASSERT_NE(h, nullptr);
    std::vector<char> expected;
    for (int call = 0; call < 3; ++call) {
        auto part = expected_fill(call, call < 2 ? 19200 : 1000);
        expected.insert(expected.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(kit.until([&] { return kit.calls >= 5; }));
    auto give_up = Clock::now() + std::chrono::seconds(20);
    while (played().size() < expected.size() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(played(), expected);
    EXPECT_EQ(audioout_close(h), 0);

    std::lock_guard g(kit.mu);
    int calls_at_close = kit.calls;
    for (int size : kit.sizes) EXPECT_EQ(size, 19200);
    // Nothing yet: the feeder asks again one poll interval (600 ms) later.
    for (size_t i = 4; i < kit.call_times.size(); ++i)
        EXPECT_GE(kit.call_times[i] - kit.call_times[i - 1], 600u);
    EXPECT_TRUE(kit.errors.empty());
    kit.mu.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kit.mu.lock();
    EXPECT_EQ(kit.calls, calls_at_close) << "no callback after close";
}

TEST_F(Soundplug, AFillCallbackThatKeepsFailingEndsTheFeederOnce) {
    // 48 kHz: the feeder asks every 100 ms; 100 failures are 10000 ms and still allowed.
    struct Case {
        int failures;
        bool ends;
    };
    for (const Case& c : {Case{100, false}, Case{101, true}}) {
        Kit k;
        k.answer = [&](int n, int size) {
            return n < c.failures ? -7 : n == c.failures ? size : 0;
        };
        void* h = nullptr;
        ASSERT_EQ(audioout_open(48000, 2, 16, &k, Kit::on_error, Kit::on_fill, &h), 0);
        if (c.ends) {
            ASSERT_TRUE(k.until([&] { return !k.errors.empty(); }));
        } else {
            ASSERT_TRUE(k.until([&] { return k.calls > c.failures + 1; }));
        }
        EXPECT_EQ(audioout_close(h), 0);
        std::lock_guard g(k.mu);
        if (c.ends) {
            EXPECT_EQ(k.errors, std::vector<int>{-3301});
            EXPECT_EQ(k.calls, 101) << "the feeder stopped at the failure that passed 10 s";
        } else {
            EXPECT_TRUE(k.errors.empty());
        }
    }
}

TEST_F(Soundplug, AFillLongerThanTheBufferIsAFailureNotAnOverrun) {
    kit.answer = [](int, int size) { return size + 1; };
    void* h = nullptr;
    ASSERT_EQ(audioout_open(48000, 2, 16, &kit, Kit::on_error, Kit::on_fill, &h), 0);
    ASSERT_TRUE(kit.until([&] { return !kit.errors.empty(); }));
    EXPECT_EQ(audioout_close(h), 0);
    EXPECT_EQ(kit.errors, std::vector<int>{-3301});
    EXPECT_EQ(kit.calls, 1);
    EXPECT_TRUE(played().empty());
}

TEST_F(Soundplug, InputHandsTheKitEachRecordedBufferAtTheFormatsPace) {
    // 8 kHz mono 16 bits: 19200-byte buffers, one every 1200 ms.
    std::vector<char> source(19200 * 3);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 13 + i / 7);
    write_source(source);
    void* h = nullptr;
    uint64_t opened = ce::clock::now_ms();
    ASSERT_EQ(audioin_open(8000, 1, 16, &kit, Kit::on_error, Kit::on_data, &h), 0);
    ASSERT_TRUE(kit.until([&] { return kit.calls >= 3; }));
    EXPECT_EQ(audioin_close(h), 0);

    std::lock_guard g(kit.mu);
    int calls_at_close = kit.calls;
    for (int size : kit.sizes) EXPECT_EQ(size, 19200);
    EXPECT_EQ(std::vector<char>(kit.taken.begin(), kit.taken.begin() + long(source.size())),
              source);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GE(kit.call_times[i] - opened, 1200u * (i + 1)) << "buffer " << i;
    EXPECT_TRUE(kit.errors.empty());
    kit.mu.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kit.mu.lock();
    EXPECT_EQ(kit.calls, calls_at_close) << "no callback after close";
}

TEST_F(Soundplug, ADataCallbackFailureIsReportedOnceAndEndsTheInput) {
    write_source(std::vector<char>(9600 * 4));
    kit.answer = [](int n, int) { return n == 1 ? -1 : 0; };
    void* h = nullptr;
    ASSERT_EQ(audioin_open(8000, 1, 8, &kit, Kit::on_error, Kit::on_data, &h), 0);
    ASSERT_TRUE(kit.until([&] { return !kit.errors.empty(); }));
    // Well past two more buffers' time: no more data comes.
    uint64_t until = ce::clock::now_ms() + 3000;
    while (ce::clock::now_ms() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(audioin_close(h), 0);
    EXPECT_EQ(kit.errors, std::vector<int>{-3301});
    EXPECT_EQ(kit.calls, 2);
}

TEST_F(Soundplug, CapabilityIsWhetherTheDeviceOpens) {
    struct Case {
        int (*check)(int, int, int);
        int rate, channels, bits;
        bool source;
        int expected;
    };
    const Case cases[] = {
        {audioout_checkcapability, 48000, 2, 16, false, 1},
        {audioout_checkcapability, 8000, 1, 8, false, 1},
        {audioout_checkcapability, 48000, 2, 12, false, 0},
        {audioout_checkcapability, 48000, 65538, 16, false, 0},  // not two channels in disguise
        {audioin_checkcapability, 44100, 2, 16, false, 0},       // no capture device
        {audioin_checkcapability, 44100, 2, 16, true, 1},
    };
    for (const Case& c : cases) {
        if (c.source) write_source({});
        EXPECT_EQ(c.check(c.rate, c.channels, c.bits), c.expected) << c.rate << " " << c.bits;
    }
}

// The clock moves only when a test says, so what happens at each poll can be counted.
class SoundplugOnItsClock : public audio_test::FileAudio {
protected:
    void TearDown() override { unsetenv("HEADUNIT_AUDIO_HOLD"); }

    // Waits (real time, bounded) until `n` threads sleep on the clock.
    static bool sleeping(int n) {
        auto give_up = Clock::now() + std::chrono::seconds(20);
        while (ce::clock::sleepers() < n && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ce::clock::sleepers() >= n;
    }

    // Closes the output stream while the clock stands still: its result, or nothing when
    // the close waited for the clock (which is then moved on until the close ends).
    static std::optional<int> close_at_once(void* h) {
        std::atomic<bool> done{false};
        int result = 0;
        std::thread closer([&] {
            result = audioout_close(h);
            done = true;
        });
        auto give_up = Clock::now() + std::chrono::seconds(20);
        while (!done && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool at_once = done;
        while (!done) {
            ce::clock::advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        closer.join();
        return at_once ? std::optional(result) : std::nullopt;
    }

    Kit kit;
};

TEST_F(SoundplugOnItsClock, NoAvailableBufferFromTheThirdTryWhileTheDeviceKeepsAllTen) {
    setenv("HEADUNIT_AUDIO_HOLD", "1", 1);
    void* h = nullptr;
    ASSERT_EQ(audioout_open(48000, 2, 16, &kit, Kit::on_error, Kit::on_fill, &h), 0);
    // All ten buffers are filled and written; the feeder finds none free and sleeps its
    // first try, the message thread its poll (100 ms each).
    ASSERT_TRUE(kit.until([&] { return kit.calls == 10; }));
    ASSERT_TRUE(sleeping(2));
    EXPECT_EQ(ce::testing::capture_stderr([] { ce::clock::advance_settled(100); }), "")
        << "the second try is silent";
    // The third and fourth each say so once. A loaded machine may print a line after its
    // advance has settled, so both are read together, with a moment for the last one.
    const std::string said = ce::testing::capture_stderr([] {
        ce::clock::advance_settled(100);
        ce::clock::advance_settled(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    const std::regex lines(R"((\[ERROR-feeder_main:\d+\] \[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\] )"
                           R"(NO AVAILABLE BUFFER!!! \(0\)\n){2})");
    EXPECT_TRUE(std::regex_match(said, lines)) << said;
    EXPECT_TRUE(played().empty());

    // The reset gives the ten back and the message thread takes them in without a poll.
    EXPECT_EQ(close_at_once(h), std::optional(0));
    std::lock_guard g(kit.mu);
    EXPECT_EQ(kit.calls, 10);
    EXPECT_TRUE(kit.errors.empty());
}

TEST_F(SoundplugOnItsClock, CloseAfterTheMessageThreadEndedDoesNotWaitForTheBuffers) {
    setenv("HEADUNIT_AUDIO_HOLD", "1", 1);
    void* h = nullptr;
    ASSERT_EQ(audioout_open(48000, 2, 16, &kit, Kit::on_error, Kit::on_fill, &h), 0);
    ASSERT_TRUE(kit.until([&] { return kit.calls == 10; }));
    // A stray done notice for a buffer the device still holds: its unprepare fails
    // (WAVERR_STILLPLAYING 33), and the message thread reports it and ends.
    auto* held = static_cast<WAVEHDR*>(kit.filled[0]) - 1;
    ASSERT_TRUE(PostThreadMessageW(soundplug::output_notice_thread(h), MM_WOM_DONE, 0,
                                   reinterpret_cast<LPARAM>(held)));
    ASSERT_TRUE(kit.until([&] { return !kit.errors.empty(); }));
    EXPECT_EQ(kit.errors, std::vector<int>{-(3304 + 33)});
    // The buffers the reset returns have nobody to take them back into the ring.
    EXPECT_EQ(close_at_once(h), std::optional(0));
}

TEST_F(SoundplugOnItsClock, CloseAtALowRateReturnsAtOnce) {
    // 2000 Hz: a buffer plays 4800 ms and the threads poll every 2400 ms.
    void* h = nullptr;
    ASSERT_EQ(audioout_open(2000, 1, 16, &kit, Kit::on_error, Kit::on_fill, &h), 0);
    ASSERT_TRUE(kit.until([&] { return kit.calls == 10; }));
    // The device plays the first buffer; the feeder and the message thread sleep.
    ASSERT_TRUE(sleeping(3));
    EXPECT_EQ(close_at_once(h), std::optional(0));
    std::lock_guard g(kit.mu);
    EXPECT_TRUE(kit.errors.empty());
}

TEST(SoundplugLibrary, ExportsTheSixFunctionsByName) {
    setenv("HEADUNIT_AUDIO", "file", 1);
    HMODULE lib = LoadLibraryW(u"soundplug.dll");
    ASSERT_NE(lib, nullptr);
    for (const char* name : {"audioout_open", "audioout_close", "audioout_checkcapability",
                             "audioin_open", "audioin_close", "audioin_checkcapability"})
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(lib, "waveOutOpen"), nullptr) << "the platform inside stays hidden";
    auto check =
        reinterpret_cast<int (*)(int, int, int)>(GetProcAddress(lib, "audioout_checkcapability"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check(48000, 2, 16), 1);
    auto close = reinterpret_cast<int (*)(void*)>(GetProcAddress(lib, "audioout_close"));
    EXPECT_EQ(close(nullptr), -3301);
    FreeLibrary(lib);
}

}  // namespace
