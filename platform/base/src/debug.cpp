#include "ce/debug.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "ce/format.h"
#include "ce/text.h"

namespace {
std::mutex g_out;

void write_line(std::string line) {
    // Programs often end their text with "\r\n"; the debug port shows one line per call.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::lock_guard guard(g_out);
    std::fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace

void OutputDebugStringW(LPCWSTR text) { write_line(ce::to_utf8(text)); }

void NKDbgPrintfW(LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string text = ce::vformat(format, args);
    va_end(args);
    write_line(ce::to_utf8(text));
}

namespace ce {
void log_line(const char* tag, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    write_line(std::string("[") + tag + "] " + buffer);
}
}  // namespace ce
