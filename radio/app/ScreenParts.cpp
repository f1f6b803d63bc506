/*
 * Fills in one button's geometry, images, stacking order and colour-key transparency.
 */
#include "ScreenParts.h"

void SetRadioButton(T_BROWSER_BUTTON& b, int i, int x, int y, int cx, int cy, int n, int p) {
    SetBrowserButton(b, x, y, cx, cy, n, p, n);
    b.nZOrder = i;
    b.bTransparent = 1;
    b.crTransparent = RADIO_COLOR_KEY;
}
