#pragma once
// Streams held to their format's rate on the platform clock: the file backend's (into and
// out of files) and the null backend's (into nothing, silence out). A test on the manual
// clock decides when a buffer has been played or recorded.
#include <cstdio>
#include <memory>

#include "backend.h"

namespace ce::audio {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Frames since `start_ms` at `rate`, and the time the n-th frame is due.
class RateClock {
public:
    explicit RateClock(unsigned rate) : rate_(rate) {}
    void restart();
    uint64_t frames_by(uint64_t now) const { return (now - start_ms_) * rate_ / 1000; }
    uint64_t due_ms(uint64_t frames) const {
        return start_ms_ + (frames * 1000 + rate_ - 1) / rate_;
    }

private:
    unsigned rate_;
    uint64_t start_ms_ = 0;
};

// Holds what a stream takes to the rate: the frames of a run are due one after another from
// its first, `lead` frames early at most.
class Pacer {
public:
    explicit Pacer(unsigned rate, uint64_t lead = 0) : clock_(rate), lead_(lead) {}
    // `frames` more were taken; waits until the early ones are within the lead (or the
    // caller interrupts).
    void take(uint64_t frames, const Interrupted& interrupted);
    // The next take starts a new run at the present.
    void restart() { taken_ = 0; }

private:
    RateClock clock_;
    uint64_t lead_;
    uint64_t taken_ = 0;
};

// Plays into `sink` (nothing when null); $HEADUNIT_AUDIO_HOLD's stalled device with `hold`.
std::unique_ptr<Playback> paced_playback(File sink, const PcmFormat& format, bool hold);
// Records from `source` (silence when null, and once it ends).
std::unique_ptr<Capture> paced_capture(File source, const PcmFormat& format);

}  // namespace ce::audio
