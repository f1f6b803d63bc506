#pragma once
// JSON text for the tools' and stand-ins' output: one quoting rule for every writer.
#include <string>
#include <string_view>

namespace ce {

// `text` (UTF-8) as a quoted JSON string: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 replaced by U+FFFD, so the line is always valid JSON.
std::string json_string(std::string_view text);

}  // namespace ce
