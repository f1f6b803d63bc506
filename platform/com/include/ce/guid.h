#pragma once
// GUIDs: class ids, interface ids and format ids, compared by value.
#include <optional>
#include <string>
#include <string_view>

#include "ce/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
constexpr bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}

inline constexpr GUID GUID_NULL{};

namespace ce::com {

// "{327ABDA8-072B-11D3-9D7B-0000F81EF32E}", upper case, as registry keys name classes.
std::u16string guid_to_string(REFGUID guid);
// The same form back, braces required, either case; empty for anything else.
std::optional<GUID> guid_from_string(std::u16string_view text);

}  // namespace ce::com
