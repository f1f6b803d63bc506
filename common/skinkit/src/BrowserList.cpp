// CBrowserWnd list: rows, selection and top row, movements with their edge messages, row
// drawing, the position text, the scroll bar and the text fitting that text fields share.
#include <algorithm>

#include "BrowserTarget.h"
#include "KitDC.h"
#include "ce/format.h"
#include "ce/winuser.h"
#include "skinkit/BrowserWnd.h"

using skinkit::FontSpec;
using skinkit::PointIn;
using skinkit::SelectedFont;

namespace {

// The wParam of uMsgListEdge. Scrolling reports kEdgeBottom and kEdgeTop, moving the selection
// kEdgeLastRow and kEdgeFirstRow; the receiver sees the bare numbers, so they have to stay as they
// are.
constexpr WPARAM kEdgeBottom = 0;
constexpr WPARAM kEdgeTop = 1;
constexpr WPARAM kEdgeLastRow = 2;
constexpr WPARAM kEdgeFirstRow = 3;

}  // namespace

// ---- Rows --------------------------------------------------------------------------------

BOOL CBrowserWnd::List_AddItem(const CBrowserListItem& item) {
    // Each row is a separate allocation, so a pointer from List_GetItem survives later additions
    // until its own row is removed.
    m_listItems.push_back(std::make_unique<CBrowserListItem>(item));
    List_Redraw();
    return TRUE;
}

BOOL CBrowserWnd::List_RemoveAll() {
    m_listItems.clear();
    // Drops a press still waiting for its release, which would otherwise report a row that no
    // longer exists.
    m_bNotifyPending = 0;
    m_list_uItemIndexTop = 0;
    m_list_uItemIndexSelected = 0;
    List_Redraw();
    return TRUE;
}

BOOL CBrowserWnd::List_DeleteItem(int i) {
    m_list_uItemIndexSelected = 0;
    m_list_uItemIndexTop = 0;
    if (i < 0 || i >= List_GetCount()) return FALSE;
    m_listItems.erase(m_listItems.begin() + i);
    List_Redraw();
    return TRUE;
}

// Null for an index outside the list; the drawing and touch code relies on this for page rows past
// the last item.
CBrowserListItem* CBrowserWnd::List_GetItem(int i) const {
    if (i < 0 || i >= List_GetCount()) return nullptr;
    return m_listItems[static_cast<size_t>(i)].get();
}

std::u16string CBrowserWnd::List_GetItemText(int i) const {
    const CBrowserListItem* p = List_GetItem(i);
    return p ? p->strText : std::u16string();
}

// Takes a row index of the whole list: with top 5 and 6 rows per page, rows 5 to 10 are visible.
// Whether the row exists is not checked.
bool CBrowserWnd::RowVisible(int r) const {
    return r >= m_list_uItemIndexTop && r < m_list_uItemIndexTop + m_info.list.nRowsPerPage;
}

BOOL CBrowserWnd::List_SetItemText(int i, LPCWSTR pszText) {
    CBrowserListItem* p = List_GetItem(i);
    if (!m_info.list.bUse || !p) return FALSE;
    p->strText = pszText ? pszText : u"";
    // List_DrawRow counts from the top of the page, hence the subtraction; a row out of view is
    // drawn when it scrolls in.
    if (RowVisible(i)) List_DrawRow(i - m_list_uItemIndexTop, nullptr);
    return TRUE;
}

BOOL CBrowserWnd::List_SetItemIcon(int i, int nIcon) {
    CBrowserListItem* p = List_GetItem(i);
    if (!m_info.list.bUse || !m_info.list.bIcon || !p) return FALSE;
    // nIcon is a frame number in the icon strip, so it has to be below nIconCount.
    if (nIcon < 0 || nIcon >= m_info.list.nIconCount) return FALSE;
    p->nIcon = nIcon;
    if (RowVisible(i)) List_DrawRow(i - m_list_uItemIndexTop, nullptr);
    return TRUE;
}

int CBrowserWnd::List_GetItemIcon(int i) const {
    const CBrowserListItem* p = List_GetItem(i);
    if (!m_info.list.bUse || !m_info.list.bIcon || !p) return -1;
    return p->nIcon;
}

