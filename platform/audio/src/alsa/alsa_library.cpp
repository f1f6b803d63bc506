// The entry of AudioAlsa.dll: the ALSA backend's driver.
#include "alsa/alsa_library.h"

extern "C" __attribute__((visibility("default"))) ce::audio::AlsaCreate hu_audio_alsa_create() {
    return &ce::audio::alsa_create;
}
