// The audio backends in the order they are tried, and the choice among them.
//
// $HEADUNIT_AUDIO names the backend (a comma-separated list is tried in order); unset, the
// backends that are not demand-only are tried in order. A backend declines when this
// machine cannot have it (no sound card: ALSA's PCM does not open). The choice is logged
// once per process.
#include <array>
#include <cstdlib>
#include <span>
#include <string>

#include "backend.h"
#include "ce/audio_output.h"
#include "ce/backend_choice.h"
#include "ce/debug.h"

namespace ce::audio {
namespace {

constexpr std::array kBackends{
    Backend{"alsa", "ALSA PCM $HEADUNIT_AUDIO_DEVICE (\"default\")", false, alsa_create},
    Backend{"null", "no sound: plays into nothing and records silence, at the format's rate", false,
            null_create},
    Backend{"file",
            "plays into $HEADUNIT_AUDIO_OUT, records from $HEADUNIT_AUDIO_IN, paced by the "
            "platform clock; with $HEADUNIT_AUDIO_HOLD=1 it keeps every buffer until a reset",
            true, file_create},
};

struct Choice {
    std::unique_ptr<Driver> driver;
    std::string line;
};

Choice choose() {
    const char* env = std::getenv("HEADUNIT_AUDIO");
    const std::string list = env ? env : "";
    // The backends $HEADUNIT_AUDIO names, in its order, else every one not demand-only;
    // the names without a backend are noted first, then each backend that declines.
    const auto candidates = backend_candidates(std::span<const Backend>(kBackends), list,
                                               [](const Backend& b) { return !b.demand_only; });
    std::string passed;
    for (const auto& n : candidates)
        if (!n.backend) passed += "; there is no audio backend \"" + n.name + "\"";
    Choice c;
    for (const auto& n : candidates) {
        if (!n.backend) continue;
        std::string why;
        c.driver = n.backend->create(why);
        if (c.driver) {
            c.line = "audio: " + n.name + " (" + std::string(n.backend->description) + ")" + passed;
            return c;
        }
        passed += "; " + n.name + " declined: " + why;
    }
    c.line = "ERROR: no audio backend (\"" + list + "\")" + passed;
    return c;
}

const Choice& chosen() {
    static const Choice c = choose();
    return c;
}

}  // namespace

MMRESULT Driver::open_playback(const PcmFormat&, std::unique_ptr<Playback>&) {
    return MMSYSERR_NODRIVER;
}

MMRESULT Driver::open_capture(const PcmFormat&, std::unique_ptr<Capture>&) {
    return MMSYSERR_NODRIVER;
}

Driver* driver() {
    // The choice is logged once, by the first open.
    static Driver* d = [] {
        log_line("Audio", "%s", chosen().line.c_str());
        return chosen().driver.get();
    }();
    return d;
}

std::string output_line() {
    return chosen().line;
}

}  // namespace ce::audio