BOOL CBrowserWnd::List_ClearIcons() {
    if (!m_info.list.bUse || !m_info.list.bIcon) return FALSE;
    for (auto& p : m_listItems) p->nIcon = 0;
    List_Redraw();
    return TRUE;
}

// ---- Selection and scrolling -------------------------------------------------------------

int CBrowserWnd::ListMaxTop() const {
    // The largest top row that still fills the page: 10 rows at 6 per page give 4, and 4 rows give
    // 0.
    return std::max(List_GetCount() - m_info.list.nRowsPerPage, 0);
}

// Sets the index only: no drawing, no scrolling and no check against the row count. List_SetCurSel
// does all three.
void CBrowserWnd::List_SetCurSelIndex(int i) {
    if (i >= 0) m_list_uItemIndexSelected = i;
}

// Scrolls just far enough to show the selection, which the caller has already changed; nOldSel is
// the previous row. With 6 rows per page and top 0, selecting row 8 makes the top 3, so the row
// appears last on the page.
void CBrowserWnd::ShowSelection(int nOldSel) {
    const int nOldTop = m_list_uItemIndexTop;
    const int sel = m_list_uItemIndexSelected;
    const int rows = m_info.list.nRowsPerPage;
    if (sel < m_list_uItemIndexTop) {
        m_list_uItemIndexTop = sel;
    } else if (sel > m_list_uItemIndexTop + rows - 1) {
        m_list_uItemIndexTop = std::max(sel - rows + 1, 0);
    }
    if (m_list_uItemIndexTop != nOldTop) {
        List_Redraw();
    } else if (sel != nOldSel) {
        // If the page did not move, only the two rows whose look changed are repainted. The old
        // one may be out of view, while the new one is visible by now.
        if (RowVisible(nOldSel)) List_DrawRow(nOldSel - m_list_uItemIndexTop, nullptr);
        List_DrawRow(sel - m_list_uItemIndexTop, nullptr);
    }
    List_DrawCounter();
}

void CBrowserWnd::List_SetCurSel(int i) {
    if (!m_info.list.bUse || i < 0 || i == m_list_uItemIndexSelected || i > List_GetCount() - 1) {
        return;
    }
    int nOld = m_list_uItemIndexSelected;
    m_list_uItemIndexSelected = i;
    ShowSelection(nOld);
}

// Selects the first row with this value; TRUE also when that row was selected already.
BOOL CBrowserWnd::List_SelectByData(DWORD dwData) {
    for (int i = 0; i < List_GetCount(); ++i) {
        if (m_listItems[static_cast<size_t>(i)]->dwData == dwData) {
            List_SetCurSel(i);
            return TRUE;
        }
    }
    return FALSE;
}

void CBrowserWnd::List_SetTopIndex(int t) {
    // An index out of range is refused, not clamped. The selection stays, even if it leaves the
    // page.
    if (t < 0 || t == m_list_uItemIndexTop || t > ListMaxTop()) return;
    m_list_uItemIndexTop = t;
    List_Redraw();
    List_DrawCounter();
}

void CBrowserWnd::List_ScrollUp(int n) {
    if (!m_info.list.bUse || !m_bListShow || n < 0) return;
    const int nOld = m_list_uItemIndexTop;
    m_list_uItemIndexTop = n > nOld ? 0 : nOld - n;
    if (m_list_uItemIndexTop != nOld) {
        List_Redraw();
        List_DrawCounter();
    }
    // Posted only when the request goes beyond the top: from top 4 a scroll by 6 posts it, from
    // top 6 it lands exactly on 0 and does not.
    if (n > nOld) Post(m_info.uMsgListEdge, kEdgeTop, 0);
}

void CBrowserWnd::List_ScrollDown(int n) {
    if (!m_info.list.bUse || !m_bListShow || n < 0) return;
    const int nOld = m_list_uItemIndexTop;
    const int nMax = ListMaxTop();
    // Added in 64 bits so that a large n cannot overflow. With 10 rows, 6 per page and top 2, a
    // scroll by 6 wants 8, stops at 4 and posts the bottom edge.
    const bool bLimited = static_cast<int64_t>(nOld) + n > nMax;
    m_list_uItemIndexTop = bLimited ? nMax : nOld + n;
    if (m_list_uItemIndexTop != nOld) {
        List_Redraw();
        List_DrawCounter();
    }
    if (bLimited) Post(m_info.uMsgListEdge, kEdgeBottom, 0);
}

