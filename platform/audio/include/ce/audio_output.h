#pragma once
// Which output the waveform calls of this process use.
#include <string>

namespace ce::audio {

// The line that names the backend this process plays into (chosen on first use, once) and
// the ones it passed over and why, e.g. a machine without a sound card's missing ALSA PCM.
// The first open of a device logs it; this call only tells it.
std::string output_line();

// A call the file and null backends make on a device's own thread each time they have
// handed a buffer's sound on (written it to $HEADUNIT_AUDIO_OUT), for a benchmark that
// times the first sound where it leaves the player; null for none.
void set_played_hook(void (*hook)());

}  // namespace ce::audio
