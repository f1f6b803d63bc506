#pragma once
// The caption bar a dialog with WS_CAPTION draws over its top (dialog_caption.cpp).
#include "ce/window.h"

namespace ce::afx {

inline constexpr UINT kCaptionBarId = 0xFFFE;

HWND create_caption_bar(HWND dialog);

}  // namespace ce::afx
