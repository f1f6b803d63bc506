// Fuzzed format strings with safe arguments: only integer and character conversions and
// "%%" get through the filter, and every argument is an int, so nothing reads a string or
// writes through a pointer. The formatter never overruns, always terminates, and for the
// conversions the C library shares it prints exactly what snprintf prints.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ce/format.h"
#include "ce/text.h"

namespace {

constexpr int kMaxArgs = 16;

void check(bool ok) {
    if (!ok) std::abort();
}

struct Scan {
    bool safe = true;
    bool comparable = true;  // also valid for the C library with the same meaning
    int args = 0;
};

// Walks the format as the formatter does and accepts only what takes int arguments.
Scan scan(const std::u16string& f) {
    Scan s;
    auto number = [&](size_t& i) {
        size_t digits = 0;
        while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') ++i, ++digits;
        if (digits > 4) s.comparable = false;  // keep snprintf's own padding short
    };
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != u'%') continue;
        ++i;
        while (i < f.size() &&
               (f[i] == u'-' || f[i] == u'+' || f[i] == u' ' || f[i] == u'0' || f[i] == u'#'))
            ++i;
        if (i < f.size() && f[i] == u'*') {
            ++i, ++s.args;
            s.comparable = false;  // a fuzzed width may be huge
        } else {
            number(i);
        }
        if (i < f.size() && f[i] == u'.') {
            ++i;
            if (i < f.size() && f[i] == u'*')
                ++i, ++s.args, s.comparable = false;
            else
                number(i);
        }
        if (i < f.size() && f[i] == u'h') {
            ++i;
            if (i < f.size() && f[i] == u'h') ++i;
        } else if (i < f.size() && (f[i] == u'l' || f[i] == u'w')) {
            ++i;
            s.comparable = false;  // long is 64 bits in the C library here
            if (i < f.size() && f[i] == u'l') s.safe = false;
        } else if (i + 2 < f.size() && f[i] == u'I' && f[i + 1] == u'3' && f[i + 2] == u'2') {
            i += 3;
            s.comparable = false;
        }
        if (i >= f.size()) {
            s.comparable = false;  // a conversion cut off at the end is the C library's own
            break;
        }
        switch (f[i]) {
            case u'%':
                break;
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o':
                ++s.args;
                break;
            case u'c':
            case u'C':
                ++s.args, s.comparable = false;
                break;
            default:
                s.safe = false;
                break;
        }
    }
    if (s.args > kMaxArgs) s.safe = false;
    return s;
}

std::u16string format_limited(const WCHAR* f, ...) {
    va_list args;
    va_start(args, f);
    std::u16string text = ce::vformat(f, args, 4096);
    va_end(args);
    return text;
}

}  // namespace

#define HU_ARGS(a)                                                                                 \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], \
        a[15]

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512) return 0;
    // The first 16 bytes pick the argument values; the rest is the format, one byte a unit.
    static constexpr int kValues[] = {0,  1,   -1,   7,     255,       -255,      65535, 70000,
                                      10, 100, -100, 12345, INT32_MAX, INT32_MIN, 0x7F,  0x80};
    int a[kMaxArgs];
    for (size_t i = 0; i < kMaxArgs; ++i) a[i] = i < size ? kValues[data[i] % 16] : 0;
    size_t skip = size < kMaxArgs ? size : kMaxArgs;
    std::u16string f;
    std::string narrow_format;
    for (size_t i = skip; i < size && data[i] != 0; ++i) {
        f += static_cast<char16_t>(data[i]);
        narrow_format += static_cast<char>(data[i]);
    }
    Scan s = scan(f);
    if (!s.safe) return 0;

    for (size_t count : {size_t{1}, size_t{7}, size_t{64}}) {
        std::vector<WCHAR> buffer(count);
        int n = _snwprintf(buffer.data(), count, f.c_str(), HU_ARGS(a));
        check(n >= -1 && n < static_cast<int>(count));
        check(ce::wide_length(buffer.data(), count) < count);
        if (n >= 0) check(ce::wide_length(buffer.data(), count) <= static_cast<size_t>(n));
    }
    std::vector<WCHAR> big(1024);
    int n = wsprintfW(big.data(), f.c_str(), HU_ARGS(a));
    check(n >= 0 && n <= 1023 && big[static_cast<size_t>(n)] == 0);
    std::u16string whole = format_limited(f.c_str(), HU_ARGS(a));
    check(whole.size() <= 4096);

    if (s.comparable) {
        std::vector<WCHAR> wide(8192);
        int wn = _snwprintf(wide.data(), wide.size(), f.c_str(), HU_ARGS(a));
        std::vector<char> narrow(8192);
        int nn = std::snprintf(narrow.data(), narrow.size(), narrow_format.c_str(), HU_ARGS(a));
        if (wn >= 0 && nn >= 0 && nn < static_cast<int>(narrow.size())) {
            check(wn == nn);
            for (int i = 0; i < nn; ++i)
                check(wide[static_cast<size_t>(i)] ==
                      static_cast<unsigned char>(narrow[static_cast<size_t>(i)]));
        }
    }
    return 0;
}
