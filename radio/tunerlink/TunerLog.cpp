/*
 * Formats a line into a 512-byte stack buffer, cutting longer text, and sends it as UTF-16 to
 * debug output.
 */
#include "TunerLog.h"

#include <cstdarg>
#include <cstdio>

#include "ce/debug.h"
#include "ce/text.h"

void TunerLog(const char* pszFormat, ...) {
    char szLine[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szLine, sizeof szLine, pszFormat, args);
    va_end(args);
    OutputDebugStringW(ce::from_utf8(szLine).c_str());
}
