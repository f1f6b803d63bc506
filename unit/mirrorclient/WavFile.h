#pragma once
// A PCM WAV file's format and samples: the RIFF chunks "fmt " and "data", each checked
// against the file's size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirrorclient {

struct WavData {
    int rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<uint8_t> samples;
};

// Empty with the reason in *why for a file that is not a PCM WAV file.
std::optional<WavData> read_wav(const std::filesystem::path& file, std::string* why);

}  // namespace mirrorclient
