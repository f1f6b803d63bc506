#pragma once
// CBrowserWnd, the kit's skinned screen window: one full screen or popup described by a
// T_BROWSER_INFO. It draws buttons, captions, images, texts and one list from the
// application's skin through the descriptor's drawing object, composes full paints in
// g_BufferDC, and reports touches and keys only by posting the descriptor's messages to
// the application's main window.
#include <memory>
#include <string>
#include <vector>

#include "ce/gdi.h"
#include "ce/types.h"
#include "skinkit/BrowserInfo.h"
#include "skinkit/BrowserListItem.h"
#include "skinkit/BufferDC.h"
#include "skinkit/SharedSettings.h"
#include "skinkit/SkinDraw.h"

class CBrowserWnd {
public:
    CBrowserWnd();
    ~CBrowserWnd();
    CBrowserWnd(const CBrowserWnd&) = delete;
    CBrowserWnd& operator=(const CBrowserWnd&) = delete;

    // ---- Creation and set-up -----------------------------------------------------------
    BOOL Create(HWND hParent, int left, int top, int right, int bottom, UINT nID);
    BOOL CreateEx(HWND hParent, int left, int top, int right, int bottom, DWORD dwStyle, UINT nID);
    void SetInfo(const T_BROWSER_INFO* pInfo);
    void SetDefaultFace(LPCWSTR pszFace);
    void BringToTop();
    static HDC GetBufferDC();
    // Gets ready what a first paint of `info` draws at rest, before any screen exists: the
    // pictures it names (background, the used buttons' normal images, the images) are
    // decoded and the fonts of its captions and texts opened, laying out each caption and
    // `pszDigits` (null: nothing more). Meant for a worker while the program waits on
    // something else. The skin table decodes each picture once whichever thread asks, so
    // workers may prepare several screens at once and beside a screen that draws.
    static void Prepare(const T_BROWSER_INFO& info, LPCWSTR pszDigits);
    // Prepare's two halves, for workers that share them out: the pictures (once the skin
    // table is loaded), and the fonts (at any time).
    static void PrepareImages(const T_BROWSER_INFO& info);
    static void PrepareFonts(const T_BROWSER_INFO& info, LPCWSTR pszDigits);
    // The full-screen buffer every screen composes into, made before any screen exists (it
    // is a megabyte and a half of fresh memory); it must end before a screen is given its
    // descriptor.
    static void PrepareBuffer();
    // The pictures PrepareImages decodes, in its order (an id may come more than once).
    static std::vector<int> ImageIds(const T_BROWSER_INFO& info);
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The application's main window, to which every notification is posted. Until one is
    // set, the top-level window that holds the screen is taken.
    static void SetMainWnd(HWND hMainWnd);
    HWND GetMainWnd() const;

    // ---- Drawing control ---------------------------------------------------------------
    void SetRedraw(BOOL bLock, UINT uParts = BROWSER_REDRAW_ALL);
    void OnPaint();
    void EraseRect(const RECT* pRect);

    // ---- Setters and getters -----------------------------------------------------------
    BOOL SetText(int i, LPCWSTR pszText);
    BOOL SetTextDirect(int i, LPCWSTR pszText, BOOL bErase);
    BOOL SetTextWrap(int i, LPCWSTR pszText);
    BOOL SetTextFont(int i, int nFace, LPCWSTR pszText);
    void RedrawTexts();
    BOOL SetCaption(int i, LPCWSTR pszText);
    BOOL SetCaptionColor(int i, int nState, COLORREF crText);
    BOOL SetButtonState(int i, int nSub);
    int GetButtonState(int i) const;
    BOOL SetButtonCheck(int i, BOOL bCheck);
    int GetButtonCheck(int i) const;
    void ResetButtonChecks();
    void ReleaseButtons();
    void RedrawButtons();
    BOOL SetImageFrame(int i, int n);
    void RedrawImages();
    void RedrawEntry(int nID);
    BOOL IsListUsed() const { return m_info.list.bUse != 0; }
    BOOL IsKeyNav() const { return m_info.bKeyNav != 0; }
    // a x b / c rounded half up, in 64 bits; -1 for a zero divisor or a result outside int.
    static int MulDivRound(int a, int b, int c);
    // The largest height from nHeight down to nHeight * 3 / 4 at which pszText measures no
    // wider than nWidth in pszFace (bold or not); the smallest of them when none does. For a
    // caption given per language whose text would otherwise fill its button.
    static int FitTextHeight(LPCWSTR pszFace, LPCWSTR pszText, int nHeight, BOOL bBold, int nWidth);
    // The same down to nLeast, for each line of pszText (the widest counts). The height is
    // the font's cell height, or with bCellHeight FALSE its characters' height.
    static int FitTextHeight(LPCWSTR pszFace, LPCWSTR pszText, int nHeight, BOOL bBold, int nWidth,
                             int nLeast, BOOL bCellHeight = TRUE);

