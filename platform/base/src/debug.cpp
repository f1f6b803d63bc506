#include "ce/debug.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ce/format.h"
#include "ce/text.h"

namespace {
std::mutex g_out;

// The program's own log file when HEADUNIT_LOG_DIR names a folder; opened on the first line.
struct LogFile {
    bool tried = false;
    FILE* file = nullptr;
    std::string name;
};
LogFile g_log;

FILE* log_file() {
    if (g_log.tried) return g_log.file;
    g_log.tried = true;
    const char* dir = std::getenv("HEADUNIT_LOG_DIR");
    if (!dir || !*dir) return nullptr;
    g_log.name = program_invocation_short_name;
    const std::string path = std::string(dir) + "/" + g_log.name + ".log";
    g_log.file = std::fopen(path.c_str(), "ae");  // append, close-on-exec
    return g_log.file;
}

void write_line(std::string line) {
    // Programs often end their text with "\r\n"; the debug port shows one line per call.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    line += '\n';
    std::lock_guard guard(g_out);
    if (FILE* f = log_file()) {
        // Everything to the program's log; errors also to stderr, named by program.
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
        if (line.find("ERROR") == std::string::npos) return;
        line.insert(0, g_log.name + ": ");
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
}
}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    write_line(ce::to_utf8(text));
}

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
