#pragma once
// What the helper program and the tests that start it share.
#include "ce/types.h"

namespace helper {

inline constexpr const char16_t* kProgramPath = u"\\ZAL\\System\\classlib_helper.exe";
inline constexpr const char16_t* kProfileApp = u"fixforge";
inline constexpr ULONG_PTR kCopyDataTag = 0x4850;

}  // namespace helper
