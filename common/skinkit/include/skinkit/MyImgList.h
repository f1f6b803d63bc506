#pragma once
// The skin image layer: an application's table of skin images and the image list that
// decodes each of the table's bitmaps once, when first asked for, and blits them by id.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ce/gdi.h"
#include "ce/types.h"
#include "skinkit/SkinKitProfile.h"

#define SKIN_PATH_CHARS 100

// One record of an application's skin table; the table ends with a negative id (-1).
struct T_SKIN_IMAGE {
    int nID;  // image id by which screens name the picture
    int nX;   // default position on the screen
    int nY;
    WCHAR szPath[SKIN_PATH_CHARS];  // relative to the image root, NUL-terminated
    HBITMAP hBitmap;                // 0 until loaded, after a failed load or a release
};

class CMyImgList {
public:
    // `pTable` is the application's table (it keeps owning it); `pszRootFormat` a format
    // with one %s for the record's path; `pszErrorLine` the line printed for a file that
    // fails to load (null: none).
    explicit CMyImgList(T_SKIN_IMAGE* pTable, LPCWSTR pszRootFormat = SKINKIT_IMAGE_ROOT,
                        LPCWSTR pszErrorLine = SKINKIT_LOAD_ERROR_LINE);
    virtual ~CMyImgList();
    CMyImgList(const CMyImgList&) = delete;
    CMyImgList& operator=(const CMyImgList&) = delete;

    BOOL LoadImages();
    void ReleaseImages();
    BOOL IsLoaded() const { return m_bLoaded != 0; }

    T_SKIN_IMAGE* FindImage(int nID) const;
    HBITMAP GetBitmap(int nID) const;
    BOOL GetImagePos(int nID, int* pX, int* pY) const;

    void SetDC(HDC hDC) { m_hDC = hDC; }
    void SetTransparent(BOOL bOn, COLORREF crKey);
    BOOL IsTransparent() const { return m_bTransparent != 0; }

    // The one blit primitive: transparent (rop ignored) while transparency is on.
    void Blt(HDC hDst, int x, int y, int cx, int cy, HDC hSrc, int sx, int sy, DWORD dwRop);

    // On the member DC.
    void DrawImage(int nID);
    void DrawImage(int nID, int x, int y);
    void DrawImage(int nID, int x, int y, DWORD dwRop);
    void DrawImage(int nID, int x, int y, int cx, int cy);
    void StretchImage(int nID, int x, int y, int cx, int cy);
    // On a given DC.
    void DrawImage(HDC hDC, int nID, int x, int y, int cx, int cy, int sx, int sy, DWORD dwRop);
    void DrawImage(HDC hDC, int nID, int x, int y, DWORD dwRop);
    void DrawImage(HDC hDC, int nID, DWORD dwRop);
    void StretchImage(HDC hDC, int nID, int x, int y, int cx, int cy);
    void DrawImageFrame(HDC hDC, int nID, int nFrames, int n, int x, int y, DWORD dwRop);
    void DrawBitmap(HDC hDC, int x, int y, int cx, int cy, HBITMAP hBitmap, int sx, int sy,
                    DWORD dwRop);

    // One string with a font made for the call (weight 700, or 400/700 by bBold).
    void DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat,
                  LPCWSTR pszText);
    void DrawText(HDC hDC, RECT* pRect, int nHeight, COLORREF crText, UINT uFormat, BOOL bBold,
                  LPCWSTR pszText);
    void CreateTextFont(HDC hDC, int nHeight, BOOL bBold = TRUE);
    void ReleaseTextFont(HDC hDC);

private:
    void DrawWhole(HDC hDC, const T_SKIN_IMAGE* pImage, int x, int y, DWORD dwRop);
    std::u16string FullPath(const T_SKIN_IMAGE& image) const;
    void ReportFailure(const T_SKIN_IMAGE& image) const;
    // The record's bitmap, decoded the first time it is asked for once the table is loaded.
    // Threads may ask at once (workers getting a program's first screens ready beside the
    // UI thread): each record is decoded once, and a thread that asks for a record being
    // decoded waits for that one alone. LoadImages and ReleaseImages run while no other
    // thread asks.
    void Decode(T_SKIN_IMAGE* p) const;

    std::unique_ptr<std::once_flag[]> m_decoded;  // per record, from LoadImages
    std::vector<bool> m_missing;                  // per record: no file at LoadImages

    BYTE m_bLoaded = 0;
    HDC m_hDC = nullptr;
    BOOL m_bTransparent = FALSE;
    COLORREF m_crTransparent = 0;
    LOGFONTW m_logFont{};
    HFONT m_hFont = nullptr;
    HGDIOBJ m_hOldFont = nullptr;

    T_SKIN_IMAGE* m_pTable;
    LPCWSTR m_pszRootFormat;
    LPCWSTR m_pszErrorLine;
};
