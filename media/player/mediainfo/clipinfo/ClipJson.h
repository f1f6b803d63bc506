#pragma once
// One media-information record as a JSON object on one line, under the record's own names,
// with the names of its codes beside them; for a file no reader took, why not.
#include <string>
#include <vector>

#include "MediaInfo.h"

namespace mediainfo {

class MediaFile;

// Why the readers left a file alone: every reader that looked, in the chain's order, the one
// whose signature the file came closest to (empty when none came near) and a short reason.
struct Refusal {
    std::vector<std::string> looked;
    std::string closest;
    std::string reason;
};
Refusal WhyNotRecognised(MediaFile& file);

// The names of the record's codes: "MP3" for MEDIA_FORMAT_MPEGAUDIO, "AAC" for 0xFF...;
// "none" for 0, "unknown (0x....)" for a code without a name.
std::string FormatName(uint32_t format);
std::string AudioCodecName(uint32_t tag);
std::string VideoCodecName(uint32_t fourcc);

std::string MediaInfoJson(const std::string& path, const T_MEDIA_INFO& info,
                          const Refusal* refusal = nullptr);

}  // namespace mediainfo
