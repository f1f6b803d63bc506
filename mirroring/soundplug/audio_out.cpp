// The output stream: a feeder thread asks the kit for PCM and writes it to the wave-out
// device; a message thread takes the device's returned buffers back into the free ring.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/message.h"
#include "ce/systime.h"
#include "soundplug.h"
#include "stream_common.h"

namespace soundplug {
namespace {

constexpr int kFillFailureLimitMs = 10000;

// The buffers not queued at the device, oldest first.
class FreeRing {
public:
    bool put(WAVEHDR* h) {
        std::lock_guard guard(lock_);
        if (count_ == kBuffers) return false;
        write_ = (write_ + 1) % kBuffers;
        slots_[static_cast<size_t>(write_)] = h;
        ++count_;
        return true;
    }
    WAVEHDR* peek() {
        std::lock_guard guard(lock_);
        return count_ ? slots_[static_cast<size_t>(read_)] : nullptr;
    }
    bool drop() {
        std::lock_guard guard(lock_);
        if (!count_) return false;
        read_ = (read_ + 1) % kBuffers;
        --count_;
        return true;
    }
    int count() {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    int count_ = 0;
    int read_ = 0;
    int write_ = -1;  // before slot 0
    std::array<WAVEHDR*, kBuffers> slots_{};
};

struct OutStream {
    Sizes sizes{};
    void* context = nullptr;
    AudioErrorCallback on_error = nullptr;
    AudioDataCallback on_fill = nullptr;
    HWAVEOUT device = nullptr;
    HANDLE device_open = nullptr;  // the feeder starts once it is set
    StreamThread feeder, messages;
    FreeRing ring;
    // Each buffer is one block: its WAVEHDR, then the data.
    std::array<std::unique_ptr<std::byte[]>, kBuffers> blocks;

