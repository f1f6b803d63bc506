#pragma once
// The simulated devices' request lines: {"dev":...,"t":...} first, "result" last.
#include <string_view>

#include "ce/devices.h"
#include "ce/error.h"
#include "ce/json.h"

namespace unit::dev {

// The start of a line for device `dev`, at the time of the request it records.
inline ce::JsonObject device_line(std::string_view dev) {
    ce::JsonObject line;
    line.add("dev", dev).add("t", ce::devices::request_time_ms());
    return line;
}

// The request's result: "ok", or the error it failed with as a number.
inline ce::JsonObject& add_result(ce::JsonObject& line, DWORD error) {
    return error == ERROR_SUCCESS ? line.add("result", "ok") : line.add("result", error);
}

}  // namespace unit::dev
