#pragma once
// The screen descriptor: a skinned screen described as data. The application zeroes one
// T_BROWSER_INFO, fills it and hands it to CBrowserWnd::SetInfo, which keeps a copy.
// Conventions: bUse 0 = the element does not exist; an image id of -1 = no image (the
// screen background's area shows); a message number of 0 = not posted; an empty face =
// the window's default face. Capacities come from the program's kit profile.
#include "ce/types.h"
#include "skinkit/SkinKitProfile.h"

class CSkinDrawBase;

using PFN_BROWSER_PAINT = void (*)(HWND hWnd);

struct T_BROWSER_BUTTON {
    BYTE bUse;
    int nX, nY, nCX, nCY;  // drawing rectangle
    // Image id by visual state (0 normal, 1 pressed or checked, 2 focused) and sub-state.
    int nImage[SKINKIT_BUTTON_STATES][SKINKIT_BUTTON_SUBSTATES];
    int nType;                         // 0 push, 1 toggle, other: latching
    BYTE bCheck;                       // initial check of a toggle (ResetButtonChecks)
    int nHitX, nHitY, nHitCX, nHitCY;  // touch rectangle
    int nZOrder;                       // navigation order key 0-255
    int nListCmd;  // 0 none, 1 scroll up, 2 scroll down, 3 previous row, 4 next row
    int nListCmdCount;
    BYTE bTransparent;
    COLORREF crTransparent;
};

// A button drawn and touched at (x, y) cx x cy with one normal, pressed and focused image
// in every sub-state; the rest of the record is left as it was.
inline void SetBrowserButton(T_BROWSER_BUTTON& b, int x, int y, int cx, int cy, int normal,
                             int pressed, int focused) {
    b.bUse = 1;
    b.nX = b.nHitX = x;
    b.nY = b.nHitY = y;
    b.nCX = b.nHitCX = cx;
    b.nCY = b.nHitCY = cy;
    for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) {
        b.nImage[0][sub] = normal;
        b.nImage[1][sub] = pressed;
        b.nImage[2][sub] = focused;
    }
}

struct T_BROWSER_CAPTION {
    BYTE bUse;
    WCHAR szText[SKINKIT_CAPTION_CHARS + 1];  // may hold "\n" line breaks
    COLORREF crText[SKINKIT_BUTTON_STATES];
    int nHeight[SKINKIT_BUTTON_STATES];
    BYTE bBold[SKINKIT_BUTTON_STATES];
    BYTE bNarrow;                      // condensed, rotated font
    int nEscapement;                   // tenths of a degree, with bNarrow only
    int nLeft, nTop, nBottom, nRight;  // relative to the button, in this order
    UINT uFormat;
    WCHAR szFace[SKINKIT_FACE_CHARS];
    BYTE bOverlay;  // draw free image nOverlayImage again after the caption
    int nOverlayImage;
};

struct T_BROWSER_IMAGE {
    BYTE bUse;
    int nImage;   // a single image or a horizontal strip
    int nX, nY;   // -1 in either: the table position
    int nFrames;  // equal frames in the strip, 1 for a plain image
    BYTE bTransparent;
    COLORREF crTransparent;
};

struct T_BROWSER_TEXT {
    BYTE bUse;
    int nX, nY, nCX, nCY;
    UINT uFormat;
    COLORREF crText;
    int nHeight;
    BYTE bBold;
    BYTE bNoEllipsis;  // 0: a text too wide ends in "..."
    BYTE bFill;        // 1: filled with crFill, else the background's area
    COLORREF crFill;
    WCHAR szFace[SKINKIT_FACE_CHARS];
};

// Row looks: 0 normal, 1 selected, 2 selected with the touch notification pending,
// 3 key focus on the list, 4 selected with key focus on the list.
struct T_BROWSER_ROWSTYLE {
    int nImage;
    COLORREF crText;
    int nHeight;
    BYTE bBold;
    WCHAR szFace[SKINKIT_FACE_CHARS];
};

