#pragma once
// The wide C string functions over WCHAR (char16_t). They overload the C library's
// wchar_t functions (which stay as they are), so a call with a u"" literal or a WCHAR
// buffer picks these. long is 32 bits on the unit, so the conversions return LONG/ULONG.
#include <cstddef>
#include <cwchar>
#include <cwctype>

#include "ce/types.h"

size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t max);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// As in C: pads with zeros up to n and leaves dst unterminated when src has n or more.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);

int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
// Without regard to case: Latin, Greek and Cyrillic letters fold as the file system does.
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);

const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* part);
WCHAR* wcsstr(WCHAR* s, const WCHAR* part);

// Leading white space, a sign, digits; out of range gives the nearest limit (errno ERANGE).
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);

WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcslwr(WCHAR* s);

// The checked copies: dst holds size characters. On success dst is terminated and 0 is
// returned; when the text does not fit dst becomes "" and ERANGE is returned, except that
// wcsncpy_s with count _TRUNCATE copies what fits, terminates and returns STRUNCATE.
using errno_t = int;
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif
errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count);
errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src);
template <size_t N>
errno_t wcscpy_s(WCHAR (&dst)[N], const WCHAR* src) {
    return wcscpy_s(dst, N, src);
}
template <size_t N>
errno_t wcsncpy_s(WCHAR (&dst)[N], const WCHAR* src, size_t count) {
    return wcsncpy_s(dst, N, src, count);
}
template <size_t N>
errno_t wcscat_s(WCHAR (&dst)[N], const WCHAR* src) {
    return wcscat_s(dst, N, src);
}

// The TCHAR names: TCHAR is WCHAR on the unit.
#define _tcslen wcslen
#define _tcsnlen wcsnlen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _ttoi _wtoi
#define _ttol _wtol
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _totupper towupper
#define _totlower towlower
#define _tcsupr _wcsupr
#define _tcslwr _wcslwr
#define _tcscpy_s wcscpy_s
#define _tcsncpy_s wcsncpy_s
#define _tcscat_s wcscat_s
