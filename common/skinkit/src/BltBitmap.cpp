/*
 * Copies a caller's bitmap to a DC through a source DC that lasts for the one call; a null bitmap
 * draws nothing. The whole-bitmap forms read the size from the bitmap itself, taking a negative
 * height as its absolute value.
 */
#include "skinkit/SkinDraw.h"

#include "KitDC.h"

using BitmapSource = skinkit::SelectedBitmap;

void BltBitmap(HDC hDC, int x, int y, HBITMAP hBitmap) {
    if (!hBitmap) return;
    BITMAP bm{};
    GetObjectW(hBitmap, sizeof bm, &bm);
    BitmapSource src(hDC, hBitmap);
    BitBlt(hDC, x, y, bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight, src.dc(), 0, 0,
           SRCCOPY);
}

void StretchBltBitmap(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap) {
    if (!hBitmap) return;
    BITMAP bm{};
    GetObjectW(hBitmap, sizeof bm, &bm);
    BitmapSource src(hDC, hBitmap);
    StretchBlt(hDC, x, y, cx, cy, src.dc(), 0, 0, bm.bmWidth,
               bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight, SRCCOPY);
}

void StretchBltBitmapPart(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap, int sx, int sy,
                          int scx, int scy) {
    if (!hBitmap) return;
    // The bitmap's size is not read here, so the caller keeps the source rectangle inside it.
    BitmapSource src(hDC, hBitmap);
    StretchBlt(hDC, x, y, cx, cy, src.dc(), sx, sy, scx, scy, SRCCOPY);
}
