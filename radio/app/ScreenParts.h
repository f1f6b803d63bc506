#pragma once
// Pieces the radio's three screen descriptors are built from.
#include "ce/types.h"
#include "skinkit/BrowserWnd.h"

// The colour key of the radio's skin images.
inline constexpr COLORREF RADIO_COLOR_KEY = 0xFF00FF;

// Button i at (x, y) cx x cy, touched where it is drawn, with normal/pressed images n/p in
// every sub-state (focus looks as normal), drawn over the colour key.
void SetRadioButton(T_BROWSER_BUTTON& b, int i, int x, int y, int cx, int cy, int n, int p);