// Pages count from 0. A short last page is limited as well: with 10 rows at 6 per page, page 1
// wants top 6, gets 4 and posts the bottom edge.
void CBrowserWnd::List_SetPage(int nPage) {
    if (!m_info.list.bUse || !m_bListShow || nPage < 0) return;
    const int nOld = m_list_uItemIndexTop;
    const int nMax = ListMaxTop();
    const int64_t want = static_cast<int64_t>(nPage) * m_info.list.nRowsPerPage;
    const bool bLimited = want > nMax;
    m_list_uItemIndexTop = bLimited ? nMax : static_cast<int>(std::max<int64_t>(want, 0));
    if (m_list_uItemIndexTop != nOld) {
        List_Redraw();
        List_DrawCounter();
    }
    if (bLimited) Post(m_info.uMsgListEdge, kEdgeBottom, 0);
}

void CBrowserWnd::List_SelectNext(int n) {
    if (!m_info.list.bUse || !m_bListShow || n < 0) return;
    const int nOld = m_list_uItemIndexSelected;
    // Stays 0 for an empty list, so the selection index never becomes negative; any n above 0 then
    // posts the edge message.
    const int nLast = std::max(List_GetCount() - 1, 0);
    const bool bLimited = static_cast<int64_t>(nOld) + n > nLast;
    m_list_uItemIndexSelected = bLimited ? nLast : nOld + n;
    if (bLimited) Post(m_info.uMsgListEdge, kEdgeLastRow, 0);
    ShowSelection(nOld);
}

void CBrowserWnd::List_SelectPrev(int n) {
    if (!m_info.list.bUse || !m_bListShow || n < 0) return;
    const int nOld = m_list_uItemIndexSelected;
    // Stops at row 0 and posts the edge message only for a step beyond it; a step that lands
    // exactly on row 0 is silent.
    m_list_uItemIndexSelected = n > nOld ? 0 : nOld - n;
    if (n > nOld) Post(m_info.uMsgListEdge, kEdgeFirstRow, 0);
    ShowSelection(nOld);
}

// Draws nothing itself; it only sets the flag that the list's drawing, touch and scroll methods
// test, and repairs the focus. Hiding moves the focus off the list and its command buttons;
// showing gives it to the list if nothing had it.
BOOL CBrowserWnd::List_Show(BOOL bShow) {
    if (!m_info.list.bUse) return FALSE;
    m_bListShow = bShow ? 1 : 0;
    if (!bShow && m_info.bKeyNav) {
        MovePastSkippable(true);
    } else if (bShow && m_nFocus == -1) {
        SetFocusId(BROWSER_NAV_LIST);
    }
    return TRUE;
}

// ---- Drawing -----------------------------------------------------------------------------

int CBrowserWnd::RowState(int r) const {
    const bool bSel = r == m_list_uItemIndexSelected;
    if (bSel && m_bNotifyPending) return 2;
    if (IsListFocused()) return bSel ? 4 : 3;
    return bSel ? 1 : 0;
}

void CBrowserWnd::List_Redraw() {
    if (m_bRedrawLock || !m_info.list.bUse || !m_bListShow || !m_info.pSkinDraw) return;
    CTargetDC target(*this);
    DrawListOn(target.dc());
}

void CBrowserWnd::DrawListOn(HDC hTarget) {
    const T_BROWSER_LIST& l = m_info.list;
    // Composed in a buffer of the list's size and shown with one blit.
    CBufferDC local;
    local.Create(hTarget, l.nCX, l.nCY);
    if (l.nBgImage != -1) {
        m_info.pSkinDraw->DrawImageAt(local, l.nBgImage, 0, 0);
    } else {
        // Copies the part of the window background that lies under the list, so the final opaque
        // blit leaves no visible edge.
        DrawBackgroundArea(local, 0, 0, l.nCX, l.nCY, l.nX, l.nY);
    }
    // Rows are placed relative to the list because the buffer starts at its corner; page rows
    // without an item draw nothing and leave the background.
    for (int v = 0; v < l.nRowsPerPage; ++v) List_DrawRow(v, local);
    BitBlt(hTarget, l.nX, l.nY, l.nCX, l.nCY, local, 0, 0, SRCCOPY);
#if SKINKIT_LIST_DRAWS_SCROLLBAR
    if (m_info.scroll.bUse) {
        // Drawn in window coordinates after the blit, so a bar that overlaps the list's area is
        // not covered by it.
        DrawScrollBarOn(hTarget, POINT{m_info.scroll.nTrackX, m_info.scroll.nTrackY}, false);
    }
#endif
}

