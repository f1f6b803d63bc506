/*
 * Gives the image list's drawing overloads distinct names and forwards each call to m_imgList. The
 * colour key is kept in that list, so one SetTransparent call affects the later image draws made
 * through this object, except the stretched ones.
 */
#include "skinkit/SkinDraw.h"

void CSkinDraw::DrawImage(HDC hDC, int nID) {
    m_imgList.DrawImage(hDC, nID, SRCCOPY);
}

void CSkinDraw::DrawImageAt(HDC hDC, int nID, int x, int y) {
    m_imgList.DrawImage(hDC, nID, x, y, SRCCOPY);
}

void CSkinDraw::DrawImageRop(HDC hDC, int nID, int x, int y, DWORD dwRop) {
    m_imgList.DrawImage(hDC, nID, x, y, dwRop);
}

void CSkinDraw::DrawImageSized(HDC hDC, int nID, int x, int y, int cx, int cy) {
    // The zero source offset starts at the picture's top left corner; cx and cy cut out a part and
    // do not scale it.
    m_imgList.DrawImage(hDC, nID, x, y, cx, cy, 0, 0, SRCCOPY);
}

void CSkinDraw::DrawImagePart(HDC hDC, int nID, int x, int y, int cx, int cy, int sx, int sy,
                              DWORD dwRop) {
    m_imgList.DrawImage(hDC, nID, x, y, cx, cy, sx, sy, dwRop);
}

void CSkinDraw::SetTransparent(BOOL bOn, COLORREF crKey) {
    m_imgList.SetTransparent(bOn, crKey);
}

void CSkinDraw::DrawImageFrame(HDC hDC, int nID, int nFrames, int n, int x, int y, DWORD dwRop) {
    m_imgList.DrawImageFrame(hDC, nID, nFrames, n, x, y, dwRop);
}

void CSkinDraw::StretchImage(HDC hDC, int nID, int x, int y, int cx, int cy) {
    m_imgList.StretchImage(hDC, nID, x, y, cx, cy);
}

void CSkinDraw::DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                         LPCWSTR pszText) {
    // This overload draws bold; DrawTextEx leaves the weight to the caller.
    m_imgList.DrawText(hDC, pRect, nHeight, crText, uFormat, pszText);
}

void CSkinDraw::DrawTextEx(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                           BOOL bBold, LPCWSTR pszText) {
    m_imgList.DrawText(hDC, pRect, nHeight, crText, uFormat, bBold, pszText);
}
