#pragma once
// Which output the waveform calls of this process use.
#include <string>

namespace ce::audio {

// The line that names the backend this process plays into (chosen on first use, once) and
// the ones it passed over and why, e.g. a machine without a sound card's missing ALSA PCM.
// The first open of a device logs it; this call only tells it.
std::string output_line();

}  // namespace ce::audio