// v is the row on the page, not in the list. A given hDC is taken as the list's buffer, with
// positions relative to the list; with null the row goes straight to the window's target and the
// list origin is added.
void CBrowserWnd::List_DrawRow(int v, HDC hDC) {
    if (m_bRedrawLock || !m_info.list.bUse || !m_bListShow || !m_info.pSkinDraw) return;
    const T_BROWSER_LIST& l = m_info.list;
    if (v < 0 || v >= l.nRowsPerPage) return;
    int rx = l.nRowX, ry = l.nRowY + v * l.nRowPitch;
    if (hDC) {
        DrawRowAt(hDC, v, rx, ry);
        return;
    }
    CTargetDC target(*this);
    DrawRowAt(target.dc(), v, rx + l.nX, ry + l.nY);
}

void CBrowserWnd::DrawRowAt(HDC hDC, int v, int rx, int ry) {
    T_BROWSER_LIST& l = m_info.list;
    const int r = m_list_uItemIndexTop + v;
    const CBrowserListItem* pItem = List_GetItem(r);
    if (!pItem) return;
    CSkinDrawBase* pDraw = m_info.pSkinDraw;
    const int nState = RowState(r);
    T_BROWSER_ROWSTYLE& style = l.style[nState];
    // Position within the list whatever the target, needed below to find the matching piece of
    // background.
    const int nRowTop = l.nRowY + v * l.nRowPitch;
    if (style.nImage == -1) {
        if (l.nBgImage != -1) {
            // A row without a picture of its own restores the background first, which erases the
            // text drawn there before.
            pDraw->DrawImagePart(hDC, l.nBgImage, rx, ry, l.nRowCX, l.nRowPitch, l.nRowX, nRowTop,
                                 SRCCOPY);
        } else if (m_info.nBgImage != -1) {
            DrawBackgroundArea(hDC, rx, ry, l.nRowCX, l.nRowPitch, l.nX + l.nRowX, l.nY + nRowTop);
        }
    } else {
        if (l.bTransparent) pDraw->SetTransparent(TRUE, l.crTransparent);
        pDraw->DrawImageAt(hDC, style.nImage, rx + l.nRowImageX, ry);
        // Turned off at once, since the mode would otherwise apply to the pictures drawn next.
        if (l.bTransparent) pDraw->SetTransparent(FALSE, 0);
    }
    if (l.bIcon && pItem->nIcon >= 0 && pItem->nIcon < l.nIconCount) {
        // The selected icon strip goes with states 1 and 2, and only if the row has a picture;
        // state 4 keeps the normal strip.
        const bool bSelLook = (nState == 1 || nState == 2) && style.nImage != -1;
        if (l.bTransparent) pDraw->SetTransparent(TRUE, l.crTransparent);
        pDraw->DrawImageFrame(hDC, bSelLook ? l.nIconImageSel : l.nIconImage, l.nIconCount,
                              pItem->nIcon, rx + l.nIconX, ry + l.nIconY, SRCCOPY);
        if (l.bTransparent) pDraw->SetTransparent(FALSE, 0);
    }
    RECT rc{rx + l.nTextLeft, ry + l.nTextTop, rx + l.nTextRight, ry + l.nTextBottom};
    // Text edges that leave no width fall back to the row's left edge, and likewise below to its
    // top.
    if (rc.left >= rc.right) rc.left = rx;
    if (rc.top >= rc.bottom) rc.top = ry;
    FontSpec spec;
    spec.nHeight = style.nHeight;
    spec.bBold = style.bBold != 0;
    spec.nQuality = CLEARTYPE_COMPAT_QUALITY;
    spec.pszFace = FaceOf(style.szFace);
    // Selected before DrawTextEllipsis, which measures the text with the font currently in the DC.
    SelectedFont font(hDC, spec);
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, style.crText);
    DrawTextEllipsis(hDC, pItem->strText, rc, l.uFormat);
}

