// Bytes from outside (tags, phone-book entries, job files) through every code page the
// unit uses: the counting mode agrees with the conversion, a buffer one short fails
// cleanly, and the wide direction holds the same promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ce/codepage.h"
#include "ce/error.h"
#include "ce/text.h"

namespace {

constexpr UINT kPages[] = {CP_ACP, CP_OEMCP, CP_UTF8, 949, 1251, 1252, 866, 932, 936, 950, 28591};

void check(bool ok) {
    if (!ok) std::abort();
}

bool valid_utf16(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::u16string decode(UINT cp, const char* data, int size) {
    int n = MultiByteToWideChar(cp, 0, data, size, nullptr, 0);
    check(n > 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    check(MultiByteToWideChar(cp, 0, data, size, out.data(), n) == n);
    if (n > 1) {
        std::vector<WCHAR> short_buffer(static_cast<size_t>(n - 1));
        check(MultiByteToWideChar(cp, 0, data, size, short_buffer.data(), n - 1) == 0);
        check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    return out;
}

std::string encode(UINT cp, const WCHAR* text, int size) {
    bool utf = cp == CP_UTF8;
    BOOL used = FALSE;
    int n = WideCharToMultiByte(cp, 0, text, size, nullptr, 0, nullptr, utf ? nullptr : &used);
    check(n > 0);
    std::string out(static_cast<size_t>(n), '\0');
    check(WideCharToMultiByte(cp, 0, text, size, out.data(), n, nullptr, utf ? nullptr : &used) ==
          n);
    if (n > 1) {
        std::vector<char> short_buffer(static_cast<size_t>(n - 1));
        check(WideCharToMultiByte(cp, 0, text, size, short_buffer.data(), n - 1, nullptr,
                                  nullptr) == 0);
        check(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    int length = static_cast<int>(size);
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    for (UINT cp : kPages) {
        std::u16string wide = decode(cp, bytes, length);
        check(valid_utf16(wide));
        std::string back = encode(cp, wide.data(), static_cast<int>(wide.size()));
        // UTF-8 holds every character, so a second round changes nothing.
        if (cp == CP_UTF8) {
            check(decode(cp, back.data(), static_cast<int>(back.size())) == wide);
        }
        if (!units.empty()) encode(cp, units.data(), static_cast<int>(units.size()));
    }
    return 0;
}
