#pragma once
// Reading back the stand-ins' JSON log lines; they are written with ce::JsonObject
// (ce/json.h).
#include <optional>
#include <string>
#include <string_view>

#include "ce/json.h"

namespace standin {

using ce::json_string;

// A field of one such line as written there: a string without its quotes (escapes kept), a
// number or literal as it stands, an object or array whole; empty when the key is missing.
std::optional<std::string> json_field(std::string_view line, std::string_view key);

}  // namespace standin