void CBrowserWnd::List_DrawCounter() {
    T_BROWSER_COUNTER& c = m_info.counter;
    if (m_bRedrawLock || !m_info.list.bUse || !m_bListShow || !c.bUse || !m_info.pSkinDraw) {
        return;
    }
    CTargetDC target(*this);
    // The text is drawn with a transparent background, so the old one has to be painted over
    // first.
    DrawBackgroundArea(target.dc(), c.nX, c.nY, c.nCX, c.nCY, c.nX, c.nY);
    const int nCount = List_GetCount();
    // Shown from 1, with 0 for an empty list: index 2 of 12 rows gives 3 and 12, or 12 and 3 with
    // bSwap. szFormat has to take two integers in that order.
    int a = nCount ? m_list_uItemIndexSelected + 1 : 0;
    int b = nCount;
    if (c.bSwap) std::swap(a, b);
    std::u16string text = ce::format(c.szFormat, a, b);
    FontSpec spec;
    spec.nHeight = c.nHeight;
    spec.bBold = c.bBold != 0;
    spec.nQuality = CLEARTYPE_COMPAT_QUALITY;
    spec.pszFace = FaceOf(c.szFace);
    SelectedFont font(target.dc(), spec);
    SetBkMode(target.dc(), TRANSPARENT);
    SetTextColor(target.dc(), c.crText);
    DrawTextEllipsis(target.dc(), text, RECT{c.nX, c.nY, c.nX + c.nCX, c.nY + c.nCY}, c.uFormat);
}

// Shortens the text from the end until it fits with three dots appended. The font has to be
// selected in hDC beforehand.
void CBrowserWnd::DrawTextEllipsis(HDC hDC, const std::u16string& text, RECT rect, UINT uFormat) {
    const int nWidth = rect.right - rect.left;
    auto extent = [&](const std::u16string& s) {
        SIZE size{};
        GetTextExtentPoint32W(hDC, s.c_str(), static_cast<int>(s.size()), &size);
        return size.cx;
    };
    std::u16string shown = text;
    if (extent(text) > nWidth) {
        // n runs from the full length down to 0, so if nothing fits, the three dots alone remain
        // and are drawn.
        for (size_t n = text.size() + 1; n-- > 0;) {
            shown = text.substr(0, n) + u"...";
            if (extent(shown) < nWidth) break;
        }
    }
    DrawTextW(hDC, shown.c_str(), static_cast<int>(shown.size()), &rect, uFormat);
}

// ---- Scroll bar --------------------------------------------------------------------------

POINT CBrowserWnd::ThumbPosition() const {
    const T_BROWSER_SCROLL& s = m_info.scroll;
    const int64_t M = ListMaxTop();
    const int64_t t = m_list_uItemIndexTop;
    POINT p{s.nStartX, s.nStartY};
    if (M == 0) return p;  // nothing to scroll: the thumb rests at the start
    if (s.nStepMode == 1) {
        if (s.nSteps < 2) return p;
        // Snaps to nSteps positions: with 5 steps and a largest top of 10, top 5 gives step 2, the
        // middle. Top 10 gives 5, which is capped to 4, the end position.
        int64_t step = s.nSteps * t / M;
        if (step >= s.nSteps) step = s.nSteps - 1;
        p.x = static_cast<LONG>(s.nStartX + (int64_t{s.nEndX} - s.nStartX) * step / (s.nSteps - 1));
        p.y = static_cast<LONG>(s.nStartY + (int64_t{s.nEndY} - s.nStartY) * step / (s.nSteps - 1));
        return p;
    }
    p.x = static_cast<LONG>(s.nStartX + (int64_t{s.nEndX} - s.nStartX) * t / M);
    p.y = static_cast<LONG>(s.nStartY + (int64_t{s.nEndY} - s.nStartY) * t / M);
    return p;
}

