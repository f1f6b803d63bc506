// The audio backends in the order they are tried, and the choice among them.
//
// $HEADUNIT_AUDIO names the backend (a comma-separated list is tried in order); unset, the
// backends that are not demand-only are tried in order. A backend declines when this
// machine cannot have it (no sound card: ALSA's PCM does not open). The choice is logged
// once per process.
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend.h"
#include "ce/audio_output.h"
#include "ce/debug.h"

namespace ce::audio {
namespace {

constexpr std::array kBackends{
    Backend{"alsa", "ALSA PCM $HEADUNIT_AUDIO_DEVICE (\"default\")", false, alsa_create},
    Backend{"null", "no sound: plays into nothing and records silence, at the format's rate",
            false, null_create},
    Backend{"file",
            "plays into $HEADUNIT_AUDIO_OUT, records from $HEADUNIT_AUDIO_IN, paced by the "
            "platform clock; with $HEADUNIT_AUDIO_HOLD=1 it keeps every buffer until a reset",
            true, file_create},
};

struct Choice {
    std::unique_ptr<Driver> driver;
    std::string line;
};

// The backends $HEADUNIT_AUDIO names, in its order, else every one not demand-only.
std::vector<const Backend*> candidates(std::string& line) {
    const char* env = std::getenv("HEADUNIT_AUDIO");
    std::string list = env ? env : "";
    std::vector<const Backend*> out;
    if (list.empty()) {
        for (const Backend& b : kBackends)
            if (!b.demand_only) out.push_back(&b);
        return out;
    }
    for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(pos, comma - pos);
        pos = comma + 1;
        const Backend* found = nullptr;
        for (const Backend& b : kBackends)
            if (b.name == name) found = &b;
        if (found)
            out.push_back(found);
        else
            line += "; there is no audio backend \"" + name + "\"";
    }
    return out;
}

Choice choose() {
    Choice c;
    std::string passed;
    for (const Backend* b : candidates(passed)) {
        std::string why;
        c.driver = b->create(why);
        if (c.driver) {
            c.line = "audio: " + std::string(b->name) + " (" + std::string(b->description) +
                     ")" + passed;
            return c;
        }
        passed += "; " + std::string(b->name) + " declined: " + why;
    }
    const char* env = std::getenv("HEADUNIT_AUDIO");
    c.line = "ERROR: no audio backend (\"" + std::string(env ? env : "") + "\")" + passed;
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
