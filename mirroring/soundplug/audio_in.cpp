// The input stream: ten buffers circulate between the wave-in device and the kit; the
// message thread hands each recorded buffer to the kit and queues it again.
#include <memory>
#include <new>

#include "ce/message.h"
#include "soundplug.h"
#include "stream_common.h"

namespace soundplug {
namespace {

struct InStream;

struct InRecord {
    WAVEHDR header{};  // its user word points back at the record
    int index = 0;
    bool queued = false;
    std::unique_ptr<char[]> data;
    int size = 0;
};

struct InStream {
    Sizes sizes{};
    void* context = nullptr;
    AudioErrorCallback on_error = nullptr;
    AudioDataCallback on_data = nullptr;
    HWAVEIN device = nullptr;
    StreamThread messages;
    std::array<InRecord, kBuffers> records;

    InRecord* record_of(const WAVEHDR* h) {
        for (auto& r : records)
            if (&r.header == h) return &r;
        return nullptr;
    }
    void fail(int code) const {
        if (on_error) on_error(context, code, 0);
    }
    MMRESULT queue(InRecord& r) {
        r.header = WAVEHDR{};
        r.header.lpData = r.data.get();
        r.header.dwBufferLength = static_cast<DWORD>(r.size);
        r.header.dwUser = reinterpret_cast<DWORD_PTR>(&r);
        MMRESULT res = waveInPrepareHeader(device, &r.header, sizeof(WAVEHDR));
        if (res == MMSYSERR_NOERROR) res = waveInAddBuffer(device, &r.header, sizeof(WAVEHDR));
        if (res == MMSYSERR_NOERROR) r.queued = true;
        return res;
    }
};

DWORD WINAPI in_messages_main(LPVOID p) {
    auto* s = static_cast<InStream*>(p);
    s->messages.make_queue();
    MSG m;
    while (s->messages.next_notice(MM_WIM_OPEN, MM_WIM_CLOSE, MM_WIM_DATA, s->sizes.poll_ms, m)) {
        InRecord* r = s->record_of(reinterpret_cast<WAVEHDR*>(m.lParam));
        if (!r) continue;  // not one of this stream's buffers
        r->queued = false;
        MMRESULT res = waveInUnprepareHeader(s->device, &r->header, sizeof(WAVEHDR));
        if (res != MMSYSERR_NOERROR) {
            s->fail(SOUNDPLUG_WAVE_FAILURE(res));
            return 0;
        }
        // Only what was recorded goes to the kit; an empty buffer is not handed on.
        int recorded = static_cast<int>(std::min<DWORD>(r->header.dwBytesRecorded, DWORD(r->size)));
        if (recorded > 0 && s->on_data(s->context, r->data.get(), recorded) < 0) {
            SOUNDPLUG_ERROR("%d", kFailed);
            s->fail(kFailed);
            return 0;
        }
        res = s->queue(*r);
        if (res != MMSYSERR_NOERROR) {
            s->fail(SOUNDPLUG_WAVE_FAILURE(res));
            return 0;
        }
    }
    return 0;
}

// The message thread ends first, so the kit hears nothing once this returns; then the
// device gives back every buffer and is closed before the buffers are freed. When it
// cannot be closed it may still hold them: then the stream is left allocated.
int shut_down(std::unique_ptr<InStream> s) {
    s->messages.stop();
    if (!s->device) return kOk;
    int result = kOk;
    for (MMRESULT r : {waveInReset(s->device), waveInStop(s->device)}) {
        if (r != MMSYSERR_NOERROR && result == kOk) {
            result = SOUNDPLUG_WAVE_FAILURE(r);
        }
    }
    for (auto& rec : s->records) waveInUnprepareHeader(s->device, &rec.header, sizeof(WAVEHDR));
    MMRESULT r = waveInClose(s->device);
    if (r != MMSYSERR_NOERROR) {
        s.release();  // the device still has buffers of it
        return SOUNDPLUG_WAVE_FAILURE(r);
    }
    return result;
}

}  // namespace
}  // namespace soundplug

using namespace soundplug;

int audioin_open(int sampleRate, int channels, int bitsPerSample, void* context,
                 AudioErrorCallback onError, AudioDataCallback onData, void** handle) {
    if (!onData || !handle) return kFailed;
    if (channels != 1 && channels != 2) {
        SOUNDPLUG_ERROR("invalid channel");
        return kFailed;
    }
    if (bitsPerSample != 8 && bitsPerSample != 16) {
        SOUNDPLUG_ERROR("invalid bits per sample");
        return kFailed;
    }
    auto sizes = sizes_for(sampleRate, channels, bitsPerSample);
    if (!sizes) {
        SOUNDPLUG_ERROR("unsupported format");
        return kFailed;
    }
    std::unique_ptr<InStream> s(new (std::nothrow) InStream);
    if (!s) return kFailed;
    s->sizes = *sizes;
    s->context = context;
    s->on_error = onError;
    s->on_data = onData;
    if (!s->messages.start(in_messages_main, s.get(), THREAD_PRIORITY_NORMAL))
        return shut_down(std::move(s)), kFailed;

    WAVEFORMATEX f = pcm_format(sampleRate, channels, bitsPerSample);
    MMRESULT r = waveInOpen(&s->device, WAVE_MAPPER, &f, s->messages.id(), 0, CALLBACK_THREAD);
    if (r != MMSYSERR_NOERROR) {
        int code = SOUNDPLUG_WAVE_FAILURE(r);
        s->device = nullptr;
        shut_down(std::move(s));
        return code;
    }
    for (int i = 0; i < kBuffers; ++i) {
        InRecord& rec = s->records[size_t(i)];
        rec.index = i;
        rec.size = sizes->buffer_bytes;
        rec.data.reset(new (std::nothrow) char[size_t(rec.size)]);
        if (!rec.data) {
            SOUNDPLUG_ERROR("%d", kFailed);
            shut_down(std::move(s));
            return kFailed;
        }
    }
    for (auto& rec : s->records) {
        r = s->queue(rec);
        if (r != MMSYSERR_NOERROR) break;
    }
    if (r == MMSYSERR_NOERROR) r = waveInStart(s->device);
    if (r != MMSYSERR_NOERROR) {
        int code = SOUNDPLUG_WAVE_FAILURE(r);
        shut_down(std::move(s));
        return code;
    }
    *handle = s.release();
    return kOk;
}

int audioin_close(void* handle) {
    if (!handle) return kFailed;
    return shut_down(std::unique_ptr<InStream>(static_cast<InStream*>(handle)));
}

int audioin_checkcapability(int sampleRate, int channels, int bitsPerSample) {
    return check_capability<HWAVEIN>(sampleRate, channels, bitsPerSample, waveInOpen, waveInClose);
}