// y of a proportional thumb (sets its length), or INT_MIN when the list fits one page.
int CBrowserWnd::ProportionalThumbY(int nOriginY) {
    const T_BROWSER_SCROLL& s = m_info.scroll;
    const int nCount = List_GetCount();
    if (nCount <= m_info.list.nRowsPerPage || nCount <= 0) return INT32_MIN;
    // Shrinks with the share of rows in view but not below 10: length 200 with 6 of 24 rows
    // visible gives 50.
    m_nThumbLength = std::max(s.nThumbLength * m_info.list.nRowsPerPage / nCount, 10);
    const int nTravel = s.nTrackLength - m_nThumbLength;
    const int64_t M = ListMaxTop();
    // The added 1 spreads the positions evenly, and the cap catches the last one: with travel 150
    // and a largest top of 18, top 9 gives 75 and top 18 gives 151, cut to 150.
    int64_t y = (int64_t{nTravel} + 1) * m_list_uItemIndexTop / M;
    if (y > nTravel) y = nTravel;
    return static_cast<int>(y) + nOriginY;
}

// Reports the scroll position even when no bar is drawn, so an application can show its own. A
// given hDC is taken to start at the track's corner; null draws on the window.
void CBrowserWnd::DrawScrollBar(HDC hDC) {
    if (m_bRedrawLock) return;
    if (m_info.uMsgScrollPos && GetMainWnd()) {
        Post(m_info.uMsgScrollPos, static_cast<WPARAM>(m_list_uItemIndexTop), ListMaxTop());
    }
    if (!m_info.scroll.bUse || !m_info.pSkinDraw) return;
    if (hDC) {
        DrawScrollBarOn(hDC, POINT{0, 0}, true);
        return;
    }
    CTargetDC target(*this);
    DrawScrollBarOn(target.dc(), POINT{m_info.scroll.nTrackX, m_info.scroll.nTrackY}, false);
}

void CBrowserWnd::DrawScrollBarOn(HDC hDC, POINT origin, bool bTrackRelative) {
    const T_BROWSER_SCROLL& s = m_info.scroll;
    CSkinDrawBase* pDraw = m_info.pSkinDraw;
    if (s.nTrackImage != -1) pDraw->DrawImageAt(hDC, s.nTrackImage, origin.x, origin.y);
    POINT pos = ThumbPosition();
    // ThumbPosition works in window coordinates, so a DC that starts at the track needs the
    // track's position removed.
    if (bTrackRelative) {
        pos.x -= s.nTrackX;
        pos.y -= s.nTrackY;
    }
    if (s.bProportional) {
        // Has to run before the thumb is drawn, because it also sets m_nThumbLength. When all rows
        // fit on the page the track stays without a thumb.
        int y = ProportionalThumbY(origin.y);
        if (y == INT32_MIN) return;
        pos.y = y;
    }
    if (s.nThumbImage == -1) return;
    if (s.bTransparent) pDraw->SetTransparent(TRUE, s.crTransparent);
    if (s.bProportional) {
        // The body leaves room for the end piece: length 50 with an end of 8 draws 42, and the end
        // piece starts 42 below the top.
        pDraw->DrawImageSized(hDC, s.nThumbImage, pos.x, pos.y, s.nThumbCX,
                              m_nThumbLength - s.nThumbEndLength);
        if (s.bThumbEnd) {
            pDraw->DrawImageAt(hDC, s.nThumbEndImage, pos.x,
                               pos.y + m_nThumbLength - s.nThumbEndLength);
        }
    } else {
        pDraw->DrawImageAt(hDC, s.nThumbImage, pos.x, pos.y);
    }
    if (s.bTransparent) pDraw->SetTransparent(FALSE, 0);
}

// ---- Touch -------------------------------------------------------------------------------

