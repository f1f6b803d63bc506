#include "DatacastLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ce/debug.h"

void DcLog(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len =
        static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    std::u16string wide(len, u'\0');
    for (size_t i = 0; i < len; ++i) wide[i] = static_cast<unsigned char>(buffer[i]);
    OutputDebugStringW(wide.c_str());
}