    // ---- Touch, keys and navigation ----------------------------------------------------
    void OnLButtonDown(UINT nFlags, POINT point);
    void OnLButtonDblClk(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    BOOL ButtonHitDown(POINT point);
    BOOL ButtonHitUp(POINT point);
    void ListCommand(int nCmd, int n);
    void ActivateFocus();
    BOOL SetFocusButton(int i);
    BOOL List_SetFocus();
    int GetFocusId() const;
    BOOL SetFocusId(int nID);
    int GetNavEntryId(int k) const;
    int GetNavCount() const { return m_nNavCount; }

    // ---- List --------------------------------------------------------------------------
    BOOL List_AddItem(const CBrowserListItem& item);
    BOOL List_RemoveAll();
    BOOL List_DeleteItem(int i);
    int List_GetCount() const { return static_cast<int>(m_listItems.size()); }
    CBrowserListItem* List_GetItem(int i) const;
    std::u16string List_GetItemText(int i) const;
    BOOL List_SetItemText(int i, LPCWSTR pszText);
    BOOL List_SetItemIcon(int i, int nIcon);
    int List_GetItemIcon(int i) const;
    BOOL List_ClearIcons();
    int List_GetCurSel() const { return m_list_uItemIndexSelected; }
    void List_SetCurSelIndex(int i);
    void List_SetCurSel(int i);
    BOOL List_SelectByData(DWORD dwData);
    int List_GetTopIndex() const { return m_list_uItemIndexTop; }
    void List_SetTopIndex(int t);
    void List_ScrollUp(int n);
    void List_ScrollDown(int n);
    void List_SetPage(int nPage);
    void List_SelectPrev(int n);
    void List_SelectNext(int n);
    BOOL List_Show(BOOL bShow);
    BOOL List_IsShown() const { return m_bListShow != 0; }
    void List_Redraw();
    void List_DrawRow(int v, HDC hDC);
    void List_DrawCounter();
    void DrawScrollBar(HDC hDC);
    BOOL List_OnLButtonDown(POINT point);
    BOOL List_OnLButtonUp();
    void ScrollBar_OnTouch(POINT point);
    void DrawTextEllipsis(HDC hDC, const std::u16string& text, RECT rect, UINT uFormat);

    // The window's copy of the descriptor; programs may change its fields on a live window
    // and then redraw.
    T_BROWSER_INFO m_info;

private:
    class CTargetDC;
    friend class CTargetDC;

    static LRESULT WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void Post(UINT uMsg, WPARAM wParam, LPARAM lParam) const;
    void TerminateStrings();
    LPCWSTR FaceOf(WCHAR* pszFace);

    // Drawing (each returns at once while drawing is locked).
    int ButtonVisualState(int i) const;
    bool ButtonShown(int i) const;
    // The button's drawing size: its cx and cy, or for a size of 0 its normal image's size.
    SIZE ButtonDrawSize(int i) const;
    void DrawButton(int i);
    void DrawCaption(HDC hTarget, int i, int nState);
    void DrawImageItem(int i);
    void DrawTextItem(int i);
    void DrawTextField(int i, HDC hTarget, int nQuality, LPCWSTR pszFace, bool bErase, bool bWrap,
                       bool bFitted);
    void DrawBackgroundArea(HDC hDC, int x, int y, int cx, int cy, int sx, int sy);
    void CopyBufferTo(HDC hDC);

    // Navigation.
    void ClearNavOrder();
    void BuildNavOrder();
    void AddNavEntry(int nID, unsigned uZ, bool bSkippable);
    bool IsSkippable(int k) const;
    void MovePastSkippable(bool bForward);
    bool IsListFocused() const;
    void RedrawNavEntry(int nID);

    // List.
    int ListMaxTop() const;
    int RowState(int r) const;
    void ShowSelection(int nOldSel);
    void DrawRowAt(HDC hDC, int v, int rx, int ry);
    void DrawListOn(HDC hTarget);
    POINT ThumbPosition() const;
    int ProportionalThumbY(int nOriginY);
    void DrawScrollBarOn(HDC hDC, POINT origin, bool bTrackRelative);
    bool RowVisible(int r) const;

    HWND m_hWnd = nullptr;
    std::u16string m_strText[SKINKIT_MAX_TEXTS];
    std::u16string m_strDefaultFace;
    int m_nImageFrame[SKINKIT_MAX_IMAGES] = {};
    int m_nPressedButton = -1;
    int m_nThumbLength = 0;
    int m_list_uItemIndexSelected = 0;
    int m_list_uItemIndexTop = 0;
    BYTE m_bNotifyPending = 0;
    BYTE m_bListShow = 0;
    BYTE m_bRedrawLock = 1;
    BYTE m_bToBuffer = 0;
    std::vector<std::unique_ptr<CBrowserListItem>> m_listItems;
    struct T_NAV_ENTRY {
        int nID;
        unsigned uZ;
    };
    T_NAV_ENTRY m_navOrder[SKINKIT_MAX_NAV];
    int m_nNavCount = 0;
    int m_nButtonCheck[SKINKIT_MAX_BUTTONS] = {};
    int m_nFocus = 0;
    int m_nNavSkipCount = 0;
    int m_nButtonState[SKINKIT_MAX_BUTTONS] = {};
};