BOOL CBrowserWnd::List_OnLButtonDown(POINT point) {
    const T_BROWSER_LIST& l = m_info.list;
    if (!l.bUse || !m_bListShow) return FALSE;
    // On a short last page only rows that exist can be hit; a count of zero or less hits nothing.
    const int nVisible = std::min(List_GetCount() - m_list_uItemIndexTop, l.nRowsPerPage);
    int k = 0;
    for (; k < nVisible; ++k) {
        if (PointIn(point.x, point.y, l.nX, l.nY + l.nRowY + k * l.nRowPitch, l.nRowCX,
                    l.nRowPitch)) {
            break;
        }
    }
    if (k >= nVisible) return FALSE;
    const int nOldFocus = GetFocusId();
    const int nOldSel = m_list_uItemIndexSelected;
    m_list_uItemIndexSelected = m_list_uItemIndexTop + k;
    if (m_info.bKeyNav) SetFocusId(BROWSER_NAV_LIST);
    const CBrowserListItem* pItem = List_GetItem(m_list_uItemIndexSelected);
    if (!pItem || pItem->strText.empty()) {
        // A row without text is background.
        m_bNotifyPending = 0;
        m_list_uItemIndexSelected = nOldSel;
        return FALSE;
    }
    // Set before drawing, so that RowState already gives the row its pressed look.
    m_bNotifyPending = 1;
    if (m_info.bKeyNav && nOldFocus != BROWSER_NAV_LIST && nOldFocus >= BROWSER_NAV_BUTTON) {
        RedrawNavEntry(nOldFocus);
        // When the focus comes from a button, all rows change from the plain to the focused
        // styles, so redrawing two of them is not enough.
        List_Redraw();
    } else if (m_list_uItemIndexSelected != nOldSel) {
        if (RowVisible(nOldSel)) List_DrawRow(nOldSel - m_list_uItemIndexTop, nullptr);
        List_DrawRow(k, nullptr);
    } else {
        List_DrawRow(k, nullptr);
    }
    if (!m_info.bNotifyOnRelease) {
        // Sent on the press with lParam 0; the release message in List_OnLButtonUp carries the
        // row's dwData instead.
        Post(m_info.uMsgListSelect, static_cast<WPARAM>(m_list_uItemIndexSelected), 0);
    }
    return TRUE;
}

// TRUE if the touch began on a row, wherever it ends, which keeps the background message from
// being posted.
BOOL CBrowserWnd::List_OnLButtonUp() {
    if (!m_bNotifyPending) return FALSE;
    m_bNotifyPending = 0;
    if (m_info.bNotifyOnRelease) {
        const CBrowserListItem* pItem = List_GetItem(m_list_uItemIndexSelected);
        Post(m_info.uMsgListSelect, static_cast<WPARAM>(m_list_uItemIndexSelected),
             pItem ? static_cast<LPARAM>(pItem->dwData) : 0);
    }
    return TRUE;
}

void CBrowserWnd::ScrollBar_OnTouch(POINT point) {
    const T_BROWSER_SCROLL& s = m_info.scroll;
    if (!PointIn(point.x, point.y, s.nTouchX, s.nTouchY, s.nTouchCX, s.nTouchCY)) return;
    const int rows = m_info.list.nRowsPerPage;
    // Mode 0 pages towards the touch: above the thumb's middle one page up, below it one page
    // down, exactly on it nothing.
    if (s.nTouchMode == 0) {
        int y = ThumbPosition().y;
        if (s.bProportional) {
            int py = ProportionalThumbY(s.nTrackY);
            if (py != INT32_MIN) y = py;
        }
        const int nMiddle = y + s.nThumbLength / 2;
        if (point.y < nMiddle) {
            List_ScrollUp(rows);
        } else if (point.y > nMiddle) {
            List_ScrollDown(rows);
        }
        return;
    }
    // Mode 1 jumps to the row that matches the height of the touch within the touch area.
    if (s.nTouchMode != 1) return;
    const int64_t M = ListMaxTop();
    const int64_t d = point.y - s.nTouchY;
    int64_t top = 0;
    if (s.nStepMode == 1) {
        if (s.nSteps < 2) return;
        // The inverse of the stepped ThumbPosition: with 5 steps, height 100 and a largest top of
        // 10, a touch at 50 gives step 2 and top 5.
        int64_t step = s.nSteps * d / s.nTouchCY;
        if (step == s.nSteps) step = s.nSteps - 1;
        top = step * M / (s.nSteps - 1);
    } else {
        // Divides the height evenly among the M + 1 possible tops: with M 4 and height 100, a
        // touch at 50 gives 2. The cap handles a distance equal to the full height.
        top = (M + 1) * d / s.nTouchCY;
        if (top == M + 1) top = M;
    }
    List_SetTopIndex(static_cast<int>(top));
}
