// waveOut and waveIn on the backends of backend.h. Each open device has one worker thread
// that moves PCM between its queue of headers and the backend stream; every state change
// wakes waiters through the hub, so the worker's waits follow the platform clock.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "backend.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/message.h"

namespace ce::audio {
namespace {

enum class Direction { out, in };

void set_flags(WAVEHDR* h, DWORD set, DWORD clear) {
    // Callers poll dwFlags from their own threads.
    std::atomic_ref<DWORD> flags(h->dwFlags);
    DWORD v = flags.load();
    while (!flags.compare_exchange_weak(v, (v & ~clear) | set)) {
    }
}

DWORD flags_of(WAVEHDR* h) {
    return std::atomic_ref<DWORD>(h->dwFlags).load();
}

class Device {
public:
    // What the device's worker and its callers wait on.
    hub::Key key() const { return hub::key_of(this); }
    Direction direction;
    PcmFormat format;
    DWORD callback_kind = CALLBACK_NULL;
    DWORD_PTR callback_target = 0;
    uintptr_t handle = 0;

    std::mutex mu;
    std::deque<WAVEHDR*> queue;  // in order; the front is the one being played or filled
    bool stopping = false;
    bool started = false;     // input: recording
    bool busy = false;        // the worker has the front header in hand
    uint64_t generation = 0;  // output: bumped by each reset
    DWORD volume = 0xFFFFFFFF;
    // Output: frames played since open or the last reset, and the play call under way
    // (its frames and when it began), which counts as heard at the format's rate.
    uint64_t played_frames = 0;
    uint64_t playing_frames = 0;
    uint64_t playing_since_ms = 0;
    std::unique_ptr<Playback> playback;
    std::unique_ptr<Capture> capture;
    std::thread worker;

    void post(UINT message, WAVEHDR* h) {
        auto wp = static_cast<WPARAM>(handle);
        auto lp = reinterpret_cast<LPARAM>(h);
        BOOL ok = TRUE;
        if (callback_kind == CALLBACK_WINDOW)
            ok = PostMessageW(reinterpret_cast<HWND>(callback_target), message, wp, lp);
        else if (callback_kind == CALLBACK_THREAD)
            ok = PostThreadMessageW(static_cast<DWORD>(callback_target), message, wp, lp);
        if (!ok) log_line("Audio", "Warning: notice 0x%X could not be posted", message);
    }

    // Under mu: the front header goes back to its owner, done.
    void finish_front() {
        WAVEHDR* h = queue.front();
        queue.pop_front();
        set_flags(h, WHDR_DONE, WHDR_INQUEUE);
        post(direction == Direction::out ? MM_WOM_DONE : MM_WIM_DATA, h);
    }

    template <class Pred>
    void wait_for(Pred pred) {
        hub::wait_until(
            key(),
            [&] {
                std::lock_guard guard(mu);
                return pred();
            },
            clock::kForever);
    }

