// The audio backends in the order they are tried, and the choice among them.
//
// $HEADUNIT_AUDIO names the backend (a comma-separated list is tried in order); unset, the
// first backend that is not demand-only is used. The choice is logged once per process.
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "backend.h"
#include "ce/debug.h"

namespace ce::audio {
namespace {

constexpr std::array kBackends{
    Backend{"alsa", "ALSA PCM $HEADUNIT_AUDIO_DEVICE (\"default\")", false, alsa_open_playback,
            alsa_open_capture},
    Backend{"file",
            "plays into $HEADUNIT_AUDIO_OUT, records from $HEADUNIT_AUDIO_IN, paced by the "
            "platform clock; with $HEADUNIT_AUDIO_HOLD=1 it keeps every buffer until a reset",
            true, file_open_playback, file_open_capture},
};

const Backend* choose() {
    const char* env = std::getenv("HEADUNIT_AUDIO");
    std::string list = env ? env : "";
    if (list.empty()) {
        for (const Backend& b : kBackends)
            if (!b.demand_only) return &b;
        return nullptr;
    }
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(pos, comma - pos);
        pos = comma + 1;
        for (const Backend& b : kBackends)
            if (b.name == name) return &b;
        log_line("Audio", "Warning: there is no audio backend \"%s\"", name.c_str());
    }
    log_line("Audio", "ERROR: none of the audio backends \"%s\" exists", list.c_str());
    return nullptr;
}

}  // namespace

const Backend* backend() {
    static const Backend* chosen = [] {
        const Backend* b = choose();
        if (b)
            log_line("Audio", "audio: %.*s (%.*s)", int(b->name.size()), b->name.data(),
                     int(b->description.size()), b->description.data());
        return b;
    }();
    return chosen;
}

}  // namespace ce::audio
