#pragma once
// The link's debug lines, printf-formatted, through the platform's debug output. Tests may
// also watch the lines through a sink.
#include <functional>
#include <string>

void BtLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

namespace btlink {
// Every line BtLog writes is also given to the sink (null removes it).
void SetLogSink(std::function<void(const std::string&)> sink);
}  // namespace btlink
