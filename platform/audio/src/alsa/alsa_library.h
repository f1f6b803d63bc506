#pragma once
// The entry of AudioAlsa.dll, as the program that loads the library finds it.
#include <memory>
#include <string>

#include "backend.h"

namespace ce::audio {

using AlsaCreate = std::unique_ptr<Driver> (*)(std::string& why);
inline constexpr char kAlsaEntry[] = "hu_audio_alsa_create";

}  // namespace ce::audio
