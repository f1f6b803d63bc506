/*
 * Draws skin pictures by id for windows that know only the abstract CSkinDrawBase. CSkinDraw
 * supplies that interface and holds the image list by value, so pictures and their bitmaps live as
 * long as the drawing object. LoadImages has to run before pictures can be decoded on request.
 * SetTransparent is a mode for the draws that follow, not an argument of one draw, so callers turn
 * it off again after their picture.
 */
#pragma once
// The drawing interface through which every skinned window draws its pictures, its
// implementation over the application's image list, and the free blit functions.
#include "ce/gdi.h"
#include "ce/types.h"
#include "skinkit/MyImgList.h"

// Slots 0-8 in this order; the window calls through them. No destructor slot: the object
// is never deleted through this interface.
class CSkinDrawBase {
public:
    virtual void DrawImage(HDC hDC, int nID) = 0;
    virtual void DrawImageAt(HDC hDC, int nID, int x, int y) = 0;
    virtual void DrawImageRop(HDC hDC, int nID, int x, int y, DWORD dwRop) = 0;
    virtual void DrawImageSized(HDC hDC, int nID, int x, int y, int cx, int cy) = 0;
    virtual void DrawImagePart(HDC hDC, int nID, int x, int y, int cx, int cy, int sx, int sy,
                               DWORD dwRop) = 0;
    // Keeps slot 5 occupied; without it SetTransparent, DrawImageFrame and OnSetInfo would each
    // move up one slot.
    virtual void Reserved() = 0;
    virtual void SetTransparent(BOOL bOn, COLORREF crKey) = 0;
    virtual void DrawImageFrame(HDC hDC, int nID, int nFrames, int n, int x, int y,
                                DWORD dwRop) = 0;
    virtual void OnSetInfo() = 0;

protected:
    // Protected and non-virtual, so deleting through a CSkinDrawBase pointer does not compile.
    ~CSkinDrawBase() = default;
};

class CSkinDraw : public CSkinDrawBase {
public:
    explicit CSkinDraw(T_SKIN_IMAGE* pTable, LPCWSTR pszRootFormat = SKINKIT_IMAGE_ROOT,
                       LPCWSTR pszErrorLine = SKINKIT_LOAD_ERROR_LINE)
        : m_imgList(pTable, pszRootFormat, pszErrorLine) {}
    // Virtual only from here down, which leaves slots 0-8 of the interface where they are.
    virtual ~CSkinDraw() = default;

    void DrawImage(HDC hDC, int nID) override;
    void DrawImageAt(HDC hDC, int nID, int x, int y) override;
    void DrawImageRop(HDC hDC, int nID, int x, int y, DWORD dwRop) override;
    void DrawImageSized(HDC hDC, int nID, int x, int y, int cx, int cy) override;
    void DrawImagePart(HDC hDC, int nID, int x, int y, int cx, int cy, int sx, int sy,
                       DWORD dwRop) override;
    void Reserved() override {}
    void SetTransparent(BOOL bOn, COLORREF crKey) override;
    void DrawImageFrame(HDC hDC, int nID, int nFrames, int n, int x, int y, DWORD dwRop) override;
    void OnSetInfo() override {}

    BOOL LoadImages() { return m_imgList.LoadImages(); }
    void ReleaseImages() { m_imgList.ReleaseImages(); }
    // Goes through the virtual DrawImageAt, so an override in a derived class takes effect here
    // too.
    void DrawImageAtHdc(HDC hDC, int nID, int x, int y) { DrawImageAt(hDC, nID, x, y); }
    void DrawImageRopHdc(HDC hDC, int nID, int x, int y, DWORD dwRop) {
        DrawImageRop(hDC, nID, x, y, dwRop);
    }
    void StretchImage(HDC hDC, int nID, int x, int y, int cx, int cy);
    void DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                  LPCWSTR pszText);
    void DrawTextEx(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat, BOOL bBold,
                    LPCWSTR pszText);

    CMyImgList& ImageList() { return m_imgList; }
    HBITMAP GetBitmap(int nID) const { return m_imgList.GetBitmap(nID); }

private:
    CMyImgList m_imgList;
};

// Blits of bitmaps that are not in the skin table, SRCCOPY.
void BltBitmap(HDC hDC, int x, int y, HBITMAP hBitmap);
void StretchBltBitmap(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap);
// The source rectangle is scx x scy at (sx, sy) in the bitmap, scaled to cx x cy.
void StretchBltBitmapPart(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap, int sx, int sy,
                          int scx, int scy);
