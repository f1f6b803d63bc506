#pragma once
// The class library's look is the unit's one theme (ce/ui_theme.h).
#include "ce/ui_theme.h"

namespace ce::afx {
namespace theme = ce::ui::theme;
}  // namespace ce::afx
