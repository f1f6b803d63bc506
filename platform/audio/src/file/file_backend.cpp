// The file backend: what is played is appended, as raw PCM, to $HEADUNIT_AUDIO_OUT; what is
// recorded is read from the raw PCM file $HEADUNIT_AUDIO_IN (silence once it ends; no file
// means no capture device). Both run at the format's rate on the platform clock, so a test
// on the manual clock decides when a buffer has been played or recorded.
// $HEADUNIT_AUDIO_HOLD=1 makes a stalled playback device: it takes no PCM, so every buffer
// written to it stays queued until a reset, for tests of callers that run out of buffers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "backend.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/runtime.h"

namespace ce::audio {
namespace {

std::filesystem::path path_from(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && *v) return v;
    return runtime::runtime_dir() / fallback;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Frames since `start_ms` at `rate`, and the time the n-th frame is due.
class RateClock {
public:
    explicit RateClock(unsigned rate) : rate_(rate) {}
    void restart() { start_ms_ = clock::now_ms(); }
    uint64_t frames_by(uint64_t now) const { return (now - start_ms_) * rate_ / 1000; }
    uint64_t due_ms(uint64_t frames) const {
        return start_ms_ + (frames * 1000 + rate_ - 1) / rate_;
    }

private:
    unsigned rate_;
    uint64_t start_ms_ = 0;
};

// Waits on the platform clock until `deadline_ms` or an interruption; true at the deadline.
bool wait_until_time(uint64_t deadline_ms, const Interrupted& interrupted) {
    hub::wait_until([&] { return interrupted() || clock::now_ms() >= deadline_ms; }, deadline_ms);
    return clock::now_ms() >= deadline_ms;
}

bool hold_requested() {
    const char* v = std::getenv("HEADUNIT_AUDIO_HOLD");
    return v && std::strcmp(v, "1") == 0;
}

class FilePlayback final : public Playback {
public:
    FilePlayback(File file, const PcmFormat& f, bool hold)
        : file_(std::move(file)), format_(f), clock_(f.rate), hold_(hold) {}

    long play(std::span<const uint8_t> pcm, const Interrupted& interrupted) override {
        if (hold_) {
            hub::wait_until(interrupted, clock::kForever);
            return 0;
        }
        size_t frame = format_.frame_bytes();
        uint64_t frames = pcm.size() / frame;
        if (!frames) return 0;
        // Buffers queued back to back play back to back; a new run starts at the present.
        if (played_ == 0) clock_.restart();
        if (std::fwrite(pcm.data(), frame, frames, file_.get()) != frames ||
            std::fflush(file_.get()) != 0) {
            log_line("Audio", "ERROR: cannot write the played PCM: %s", std::strerror(errno));
            return -1;
        }
        played_ += frames;
        // The bytes are taken once they have had their playing time.
        wait_until_time(clock_.due_ms(played_), interrupted);
        return static_cast<long>(frames * frame);
    }

    void drop() override { played_ = 0; }
    void idle() override { played_ = 0; }

private:
    File file_;
    PcmFormat format_;
    RateClock clock_;
    bool hold_;
    uint64_t played_ = 0;
};

class FileCapture final : public Capture {
public:
    FileCapture(File file, const PcmFormat& f)
        : file_(std::move(file)), format_(f), clock_(f.rate) {}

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
        size_t got = file_ ? std::fread(out.data(), 1, bytes, file_.get()) : 0;
        // Past the end of the source the microphone hears silence.
        std::memset(out.data() + got, format_.bits == 8 ? 0x80 : 0x00, bytes - got);
        recorded_ += ready;
        return static_cast<long>(bytes);
    }

    void stop() override { running_ = false; }

private:
    File file_;
    PcmFormat format_;
    RateClock clock_;
    uint64_t recorded_ = 0;
    bool running_ = false;
};

}  // namespace

MMRESULT file_open_playback(const PcmFormat& format, std::unique_ptr<Playback>& out) {
    auto path = path_from("HEADUNIT_AUDIO_OUT", "audio-out.pcm");
    File f(std::fopen(path.c_str(), "ab"));
    if (!f) {
        log_line("Audio", "ERROR: cannot open %s for playing: %s", path.c_str(),
                 std::strerror(errno));
        return MMSYSERR_NODRIVER;
    }
    out = std::make_unique<FilePlayback>(std::move(f), format, hold_requested());
    return MMSYSERR_NOERROR;
}

MMRESULT file_open_capture(const PcmFormat& format, std::unique_ptr<Capture>& out) {
    auto path = path_from("HEADUNIT_AUDIO_IN", "audio-in.pcm");
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        log_line("Audio", "Warning: no capture source %s: %s", path.c_str(), std::strerror(errno));
        return MMSYSERR_NODRIVER;
    }
    out = std::make_unique<FileCapture>(std::move(f), format);
    return MMSYSERR_NOERROR;
}

}  // namespace ce::audio
