#pragma once
// The contract between the waveform front end (wave.cpp) and the backends that move PCM.
// A device's worker thread is the only caller of its stream, so streams need no lock.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "ce/mmsystem.h"

namespace ce::audio {

// Interleaved PCM: little-endian, 8 bits unsigned or 16/24/32 bits signed.
struct PcmFormat {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    DWORD channel_mask = 0;  // the speakers of WAVEFORMATEXTENSIBLE; 0 when not given
    unsigned frame_bytes() const { return channels * bits / 8; }
};

// True once the caller wants the worker back (reset, stop, close): a stream's blocking
// calls look at it at least every few tens of milliseconds.
using Interrupted = std::function<bool()>;

class Playback {
public:
    virtual ~Playback() = default;
    // Plays whole frames from the front of `pcm`; returns the bytes taken (a multiple of
    // the frame size, possibly 0 when interrupted), or -1 when the device failed.
    virtual long play(std::span<const uint8_t> pcm, const Interrupted& interrupted) = 0;
    // Forgets whatever has been taken but not yet played (reset).
    virtual void drop() = 0;
    // The queue ran dry: the next play starts a new run of sound.
    virtual void idle() {}
};

class Capture {
public:
    virtual ~Capture() = default;
    // Fills whole frames at the front of `out` with what has been recorded; blocks until
    // `out` is full or the caller interrupts. Returns the bytes filled, -1 on failure.
    virtual long record(std::span<uint8_t> out, const Interrupted& interrupted) = 0;
    // Recording stopped: the next record starts afresh.
    virtual void stop() = 0;
};

// One way of moving PCM, made once per process by its entry of the backend table. A driver
// overrides what it has; the base has no devices.
class Driver {
public:
    virtual ~Driver() = default;
    // MMSYSERR_NOERROR and the stream, or the result waveOutOpen/waveInOpen gives.
    virtual MMRESULT open_playback(const PcmFormat& format, std::unique_ptr<Playback>& out);
    virtual MMRESULT open_capture(const PcmFormat& format, std::unique_ptr<Capture>& out);
};

struct Backend {
    std::string_view name;
    std::string_view description;
    bool demand_only;  // chosen only when $HEADUNIT_AUDIO names it
    // The driver, or null when this machine cannot have it (`why` says what is missing).
    std::unique_ptr<Driver> (*create)(std::string& why);
};

// The driver of this process, chosen once from $HEADUNIT_AUDIO; null when none fits.
Driver* driver();

std::unique_ptr<Driver> alsa_create(std::string& why);
std::unique_ptr<Driver> null_create(std::string& why);
std::unique_ptr<Driver> file_create(std::string& why);

}  // namespace ce::audio
