#pragma once
// Drawing: device contexts, bitmaps, brushes, pens, fonts, blits, shapes and text, in the
// shapes the unit's programs call. Memory DCs draw into bitmaps; window DCs (GetDC,
// BeginPaint) draw into the window system's surfaces.
#include <type_traits>

#include "ce/types.h"

// ---- Records ---------------------------------------------------------------------------

#define LF_FACESIZE 32

struct LOGFONTW {
    LONG lfHeight;  // < 0: character height, > 0: cell height, 0: default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;
using PLOGFONTW = LOGFONTW*;
using LPLOGFONTW = LOGFONTW*;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // > 0 bottom-up, < 0 top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// For BI_BITFIELDS the three colour masks follow the header in bmiColors.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// ---- Constants -------------------------------------------------------------------------

// Ternary raster operations.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u
#define DIB_RGB_COLORS 0u

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13

#define PS_SOLID 0
#define PS_NULL 5

#define TRANSPARENT 1
#define OPAQUE 2

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

#define CLR_INVALID 0xFFFFFFFFu

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

#define DEFAULT_CHARSET 1
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_COMPAT_QUALITY 6

// DrawText formats.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_NOCLIP 0x00000100u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_END_ELLIPSIS 0x00008000u

#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u

// ---- Device contexts and objects -------------------------------------------------------

HDC CreateCompatibleDC(HDC hdc);  // a memory DC; hdc may be null (the screen)
BOOL DeleteDC(HDC hdc);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);  // returns the previous object of its kind
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
int GetObjectW(HGDIOBJ object, int size, LPVOID out);
#define GetObject GetObjectW

// Every kind of GDI handle passes where an HGDIOBJ is taken, as on the unit.
namespace ce::gdi {
template <class H>
concept GdiHandle = std::is_same_v<H, HBITMAP> || std::is_same_v<H, HBRUSH> ||
    std::is_same_v<H, HPEN> || std::is_same_v<H, HFONT> || std::is_same_v<H, HRGN>;
}  // namespace ce::gdi
template <ce::gdi::GdiHandle H>
HGDIOBJ SelectObject(HDC hdc, H object) {
    return SelectObject(hdc, reinterpret_cast<HGDIOBJ>(object));
}
template <ce::gdi::GdiHandle H>
BOOL DeleteObject(H object) {
    return DeleteObject(reinterpret_cast<HGDIOBJ>(object));
}
template <ce::gdi::GdiHandle H>
int GetObjectW(H object, int size, LPVOID out) {
    return GetObjectW(reinterpret_cast<HGDIOBJ>(object), size, out);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Loads a BMP file (CE path) as a bitmap; null when it cannot be read. The pictures a program
// holds from it (its skins) share one budget, ce::gdi::kLoadedDibPixelBudget: a picture that
// would pass it is refused once its header is read, before it is decoded
// (ERROR_NOT_ENOUGH_QUOTA, with an ERROR line), and a bitmap deleted gives its pixels back.
HBITMAP SHLoadDIBitmap(LPCWSTR path);

HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
HFONT CreateFontIndirectW(const LOGFONTW* font);
#define CreateFontIndirect CreateFontIndirectW

COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetBkMode(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);

#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// The smallest rectangle (logical coordinates) holding every pixel the DC may write;
// NULLREGION with an empty rectangle when it has nothing to draw on, 0 for a bad DC.
int GetClipBox(HDC hdc, LPRECT rect);

// ---- Blits and fills -------------------------------------------------------------------

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
                DWORD rop);
// Copies the source (an HDC or an HBITMAP), stretched, except its pixels of colour `key`.
BOOL TransparentImage(HDC dst, int x, int y, int cx, int cy, HANDLE src, int sx, int sy, int scx,
                      int scy, COLORREF key);
BOOL PatBlt(HDC hdc, int x, int y, int cx, int cy, DWORD rop);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// ---- Lines and shapes ------------------------------------------------------------------

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC hdc, int x, int y);  // the end point itself is not drawn
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);

// ---- Text ------------------------------------------------------------------------------

int DrawTextW(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
#define DrawText DrawTextW
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int count, LPSIZE size);
#define GetTextExtentPoint32 GetTextExtentPoint32W
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const int* dx);
#define ExtTextOut ExtTextOutW
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int count);
#define TextOut TextOutW

// ---- Window DCs (drawing into the window system's surfaces) ----------------------------

HDC GetDC(HWND hwnd);  // client area; a null window gives a DC of the screen
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
