// GUID text in the registry's form.
#include "ce/guid.h"

#include <cstdio>

#include "ce/text.h"

namespace ce::com {

std::u16string guid_to_string(REFGUID g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return from_utf8(text);
}

namespace {

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<GUID> guid_from_string(std::u16string_view t) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (t.size() != 38 || t.front() != u'{' || t.back() != u'}') return std::nullopt;
    if (t[9] != u'-' || t[14] != u'-' || t[19] != u'-' || t[24] != u'-') return std::nullopt;
    auto field = [&](size_t at, size_t digits) -> std::optional<uint32_t> {
        uint32_t v = 0;
        for (size_t i = 0; i < digits; ++i) {
            int d = hex_digit(t[at + i]);
            if (d < 0) return std::nullopt;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        return v;
    };
    auto d1 = field(1, 8), d2 = field(10, 4), d3 = field(15, 4);
    if (!d1 || !d2 || !d3) return std::nullopt;
    GUID g{*d1, static_cast<WORD>(*d2), static_cast<WORD>(*d3), {}};
    static constexpr size_t kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        auto b = field(kByteAt[i], 2);
        if (!b) return std::nullopt;
        g.Data4[i] = static_cast<BYTE>(*b);
    }
    return g;
}

}  // namespace ce::com
