#pragma once
// The unit's removable storages by storage id, the low word of UM_STORAGE_DEVICE_CHANGED's
// wParam: the SD card, the multi card and the four USB ports, each a root folder of the
// unit's file system while it is there.
#include <array>

#include "ce/types.h"

inline constexpr DWORD STORAGE_ID_SDMMC = 0;
inline constexpr DWORD STORAGE_ID_MULTI = 1;
inline constexpr DWORD STORAGE_ID_USB1 = 2;
inline constexpr DWORD STORAGE_ID_USB4 = 5;

inline constexpr std::array<const WCHAR*, 6> STORAGE_ROOTS{
    u"\\SDMMC Card", u"\\MULTI Card", u"\\MUL_USB", u"\\MUL_USB2", u"\\MUL_USB3", u"\\MUL_USB4"};

// The root of storage `id`, or nullptr for an id past the six.
inline const WCHAR* StorageRoot(DWORD id) {
    return id < STORAGE_ROOTS.size() ? STORAGE_ROOTS[id] : nullptr;
}
