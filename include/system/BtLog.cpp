#include "system/BtLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ce/debug.h"
#include "ce/text.h"

namespace {
std::mutex g_sinkLock;
std::function<void(const std::string&)> g_sink;
}  // namespace

void BtLog(const char* pszFormat, ...) {
    char szLine[1024];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    OutputDebugStringW(ce::from_utf8(szLine).c_str());
    std::lock_guard guard(g_sinkLock);
    if (g_sink) g_sink(szLine);
}

namespace btlink {
void SetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(g_sinkLock);
    g_sink = std::move(sink);
}
}  // namespace btlink
