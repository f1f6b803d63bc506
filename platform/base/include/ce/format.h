#pragma once
// printf-style formatting into UTF-16, as the unit's wide formatting functions do it.
//
// In these wide functions %s and %c take wide text (WCHAR*, WCHAR), %S, %hs, %C and %hc
// narrow text (char*, char; read in the system code page), %ls, %ws and %lc wide text.
// Integers: %d %i %u %x %X %o with the flags - + space 0 #, width, precision and *; the
// length modifiers hh, h, l and I32 (32 bits: long is 32 bits on the unit), ll and I64
// (64 bits), z and I (pointer size). %f %e %E %g %G take a double; %p a pointer; %% a
// percent sign. A null string prints "(null)". %n writes nothing.
//
// Output is always terminated when the buffer has room for anything at all.
#include <cstdarg>
#include <cstddef>
#include <string>

#include "ce/types.h"

// At most 1024 characters including the terminator, as on the unit; returns the number
// of characters stored, not counting the terminator.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW

// The count forms store at most count characters including the terminator. They return
// the length, or -1 when the output was cut (the buffer still ends in a terminator).
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The unit's older form without a count: the caller's buffer must hold the whole output.
int swprintf(WCHAR* buffer, const WCHAR* format, ...);

// The checked forms: output that does not fit leaves an empty string and returns -1.
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
template <size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return n;
}

#define _stprintf swprintf
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf
#define _stprintf_s swprintf_s

namespace ce {

// The same formatting into a string of any length (for CString::Format and the debug
// output). Output past max_length characters is dropped.
constexpr size_t kMaxFormatLength = size_t{1} << 20;
std::u16string vformat(const WCHAR* format, va_list args, size_t max_length = kMaxFormatLength);
std::u16string format(const WCHAR* format, ...);

}  // namespace ce
