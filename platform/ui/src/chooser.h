#pragma once
// What the file chooser (chooser.cpp) and its remote answer (unitctl answer-open) share: a
// WM_COPYDATA with this tag and a UTF-16 CE path (empty: cancel), answered with the
// OpenAnswer the chooser gave it, as a number.
#include "ce/types.h"

namespace ce::ui {

inline constexpr ULONG_PTR kOpenAnswerTag = 0x4F50454E;  // "OPEN"
inline constexpr uint32_t kMaxChooserPath = 260;

}  // namespace ce::ui
