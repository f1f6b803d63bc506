// The file backend: what is played is appended, as raw PCM, to $HEADUNIT_AUDIO_OUT; what is
// recorded is read from the raw PCM file $HEADUNIT_AUDIO_IN (silence once it ends; no file
// means no capture device). Both run at the format's rate on the platform clock, so a test
// on the manual clock decides when a buffer has been played or recorded.
// $HEADUNIT_AUDIO_HOLD=1 makes a stalled playback device: it takes no PCM, so every buffer
// written to it stays queued until a reset, for tests of callers that run out of buffers.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ce/debug.h"
#include "ce/runtime.h"
#include "paced.h"

namespace ce::audio {
namespace {

// The file $`variable` names (else `fallback` in the runtime folder), opened with `mode`;
// when it does not open, `refusal` is logged with the path and the reason.
File open_named(const char* variable, const char* fallback, const char* mode, const char* refusal) {
    const char* v = std::getenv(variable);
    std::filesystem::path path = v && *v ? v : runtime::runtime_dir() / fallback;
    File f(std::fopen(path.c_str(), mode));
    if (!f) log_line("Audio", "%s %s: %s", refusal, path.c_str(), std::strerror(errno));
    return f;
}

bool hold_requested() {
    const char* v = std::getenv("HEADUNIT_AUDIO_HOLD");
    return v && std::strcmp(v, "1") == 0;
}

class FileDriver final : public Driver {
public:
    MMRESULT open_playback(const PcmFormat& format, std::unique_ptr<Playback>& out) override {
        File f = open_named("HEADUNIT_AUDIO_OUT", "audio-out.pcm", "ab",
                            "ERROR: cannot open for playing");
        if (!f) return MMSYSERR_NODRIVER;
        out = paced_playback(std::move(f), format, hold_requested());
        return MMSYSERR_NOERROR;
    }

    MMRESULT open_capture(const PcmFormat& format, std::unique_ptr<Capture>& out) override {
        File f =
            open_named("HEADUNIT_AUDIO_IN", "audio-in.pcm", "rb", "Warning: no capture source");
        if (!f) return MMSYSERR_NODRIVER;
        out = paced_capture(std::move(f), format);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::unique_ptr<Driver> file_create(std::string&) {
    return std::make_unique<FileDriver>();
}

}  // namespace ce::audio
