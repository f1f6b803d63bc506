// The ALSA backend: PCM $HEADUNIT_AUDIO_DEVICE ("default" unless told; "null" plays into
// nothing and records silence). The PCM is opened non-blocking, so a worker waits in short
// slices and can be called back at any time. The backend declines when the PCM cannot be
// opened (a machine without a sound card), and ALSA's own messages go to the program's log.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ce/debug.h"
#include "paced.h"

namespace ce::audio {
namespace {

constexpr int kSliceMs = 20;
constexpr unsigned kLatencyUs = 100000;

const char* device_name() {
    const char* v = std::getenv("HEADUNIT_AUDIO_DEVICE");
    return v && *v ? v : "default";
}

snd_pcm_format_t alsa_format(unsigned bits) {
    switch (bits) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        case 32:
            return SND_PCM_FORMAT_S32_LE;
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}

// ALSA prints its messages to stderr unless given a handler: a machine without a card would
// show several lines for every PCM it cannot open. They go to the program's log, and while
// the backend looks for its PCM, the first is kept for the reason it declines.
thread_local std::string* t_first_message = nullptr;

void alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (t_first_message) {
        if (t_first_message->empty()) *t_first_message = text;
        return;
    }
    log_line("Audio", "ALSA %s:%d %s: %s%s%s", file, line, function, text, err ? ": " : "",
             err ? snd_strerror(err) : "");
}

void route_alsa_messages() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(alsa_message); });
}

struct PcmCloser {
    void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

MMRESULT open_pcm(snd_pcm_stream_t stream, const PcmFormat& f, Pcm& out) {
    snd_pcm_t* raw = nullptr;
    const char* name = device_name();
    int rc = snd_pcm_open(&raw, name, stream, SND_PCM_NONBLOCK);
    if (rc < 0) {
        log_line("Audio", "ERROR: cannot open ALSA PCM \"%s\": %s", name, snd_strerror(rc));
        return rc == -EBUSY ? MMSYSERR_ALLOCATED : MMSYSERR_NODRIVER;
    }
    Pcm pcm(raw);
    rc = snd_pcm_set_params(pcm.get(), alsa_format(f.bits), SND_PCM_ACCESS_RW_INTERLEAVED,
                            f.channels, f.rate, 1, kLatencyUs);
    if (rc < 0) {
        log_line("Audio", "Warning: ALSA PCM \"%s\" refuses %u Hz, %u channels, %u bits: %s", name,
                 f.rate, f.channels, f.bits, snd_strerror(rc));
        return WAVERR_BADFORMAT;
    }
    out = std::move(pcm);
    return MMSYSERR_NOERROR;
}

// The frames the PCM's ring holds (what a device that paces itself takes ahead of its sound).
uint64_t ring_frames(snd_pcm_t* pcm, const PcmFormat& f) {
    snd_pcm_uframes_t ring = 0, period = 0;
    if (snd_pcm_get_params(pcm, &ring, &period) == 0 && ring > 0) return ring;
    return uint64_t{f.rate} * kLatencyUs / 1000000;
}

// Runs one transfer step; a recoverable fault (underrun, overrun, suspend) is recovered.
// The frames moved, 0 when the device is not ready, -1 when it failed for good.
template <class Transfer>
long step(snd_pcm_t* pcm, Transfer transfer) {
    snd_pcm_sframes_t n = transfer();
    if (n >= 0) return static_cast<long>(n);
    if (n == -EAGAIN) {
        snd_pcm_wait(pcm, kSliceMs);
        return 0;
    }
    if (snd_pcm_recover(pcm, static_cast<int>(n), 1) == 0) return 0;
    log_line("Audio", "ERROR: ALSA PCM failed: %s", snd_strerror(static_cast<int>(n)));
    return -1;
}

// A PCM that never makes the writer wait (ALSA's "null", a file plugin over it) would take
// sound as fast as it comes: the pacer holds what it takes to the format's rate, a ring
// ahead at most, as a card's ring does. A PCM that is full paces itself, and the pacer
// starts afresh from there.
class AlsaPlayback final : public Playback {
public:
    AlsaPlayback(Pcm pcm, const PcmFormat& f)
        : pcm_(std::move(pcm)), format_(f), pacer_(f.rate, ring_frames(pcm_.get(), f)) {}

    long play(std::span<const uint8_t> data, const Interrupted& interrupted) override {
        size_t frame = format_.frame_bytes();
        size_t frames = data.size() / frame, done = 0;
        while (done < frames && !interrupted()) {
            long n = step(pcm_.get(), [&] {
                auto r = snd_pcm_writei(pcm_.get(), data.data() + done * frame, frames - done);
                if (r == -EAGAIN) pacer_.restart();
                return r;
            });
            if (n < 0) return -1;
            done += static_cast<size_t>(n);
            if (n > 0) pacer_.take(static_cast<uint64_t>(n), interrupted);
        }
        return static_cast<long>(done * frame);
    }

    void drop() override {
        snd_pcm_drop(pcm_.get());
        snd_pcm_prepare(pcm_.get());
        pacer_.restart();
    }

    void idle() override { pacer_.restart(); }

private:
    Pcm pcm_;
    PcmFormat format_;
    Pacer pacer_;
};

class AlsaCapture final : public Capture {
public:
    AlsaCapture(Pcm pcm, const PcmFormat& f) : pcm_(std::move(pcm)), format_(f) {}

    long record(std::span<uint8_t> out, const Interrupted& interrupted) override {
        size_t frame = format_.frame_bytes();
        size_t frames = out.size() / frame, done = 0;
        if (snd_pcm_state(pcm_.get()) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_.get());
        while (done < frames && !interrupted()) {
            long n = step(pcm_.get(), [&] {
                return snd_pcm_readi(pcm_.get(), out.data() + done * frame, frames - done);
            });
            if (n < 0) return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<long>(done * frame);
    }

    void stop() override {
        snd_pcm_drop(pcm_.get());
        snd_pcm_prepare(pcm_.get());
    }

private:
    Pcm pcm_;
    PcmFormat format_;
};

class AlsaDriver final : public Driver {
public:
    MMRESULT open_playback(const PcmFormat& format, std::unique_ptr<Playback>& out) override {
        Pcm pcm;
        MMRESULT r = open_pcm(SND_PCM_STREAM_PLAYBACK, format, pcm);
        if (r == MMSYSERR_NOERROR) out = std::make_unique<AlsaPlayback>(std::move(pcm), format);
        return r;
    }

    MMRESULT open_capture(const PcmFormat& format, std::unique_ptr<Capture>& out) override {
        Pcm pcm;
        MMRESULT r = open_pcm(SND_PCM_STREAM_CAPTURE, format, pcm);
        if (r == MMSYSERR_NOERROR) out = std::make_unique<AlsaCapture>(std::move(pcm), format);
        return r;
    }
};

}  // namespace

std::unique_ptr<Driver> alsa_create(std::string& why) {
    route_alsa_messages();
    // The PCM is there when it opens; one another program holds is there too.
    snd_pcm_t* raw = nullptr;
    const char* name = device_name();
    std::string first;
    t_first_message = &first;
    int rc = snd_pcm_open(&raw, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    t_first_message = nullptr;
    if (rc < 0 && rc != -EBUSY) {
        why = std::string("cannot open ALSA PCM \"") + name + "\": " + snd_strerror(rc);
        if (!first.empty()) why += " (" + first + ")";
        return nullptr;
    }
    if (raw) snd_pcm_close(raw);
    return std::make_unique<AlsaDriver>();
}

}  // namespace ce::audio
