#pragma once
// The library's debug lines, printf-formatted, through the platform's debug output.
void TunerLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
