#include "ce/wstring.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "ce/text.h"

size_t wcslen(const WCHAR* s) {
    return ce::wide_length(s);
}
size_t wcsnlen(const WCHAR* s, size_t max) {
    return ce::wide_length(s, max);
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* d = dst + wcslen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0) return 0;
    }
    return 0;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    return wcsncmp(a, b, SIZE_MAX);
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = towlower(a[i]);
        WCHAR y = towlower(b[i]);
        if (x != y) return static_cast<int>(x) - static_cast<int>(y);
        if (x == 0) return 0;
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c) return s;
        if (*s == 0) return nullptr;
    }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (*s == 0) return found;
    }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c));
}

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* part) {
    size_t n = wcslen(part);
    if (n == 0) return s;
    for (; *s; ++s)
        if (*s == *part && wcsncmp(s, part, n) == 0) return s;
    return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* part) {
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), part));
}

namespace {

struct Parsed {
    uint64_t magnitude = 0;  // saturates just above 32 bits
    bool negative = false;
    const WCHAR* end = nullptr;
};

int digit_value(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

bool is_space(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

Parsed parse(const WCHAR* s, int base) {
    Parsed r;
    r.end = s;
    if (!s || base < 0 || base == 1 || base > 36) {
        errno = EINVAL;
        return r;
    }
    const WCHAR* p = s;
    while (is_space(*p)) ++p;
    if (*p == u'+' || *p == u'-') r.negative = *p++ == u'-';
    bool hex_prefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digit_value(p[2]) < 16;
    if ((base == 0 || base == 16) && hex_prefix) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == u'0' ? 8 : 10;
    }
    const WCHAR* digits = p;
    for (; digit_value(*p) < base; ++p) {
        r.magnitude =
            r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(*p));
        if (r.magnitude > 0x1FFFFFFFFull) r.magnitude = 0x1FFFFFFFFull;
    }
    if (p == digits)
        r.negative = false;  // no number at all: end stays at s
    else
        r.end = p;
    return r;
}

}  // namespace

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
    Parsed r = parse(s, base);
    if (end) *end = const_cast<WCHAR*>(r.end);
    uint64_t limit = r.negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (r.magnitude > limit) {
        errno = ERANGE;
        return r.negative ? INT32_MIN : INT32_MAX;
    }
    return r.negative ? static_cast<LONG>(-static_cast<int64_t>(r.magnitude))
                      : static_cast<LONG>(r.magnitude);
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
    Parsed r = parse(s, base);
    if (end) *end = const_cast<WCHAR*>(r.end);
    if (r.magnitude > 0xFFFFFFFFull) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    auto value = static_cast<ULONG>(r.magnitude);
    return r.negative ? 0u - value : value;
}

int _wtoi(const WCHAR* s) {
    return wcstol(s, nullptr, 10);
}
LONG _wtol(const WCHAR* s) {
    return wcstol(s, nullptr, 10);
}

WCHAR towlower(WCHAR c) {
    if (c == 0x178) return 0xFF;  // Y with diaeresis: its small letter is in Latin-1
    return ce::fold_case(c);
}

WCHAR towupper(WCHAR c) {
    auto up = [](int d) { return static_cast<WCHAR>(d); };
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? up(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return up(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // Capital and small letters pair up; the small one follows its capital.
        bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        bool small = odd_pairs ? (c % 2 == 0) : (c % 2 == 1);
        return small ? up(c - 1) : c;
    }
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if (c >= 0x3B1 && c <= 0x3CB) return up(c - 32);
    if (c >= 0x430 && c <= 0x44F) return up(c - 32);
    if (c >= 0x450 && c <= 0x45F) return up(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A) return up(c - 32);
    return c;
}

WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towupper(*p);
    return s;
}

WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = towlower(*p);
    return s;
}

errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return EINVAL;
    if (!src) {
        dst[0] = 0;
        return EINVAL;
    }
    size_t n = wcsnlen(src, size);
    if (n == size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst, src, (n + 1) * sizeof(WCHAR));
    return 0;
}

errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count) {
    if (!dst || size == 0) return EINVAL;
    if (!src) {
        dst[0] = 0;
        return EINVAL;
    }
    if (count == _TRUNCATE) {
        size_t n = wcsnlen(src, size - 1);
        std::memmove(dst, src, n * sizeof(WCHAR));
        bool cut = src[n] != 0;
        dst[n] = 0;
        return cut ? STRUNCATE : 0;
    }
    size_t n = wcsnlen(src, count);
    if (n >= size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst, src, n * sizeof(WCHAR));
    dst[n] = 0;
    return 0;
}

errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return EINVAL;
    size_t used = wcsnlen(dst, size);
    if (!src || used == size) {
        dst[0] = 0;
        return EINVAL;
    }
    size_t n = wcslen(src);
    if (used + n >= size) {
        dst[0] = 0;
        return ERANGE;
    }
    std::memmove(dst + used, src, (n + 1) * sizeof(WCHAR));
    return 0;
}
