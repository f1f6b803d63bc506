#include "ScreenParts.h"

void SetRadioButton(T_BROWSER_BUTTON& b, int i, int x, int y, int cx, int cy, int n, int p) {
    b.bUse = 1;
    b.nX = b.nHitX = x;
    b.nY = b.nHitY = y;
    b.nCX = b.nHitCX = cx;
    b.nCY = b.nHitCY = cy;
    for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) {
        b.nImage[0][sub] = n;
        b.nImage[1][sub] = p;
        b.nImage[2][sub] = n;
    }
    b.nZOrder = i;
    b.bTransparent = 1;
    b.crTransparent = RADIO_COLOR_KEY;
}
