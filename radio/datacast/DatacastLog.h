#pragma once
// The library's debug output: printf-style text, one line per call, through the platform's
// debug port. Bytes above 0x7F (station names) are shown as Latin-1.
void DcLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