    WAVEHDR* header(int i) const { return reinterpret_cast<WAVEHDR*>(blocks[size_t(i)].get()); }
    char* data_of(WAVEHDR* h) const { return reinterpret_cast<char*>(h + 1); }
    bool owns(const WAVEHDR* h) const {
        for (int i = 0; i < kBuffers; ++i)
            if (blocks[size_t(i)] && header(i) == h) return true;
        return false;
    }
    void fail(int code) const {
        if (on_error) on_error(context, code, 0);
    }
    ~OutStream() {
        if (device_open) CloseHandle(device_open);
    }
};

DWORD WINAPI feeder_main(LPVOID p) {
    auto* s = static_cast<OutStream*>(p);
    s->feeder.queue_ready();
    HANDLE wait[2] = {s->feeder.stop_event(), s->device_open};
    if (WaitForMultipleObjects(2, wait, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    const int bytes = s->sizes.buffer_bytes, poll = s->sizes.poll_ms;
    int failures = 0;
    while (!s->feeder.stopping()) {
        WAVEHDR* h = s->ring.peek();
        for (int tries = 1; !h; ++tries) {
            if (tries >= 3) {
                SYSTEMTIME t;
                GetLocalTime(&t);
                SOUNDPLUG_ERROR("[%d/%02d/%02d %02d:%02d:%02d] NO AVAILABLE BUFFER!!! (%d)",
                                t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                s->ring.count());
            }
            if (s->feeder.sleep(poll)) return 0;
            h = s->ring.peek();
        }
        if (!s->ring.drop()) {
            SOUNDPLUG_ERROR("DEQUEUE FAIL!!!");
            s->fail(kFailed);
            return 0;
        }
        h->lpData = s->data_of(h);
        h->dwFlags = 0;
        h->dwUser = reinterpret_cast<DWORD_PTR>(s);
        int filled;
        for (;;) {
            if (s->feeder.stopping()) {
                s->ring.put(h);
                return 0;
            }
            filled = s->on_fill(s->context, h->lpData, bytes);
            if (filled > 0) break;
            if (filled < 0 && static_cast<long long>(poll) * ++failures > kFillFailureLimitMs) {
                SOUNDPLUG_ERROR("AUDIOOUTPUTBUFFERCALLBACK FAILED: %d", filled);
                s->ring.put(h);
                s->fail(kFailed);
                return 0;
            }
            s->feeder.sleep(poll);
        }
        failures = 0;
        // More than the buffer holds is no length to play: the callback broke its contract.
        if (filled > bytes) {
            SOUNDPLUG_ERROR("AUDIOOUTPUTBUFFERCALLBACK FAILED: %d", filled);
            s->ring.put(h);
            s->fail(kFailed);
            return 0;
        }
        h->dwBufferLength = static_cast<DWORD>(filled);
        MMRESULT r = waveOutPrepareHeader(s->device, h, sizeof(WAVEHDR));
        if (r == MMSYSERR_NOERROR) {
            r = waveOutWrite(s->device, h, sizeof(WAVEHDR));
            if (r != MMSYSERR_NOERROR) waveOutUnprepareHeader(s->device, h, sizeof(WAVEHDR));
        }
        if (r != MMSYSERR_NOERROR) {
            s->ring.put(h);
            s->fail(SOUNDPLUG_WAVE_FAILURE(r));
            return 0;
        }
    }
    return 0;
}

DWORD WINAPI out_messages_main(LPVOID p) {
    auto* s = static_cast<OutStream*>(p);
    s->messages.make_queue();
    MSG m;
    while (s->messages.next_notice(MM_WOM_OPEN, MM_WOM_CLOSE, MM_WOM_DONE, s->sizes.poll_ms, m)) {
        auto* h = reinterpret_cast<WAVEHDR*>(m.lParam);
        if (!s->owns(h)) continue;  // not one of this stream's buffers
        MMRESULT r = waveOutUnprepareHeader(s->device, h, sizeof(WAVEHDR));
        if (r != MMSYSERR_NOERROR) {
            s->fail(SOUNDPLUG_WAVE_FAILURE(r));
            return 0;
        }
        if (!s->ring.put(h)) {
            SOUNDPLUG_ERROR("%d", kFailed);
            s->fail(kFailed);
            return 0;
        }
        ce::hub::notify();  // a close may be waiting for its buffers
    }
    return 0;
}

// Ends the stream's threads and device. Nothing calls the kit once this returns. When the
// device could not be closed it may still hold buffers: then the stream is left allocated.
int shut_down(std::unique_ptr<OutStream> s) {
    s->feeder.stop();
    int result = kOk;
    if (s->device) {
        MMRESULT r = waveOutReset(s->device);
        if (r != MMSYSERR_NOERROR) {
            result = SOUNDPLUG_WAVE_FAILURE(r);
        }
        // The message thread takes the returned buffers back, for at most a second; it may
        // have ended already.
        ce::hub::wait_until([&] { return s->ring.count() == kBuffers || !s->messages.running(); },
                            ce::clock::deadline_after(kThreadEndMs));
    }
    s->messages.stop();
    if (s->device) {
        for (int i = 0; i < kBuffers; ++i)
            if (s->blocks[size_t(i)])
                waveOutUnprepareHeader(s->device, s->header(i), sizeof(WAVEHDR));
        MMRESULT r = waveOutClose(s->device);
        if (r != MMSYSERR_NOERROR) {
            s.release();  // the device still has buffers of it
            return SOUNDPLUG_WAVE_FAILURE(r);
        }
    }
    return result;
}

}  // namespace

DWORD output_notice_thread(void* handle) {
    return static_cast<OutStream*>(handle)->messages.id();
}

}  // namespace soundplug

using namespace soundplug;

int audioout_open(int sampleRate, int channels, int bitsPerSample, void* context,
                  AudioErrorCallback onError, AudioDataCallback onFill, void** handle) {
    if (!context || !onFill || !handle) return kFailed;
    auto sizes = sizes_for(sampleRate, channels, bitsPerSample);
    if (!sizes) {
        SOUNDPLUG_ERROR("unsupported format");
        return kFailed;
    }
    std::unique_ptr<OutStream> s(new (std::nothrow) OutStream);
    if (!s) return kFailed;
    s->sizes = *sizes;
    s->context = context;
    s->on_error = onError;
    s->on_fill = onFill;
    s->device_open = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s->device_open) return kFailed;
    for (auto& block : s->blocks) {
        block.reset(new (std::nothrow) std::byte[sizeof(WAVEHDR) + size_t(sizes->buffer_bytes)]);
        if (!block) return shut_down(std::move(s)), kFailed;
        auto* h = new (block.get()) WAVEHDR{};
        if (!s->ring.put(h)) return shut_down(std::move(s)), kFailed;
    }
    if (!s->feeder.start(feeder_main, s.get(), THREAD_PRIORITY_NORMAL) ||
        !s->messages.start(out_messages_main, s.get(), THREAD_PRIORITY_ABOVE_NORMAL))
        return shut_down(std::move(s)), kFailed;

    WAVEFORMATEXTENSIBLE f{};
    f.Format = pcm_format(sampleRate, channels, bitsPerSample);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = static_cast<WORD>(bitsPerSample);
    f.dwChannelMask = SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY;
    f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    MMRESULT r =
        waveOutOpen(&s->device, WAVE_MAPPER, &f.Format, s->messages.id(), 0, CALLBACK_THREAD);
    if (r != MMSYSERR_NOERROR) {
        int code = SOUNDPLUG_WAVE_FAILURE(r);
        s->device = nullptr;
        shut_down(std::move(s));
        return code;
    }
    waveOutSetVolume(s->device, 0xFFFFFFFF);
    SetEvent(s->device_open);
    *handle = s.release();
    return kOk;
}

int audioout_close(void* handle) {
    if (!handle) return kFailed;
    return shut_down(std::unique_ptr<OutStream>(static_cast<OutStream*>(handle)));
}

int audioout_checkcapability(int sampleRate, int channels, int bitsPerSample) {
    return check_capability<HWAVEOUT>(sampleRate, channels, bitsPerSample, waveOutOpen,
                                      waveOutClose);
}