    void run_output();
    void run_input();
};

void Device::run_output() {
    const size_t frame = format.frame_bytes();
    std::vector<uint8_t> data, carry;  // carry: a partial frame left by the previous buffer
    for (;;) {
        wait_for([&] { return stopping || !queue.empty(); });
        WAVEHDR* h;
        uint64_t gen;
        {
            std::lock_guard guard(mu);
            if (stopping) return;
            if (queue.empty()) continue;  // a reset returned them since the wait saw them
            h = queue.front();
            gen = generation;
            busy = true;
            data = carry;
            data.insert(data.end(), h->lpData, h->lpData + h->dwBufferLength);
        }
        auto interrupted = [&] {
            std::lock_guard guard(mu);
            return stopping || generation != gen;
        };
        size_t off = 0;
        bool failed = false;
        while (data.size() - off >= frame && !interrupted()) {
            {
                std::lock_guard guard(mu);
                playing_frames = (data.size() - off) / frame;
                playing_since_ms = clock::now_ms();
            }
            long n = playback->play(std::span(data).subspan(off), interrupted);
            std::lock_guard guard(mu);
            playing_frames = 0;
            if (n < 0) {
                failed = true;
                break;
            }
            off += static_cast<size_t>(n);
            if (generation == gen) played_frames += static_cast<uint64_t>(n) / frame;
        }
        {
            std::lock_guard guard(mu);
            busy = false;
            if (stopping) return;
            if (generation != gen) {
                playback->drop();
                carry.clear();
            } else {
                // A failed device loses this buffer's sound, not the buffer.
                carry.assign(data.begin() + static_cast<long>(failed ? data.size() : off),
                             data.end());
                finish_front();
                if (queue.empty()) playback->idle();
            }
        }
        hub::notify(key());
    }
}

void Device::run_input() {
    const size_t frame = format.frame_bytes();
    std::vector<uint8_t> data;
    bool recording = false;
    for (;;) {
        wait_for(
            [&] { return stopping || (started && !queue.empty()) || (!started && recording); });
        WAVEHDR* h;
        size_t want;
        {
            std::lock_guard guard(mu);
            if (stopping) return;
            if (!started) {
                recording = false;
                capture->stop();
                continue;
            }
            h = queue.front();
            want = (h->dwBufferLength - h->dwBytesRecorded) / frame * frame;
            if (want == 0) {
                finish_front();
                continue;
            }
            busy = true;
        }
        recording = true;
        data.resize(want);
        long n = capture->record(data, [&] {
            std::lock_guard guard(mu);
            return stopping || !started;
        });
        {
            std::lock_guard guard(mu);
            busy = false;
            if (n < 0) {
                log_line("Audio", "ERROR: recording stopped: the capture device failed");
                started = false;
            } else if (n > 0) {
                // Stop and reset wait for the worker, so the front is still h.
                std::memcpy(h->lpData + h->dwBytesRecorded, data.data(), static_cast<size_t>(n));
                h->dwBytesRecorded += static_cast<DWORD>(n);
                if (h->dwBufferLength - h->dwBytesRecorded < frame) finish_front();
            }
        }
        hub::notify(key());
    }
}

// The process's open devices; handle values are never reused.
struct Table {
    std::mutex mu;
    std::map<uintptr_t, std::shared_ptr<Device>> devices;
    uintptr_t next = 0x1000;
};
Table& table() {
    static Table t;
    return t;
}

std::shared_ptr<Device> find(const void* handle, Direction d) {
    auto& t = table();
    std::lock_guard guard(t.mu);
    auto it = t.devices.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.devices.end() || it->second->direction != d) return nullptr;
    return it->second;
}

MMRESULT check_format(const WAVEFORMATEX* f, PcmFormat& out) {
    DWORD mask = 0;
    if (f->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
        if (f->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) ||
            !IsEqualGUID(x->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) ||
            x->Samples.wValidBitsPerSample != f->wBitsPerSample)
            return WAVERR_BADFORMAT;
        mask = x->dwChannelMask;
    } else if (f->wFormatTag != WAVE_FORMAT_PCM) {
        return WAVERR_BADFORMAT;
    }
    unsigned bits = f->wBitsPerSample, channels = f->nChannels, rate = f->nSamplesPerSec;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return WAVERR_BADFORMAT;
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000) return WAVERR_BADFORMAT;
    if (f->nBlockAlign != channels * bits / 8 || f->nAvgBytesPerSec != rate * f->nBlockAlign)
        return WAVERR_BADFORMAT;
    out = PcmFormat{rate, channels, bits, mask};
    return MMSYSERR_NOERROR;
}

