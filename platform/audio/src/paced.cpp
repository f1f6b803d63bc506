#include "paced.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ce/audio_output.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/hub.h"

namespace ce::audio {
namespace {

std::atomic<void (*)()> g_played_hook{nullptr};

// Waits on the platform clock until `deadline_ms` or an interruption; true at the deadline.
bool wait_until_time(uint64_t deadline_ms, const Interrupted& interrupted) {
    hub::wait_until([&] { return interrupted() || clock::now_ms() >= deadline_ms; }, deadline_ms);
    return clock::now_ms() >= deadline_ms;
}

class PacedPlayback final : public Playback {
public:
    PacedPlayback(File sink, const PcmFormat& f, bool hold)
        : sink_(std::move(sink)), format_(f), pacer_(f.rate), hold_(hold) {}

    long play(std::span<const uint8_t> pcm, const Interrupted& interrupted) override {
        if (hold_) {
            hub::wait_until(interrupted, clock::kForever);
            return 0;
        }
        size_t frame = format_.frame_bytes();
        uint64_t frames = pcm.size() / frame;
        if (!frames) return 0;
        if (sink_ && (std::fwrite(pcm.data(), frame, frames, sink_.get()) != frames ||
                      std::fflush(sink_.get()) != 0)) {
            log_line("Audio", "ERROR: cannot write the played PCM: %s", std::strerror(errno));
            return -1;
        }
        if (auto hook = g_played_hook.load()) hook();
        // The bytes are taken once they have had their playing time; buffers queued back
        // to back play back to back.
        pacer_.take(frames, interrupted);
        return static_cast<long>(frames * frame);
    }

    void drop() override { pacer_.restart(); }
    void idle() override { pacer_.restart(); }

private:
    File sink_;
    PcmFormat format_;
    Pacer pacer_;
    bool hold_;
};

class PacedCapture final : public Capture {
public:
    PacedCapture(File source, const PcmFormat& f)
        : source_(std::move(source)), format_(f), clock_(f.rate) {}

    long record(std::span<uint8_t> out, const Interrupted& interrupted) override {
        size_t frame = format_.frame_bytes();
        uint64_t wanted = out.size() / frame;
        if (!running_) {
            clock_.restart();
            recorded_ = 0;
            running_ = true;
        }
        wait_until_time(clock_.due_ms(recorded_ + wanted), interrupted);
        uint64_t ready = std::min(clock_.frames_by(clock::now_ms()) - recorded_, wanted);
        size_t bytes = static_cast<size_t>(ready * frame);
        size_t got = source_ ? std::fread(out.data(), 1, bytes, source_.get()) : 0;
        // Past the end of the source the microphone hears silence.
        std::memset(out.data() + got, format_.bits == 8 ? 0x80 : 0x00, bytes - got);
        recorded_ += ready;
        return static_cast<long>(bytes);
    }

    void stop() override { running_ = false; }

private:
    File source_;
    PcmFormat format_;
    RateClock clock_;
    uint64_t recorded_ = 0;
    bool running_ = false;
};

}  // namespace

void RateClock::restart() {
    start_ms_ = clock::now_ms();
}

void Pacer::take(uint64_t frames, const Interrupted& interrupted) {
    if (taken_ == 0) clock_.restart();
    taken_ += frames;
    if (taken_ > lead_) wait_until_time(clock_.due_ms(taken_ - lead_), interrupted);
}

void set_played_hook(void (*hook)()) {
    g_played_hook = hook;
}

std::unique_ptr<Playback> paced_playback(File sink, const PcmFormat& format, bool hold) {
    return std::make_unique<PacedPlayback>(std::move(sink), format, hold);
}

std::unique_ptr<Capture> paced_capture(File source, const PcmFormat& format) {
    return std::make_unique<PacedCapture>(std::move(source), format);
}

}  // namespace ce::audio
