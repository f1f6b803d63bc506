// The null backend, for a machine without sound: it plays into nothing and records silence,
// both at the format's rate on the platform clock, so what plays takes its real time.
#include "paced.h"

namespace ce::audio {
namespace {

class NullDriver final : public Driver {
public:
    MMRESULT open_playback(const PcmFormat& format, std::unique_ptr<Playback>& out) override {
        out = paced_playback(nullptr, format, false);
        return MMSYSERR_NOERROR;
    }
    MMRESULT open_capture(const PcmFormat& format, std::unique_ptr<Capture>& out) override {
        out = paced_capture(nullptr, format);
        return MMSYSERR_NOERROR;
    }
};

}  // namespace

std::unique_ptr<Driver> null_create(std::string&) {
    return std::make_unique<NullDriver>();
}

}  // namespace ce::audio