MMRESULT open_device(Direction d, void** out_handle, UINT id, const WAVEFORMATEX* f,
                     DWORD_PTR callback, DWORD flags) {
    if (!out_handle || !f) return MMSYSERR_INVALPARAM;
    if (id != WAVE_MAPPER && id != 0) return MMSYSERR_BADDEVICEID;
    if (flags & ~CALLBACK_TYPEMASK) return MMSYSERR_INVALFLAG;
    DWORD kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_THREAD)
        return MMSYSERR_NOTSUPPORTED;
    auto dev = std::make_shared<Device>();
    dev->direction = d;
    if (MMRESULT r = check_format(f, dev->format)) return r;
    Driver* b = driver();
    if (!b) return MMSYSERR_NODRIVER;
    MMRESULT r = d == Direction::out ? b->open_playback(dev->format, dev->playback)
                                     : b->open_capture(dev->format, dev->capture);
    if (r != MMSYSERR_NOERROR) return r;
    const PcmFormat& pf = dev->format;
    log_line("Audio", "%s opened: %u Hz, %u channels, %u bits, channel mask 0x%X",
             d == Direction::out ? "waveOut" : "waveIn", pf.rate, pf.channels, pf.bits,
             static_cast<unsigned>(pf.channel_mask));
    dev->callback_kind = kind;
    dev->callback_target = callback;
    {
        auto& t = table();
        std::lock_guard guard(t.mu);
        dev->handle = t.next++;
        t.devices[dev->handle] = dev;
    }
    Device* raw = dev.get();
    dev->worker = std::thread([raw] {
        if (raw->direction == Direction::out)
            raw->run_output();
        else
            raw->run_input();
    });
    *out_handle = reinterpret_cast<void*>(dev->handle);
    dev->post(d == Direction::out ? MM_WOM_OPEN : MM_WIM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT close_device(const void* handle, Direction d) {
    auto dev = find(handle, d);
    if (!dev) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(dev->mu);
        if (dev->stopping) return MMSYSERR_INVALHANDLE;  // closed meanwhile
        if (!dev->queue.empty()) return WAVERR_STILLPLAYING;
        dev->stopping = true;
        auto& t = table();
        std::lock_guard table_guard(t.mu);
        t.devices.erase(dev->handle);
    }
    hub::notify(dev->key());
    dev->worker.join();
    dev->post(d == Direction::out ? MM_WOM_CLOSE : MM_WIM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT check_header(const WAVEHDR* h, UINT size) {
    if (!h || size < sizeof(WAVEHDR) || (!h->lpData && h->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT prepare(const void* handle, Direction d, WAVEHDR* h, UINT size) {
    auto dev = find(handle, d);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = check_header(h, size)) return r;
    std::lock_guard guard(dev->mu);
    set_flags(h, WHDR_PREPARED, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT unprepare(const void* handle, Direction d, WAVEHDR* h, UINT size) {
    auto dev = find(handle, d);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = check_header(h, size)) return r;
    std::lock_guard guard(dev->mu);
    if (flags_of(h) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    set_flags(h, 0, WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT enqueue(const void* handle, Direction d, WAVEHDR* h, UINT size) {
    auto dev = find(handle, d);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (MMRESULT r = check_header(h, size)) return r;
    {
        std::lock_guard guard(dev->mu);
        if (dev->stopping) return MMSYSERR_INVALHANDLE;
        DWORD f = flags_of(h);
        if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        if (d == Direction::in) h->dwBytesRecorded = 0;
        set_flags(h, WHDR_INQUEUE, WHDR_DONE);
        dev->queue.push_back(h);
    }
    hub::notify(dev->key());
    return MMSYSERR_NOERROR;
}

// Input: recording stops, and stop and reset wait until the worker has handed over what
// it was recording.
void stop_recording(Device& dev, std::unique_lock<std::mutex>& lock) {
    dev.started = false;
    lock.unlock();
    hub::notify(dev.key());
    dev.wait_for([&] { return !dev.busy; });
    lock.lock();
}

}  // namespace
}  // namespace ce::audio

using namespace ce::audio;

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR, DWORD fdwOpen) {
    return open_device(Direction::out, reinterpret_cast<void**>(phwo), uDeviceID, pwfx, dwCallback,
                       fdwOpen);
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    return close_device(hwo, Direction::out);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return prepare(hwo, Direction::out, pwh, cbwh);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return unprepare(hwo, Direction::out, pwh, cbwh);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
    return enqueue(hwo, Direction::out, pwh, cbwh);
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
    auto dev = find(hwo, Direction::out);
    if (!dev) return MMSYSERR_INVALHANDLE;
    std::unique_lock lock(dev->mu);
    ++dev->generation;
    dev->played_frames = 0;
    while (!dev->queue.empty()) dev->finish_front();
    // Once reset returns the device is quiet: the worker has let go of the last buffer.
    lock.unlock();
    ce::hub::notify(dev->key());
    dev->wait_for([&] { return !dev->busy; });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt) {
    auto dev = find(hwo, Direction::out);
    if (!dev) return MMSYSERR_INVALHANDLE;
    if (!pmmt || cbmmt < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    uint64_t frames;
    {
        std::lock_guard guard(dev->mu);
        uint64_t heard = (ce::clock::now_ms() - dev->playing_since_ms) * dev->format.rate / 1000;
        frames = dev->played_frames + std::min(heard, dev->playing_frames);
    }
    // The counts wrap at 32 bits, as the callers' DWORDs do.
    switch (pmmt->wType) {
        case TIME_SAMPLES:
            pmmt->u.sample = static_cast<DWORD>(frames);
            break;
        case TIME_MS:
            pmmt->u.ms = static_cast<DWORD>(frames * 1000 / dev->format.rate);
            break;
        default:
            pmmt->wType = TIME_BYTES;
            pmmt->u.cb = static_cast<DWORD>(frames * dev->format.frame_bytes());
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume) {
    auto dev = find(hwo, Direction::out);
    if (!dev) return MMSYSERR_INVALHANDLE;
    std::lock_guard guard(dev->mu);
    dev->volume = dwVolume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR, DWORD fdwOpen) {
    return open_device(Direction::in, reinterpret_cast<void**>(phwi), uDeviceID, pwfx, dwCallback,
                       fdwOpen);
}

MMRESULT waveInClose(HWAVEIN hwi) {
    return close_device(hwi, Direction::in);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return prepare(hwi, Direction::in, pwh, cbwh);
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return unprepare(hwi, Direction::in, pwh, cbwh);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
    return enqueue(hwi, Direction::in, pwh, cbwh);
}

MMRESULT waveInStart(HWAVEIN hwi) {
    auto dev = find(hwi, Direction::in);
    if (!dev) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard guard(dev->mu);
        dev->started = true;
    }
    ce::hub::notify(dev->key());
    return MMSYSERR_NOERROR;
}

MMRESULT waveInStop(HWAVEIN hwi) {
    auto dev = find(hwi, Direction::in);
    if (!dev) return MMSYSERR_INVALHANDLE;
    std::unique_lock lock(dev->mu);
    stop_recording(*dev, lock);
    if (!dev->queue.empty() && dev->queue.front()->dwBytesRecorded > 0) dev->finish_front();
    return MMSYSERR_NOERROR;
}

MMRESULT waveInReset(HWAVEIN hwi) {
    auto dev = find(hwi, Direction::in);
    if (!dev) return MMSYSERR_INVALHANDLE;
    std::unique_lock lock(dev->mu);
    stop_recording(*dev, lock);
    while (!dev->queue.empty()) dev->finish_front();
    return MMSYSERR_NOERROR;
}
