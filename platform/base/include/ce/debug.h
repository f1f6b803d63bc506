#pragma once
// Debug output: one line per call to stderr, as the unit's debug port shows it.
#include "ce/types.h"

void OutputDebugStringW(LPCWSTR text);
#define OutputDebugString OutputDebugStringW
// The kernel's debug print: a wide wsprintf-style format, one line per call.
void NKDbgPrintfW(LPCWSTR format, ...);

namespace ce {
// Platform-internal log line: "[tag] message" to stderr.
void log_line(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace ce