struct T_BROWSER_LIST {
    BYTE bUse;
    BYTE bInitShow;
    int nBgImage;
    int nX, nY, nCX, nCY;
    int nZOrder;
    int nRowsPerPage;
    int nRowCX;
    int nRowPitch;
    BYTE bIcon;
    int nIconImage;
    int nIconImageSel;
    int nIconCount;
    int nTextLeft, nTextTop;
    int nTextBottom, nTextRight;
    UINT uFormat;
    int nIconX, nIconY;
    int nRowX, nRowY;
    int nRowImageX;
    BYTE bTransparent;
    COLORREF crTransparent;
    T_BROWSER_ROWSTYLE style[SKINKIT_ROW_STATES];
};

struct T_BROWSER_SCROLL {
    BYTE bUse;
    BYTE bProportional;
    int nThumbImage;
    BYTE bThumbEnd;
    int nThumbEndImage;
    int nThumbCX;
    int nThumbLength;
    int nThumbEndLength;
    int nStartX, nStartY;
    int nEndX, nEndY;
    int nStepMode;  // 0 continuous, 1 stepped
    int nSteps;
    BYTE bTransparent;
    COLORREF crTransparent;
    int nTrackImage;
    int nTrackX, nTrackY;
    int nTrackLength;
    int nTouchX, nTouchY, nTouchCX, nTouchCY;
    BYTE bTouch;
    int nTouchMode;  // 0 page around the thumb, 1 jump to the touched position
};

struct T_BROWSER_COUNTER {
    BYTE bUse;
    int nX, nY, nCX, nCY;
    WCHAR szFormat[10];  // two integer placeholders
    BYTE bSwap;          // 0: (selected + 1, count), 1: (count, selected + 1)
    COLORREF crText;
    int nHeight;
    BYTE bBold;
    UINT uFormat;
    WCHAR szFace[SKINKIT_FACE_CHARS];
};

struct T_BROWSER_INFO {
    T_BROWSER_BUTTON button[SKINKIT_MAX_BUTTONS];
    T_BROWSER_CAPTION caption[SKINKIT_MAX_BUTTONS];
    int nBgImage;
    T_BROWSER_SCROLL scroll;
    T_BROWSER_LIST list;
    T_BROWSER_COUNTER counter;
    T_BROWSER_IMAGE image[SKINKIT_MAX_IMAGES];
    T_BROWSER_TEXT text[SKINKIT_MAX_TEXTS];
    CSkinDrawBase* pSkinDraw;  // must not be null
    UINT uMsgButtonDown;       // wParam button index
    UINT uMsgButtonUp;         // wParam button index
    UINT uMsgListSelect;       // wParam row, lParam dwData (0 at touch-down)
    UINT uMsgListEdge;         // wParam 0 bottom, 1 top, 2 last row, 3 first row
    UINT uMsgBgDown;           // wParam x, lParam y
    UINT uMsgBgUp;             // wParam x, lParam y
    UINT uMsgScrollPos;        // wParam top row, lParam largest top row
    BYTE bKeyNav;
    int nKeyPrev;
    int nKeyNext;
    int nKeyEnter;
    int nKeyListUp;
    int nKeyListDown;
    PFN_BROWSER_PAINT pfnPaintBefore;  // after a full draw, before the copy to the window
    PFN_BROWSER_PAINT pfnPaintAfter;   // after the copy
    BYTE bNotifyOnRelease;             // list commands and list selections act at release
};

// SetRedraw part bits.
#define BROWSER_REDRAW_LIST 0x01u
#define BROWSER_REDRAW_BUTTONS 0x02u
#define BROWSER_REDRAW_IMAGES 0x04u
#define BROWSER_REDRAW_TEXTS 0x08u
#define BROWSER_REDRAW_COUNTER 0x10u
#define BROWSER_REDRAW_CALLBACKS 0x20u
#define BROWSER_REDRAW_INVALIDATE 0x40u
#define BROWSER_REDRAW_ALL 0x3Fu

// List-command values of T_BROWSER_BUTTON::nListCmd.
#define BROWSER_LISTCMD_SCROLL_UP 1
#define BROWSER_LISTCMD_SCROLL_DOWN 2
#define BROWSER_LISTCMD_SELECT_PREV 3
#define BROWSER_LISTCMD_SELECT_NEXT 4

// Navigation ids: the list, and button i as BROWSER_NAV_BUTTON + i.
#define BROWSER_NAV_LIST 0
#define BROWSER_NAV_BUTTON 10
