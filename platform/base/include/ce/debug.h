#pragma once
// Debug output: one line per call to stderr, as the unit's debug port shows it. With
// HEADUNIT_LOG_DIR set (the launcher sets it to the runtime folder), every line goes to the
// program's own log file there, <program>.log, and only lines with "ERROR" also to stderr,
// after the program's name.
#include "ce/types.h"

void OutputDebugStringW(LPCWSTR text);
#define OutputDebugString OutputDebugStringW
// The kernel's debug print: a wide wsprintf-style format, one line per call.
void NKDbgPrintfW(LPCWSTR format, ...);

namespace ce {
// Platform-internal log line: "[tag] message", as the debug output above.
void log_line(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace ce
