#pragma once
// One media-information record as a JSON object on one line, under the record's own names.
#include <string>

#include "MediaInfo.h"

namespace mediainfo {
std::string MediaInfoJson(const std::string& path, const T_MEDIA_INFO& info);
}
