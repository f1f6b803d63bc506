// CBrowserWnd input: hit testing of buttons, press and release, background touches, key
// navigation and the list commands of buttons.
#include "ce/winuser.h"
#include "KitDC.h"
#include "skinkit/BrowserWnd.h"

using skinkit::PointIn;

// ---- Touch -------------------------------------------------------------------------------

void CBrowserWnd::OnLButtonDown(UINT nFlags, POINT point) {
    // A press during the redraw lock is dropped whole: no capture, no button state, no message.
    if (m_bRedrawLock) return;
    // With the capture held, the release reaches this window even when the finger has left it.
    SetCapture(m_hWnd);
    ButtonHitDown(point);
    BOOL bTaken = FALSE;
    if (m_info.list.bUse && m_bListShow) {
        bTaken = List_OnLButtonDown(point);
        // The scroll bar reacts once per touch: here on the press, or in OnLButtonUp when
        // bNotifyOnRelease is set.
        if (m_info.scroll.bTouch && !m_info.bNotifyOnRelease) ScrollBar_OnTouch(point);
    }
    // Only the list can take the touch; a press that hit a button posts the background message as
    // well.
    if (!bTaken) Post(m_info.uMsgBgDown, static_cast<WPARAM>(point.x), point.y);
}

void CBrowserWnd::OnLButtonDblClk(UINT nFlags, POINT point) {
    // Windows delivers the second press of a quick pair as a double click instead of a button
    // down, so it is handled as a normal press.
    OnLButtonDown(nFlags, point);
}

// The redraw lock is not tested here, so a press made before the lock still gives up its capture
// and button state.
void CBrowserWnd::OnLButtonUp(UINT nFlags, POINT point) {
    if (GetCapture() == m_hWnd) ReleaseCapture();
    ButtonHitUp(point);
    BOOL bTaken = FALSE;
    if (m_info.list.bUse && m_bListShow) {
        bTaken = List_OnLButtonUp();
        if (m_info.scroll.bTouch && m_info.bNotifyOnRelease) ScrollBar_OnTouch(point);
    }
    if (!bTaken) Post(m_info.uMsgBgUp, static_cast<WPARAM>(point.x), point.y);
}

// Tests the buttons in index order and stops at the first hit, so the lower index wins where hit
// areas overlap.
BOOL CBrowserWnd::ButtonHitDown(POINT point) {
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_BUTTON& b = m_info.button[i];
        if (!ButtonShown(i)) continue;
        if (!PointIn(point.x, point.y, b.nHitX, b.nHitY, b.nHitCX, b.nHitCY)) continue;
        // Type 1 toggles with each press; the others become checked, and ButtonHitUp clears type 0
        // again on release.
        m_nButtonCheck[i] = b.nType == 1 ? !m_nButtonCheck[i] : 1;
        if (m_info.bKeyNav) {
            int nOld = GetFocusId();
            // The focus moves before the old entry is redrawn, so that entry is already painted
            // without focus.
            SetFocusId(BROWSER_NAV_BUTTON + i);
            if (nOld != BROWSER_NAV_BUTTON + i) RedrawNavEntry(nOld);
        }
        DrawButton(i);
        m_nPressedButton = i;
        Post(m_info.uMsgButtonDown, static_cast<WPARAM>(i), 0);
        // The button's list command runs on the press or on the release, never both;
        // bNotifyOnRelease decides.
        if (!m_info.bNotifyOnRelease && b.nListCmd) ListCommand(b.nListCmd, b.nListCmdCount);
        return TRUE;
    }
    return FALSE;
}

// Ends the press begun in ButtonHitDown. The release counts for the button pressed then, even if
// the finger slid off it, as long as it is still within the client area.
BOOL CBrowserWnd::ButtonHitUp(POINT point) {
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_BUTTON& b = m_info.button[i];
        // Clears every held type 0 button, not just the pressed one, and before the inside test,
        // so a release outside also lets them up.
        if (b.bUse && b.nType == 0 && m_nButtonCheck[i]) {
            m_nButtonCheck[i] = 0;
            DrawButton(i);
        }
    }
    RECT rc{};
    if (m_hWnd) GetClientRect(m_hWnd, &rc);
    bool bInside =
        PointIn(point.x, point.y, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    int nPressed = m_nPressedButton;
    // A release outside the window ends the press too, without a notification, so a
    // later release cannot report a button that this touch never hit.
    m_nPressedButton = -1;
    if (!bInside || nPressed < 0 || nPressed >= SKINKIT_MAX_BUTTONS) return FALSE;
    Post(m_info.uMsgButtonUp, static_cast<WPARAM>(nPressed), 0);
    const T_BROWSER_BUTTON& b = m_info.button[nPressed];
    if (m_info.bNotifyOnRelease && b.nListCmd) ListCommand(b.nListCmd, b.nListCmdCount);
    return TRUE;
}

void CBrowserWnd::ListCommand(int nCmd, int n) {
    switch (nCmd) {
        case BROWSER_LISTCMD_SCROLL_UP:
            List_ScrollUp(n);
            break;
        case BROWSER_LISTCMD_SCROLL_DOWN:
            List_ScrollDown(n);
            break;
        case BROWSER_LISTCMD_SELECT_PREV:
            List_SelectPrev(n);
            break;
        case BROWSER_LISTCMD_SELECT_NEXT:
            List_SelectNext(n);
            break;
        default:
            break;
    }
}

// ---- Navigation order --------------------------------------------------------------------

void CBrowserWnd::ClearNavOrder() {
    // 256 marks an empty slot. A z order has to be below 256, or AddNavEntry cannot move the entry
    // in front of the empty slots and into the counted range.
    for (auto& e : m_navOrder) e = {0, 256};
    m_nNavCount = 0;
    m_nNavSkipCount = 0;
    m_nFocus = 0;
}

// Insertion sort by z: adding z 5, 3 and 5 gives 3, 5, 5, with the first 5 still ahead of the
// second. A full table ignores the entry.
void CBrowserWnd::AddNavEntry(int nID, unsigned uZ, bool bSkippable) {
    if (m_nNavCount >= SKINKIT_MAX_NAV) return;
    // Into the last slot, then towards the front past larger z (equal z keep their order).
    int k = SKINKIT_MAX_NAV - 1;
    m_navOrder[k] = {nID, uZ};
    while (k > 0 && m_navOrder[k - 1].uZ > uZ) {
        std::swap(m_navOrder[k - 1], m_navOrder[k]);
        --k;
    }
    ++m_nNavCount;
    if (bSkippable) ++m_nNavSkipCount;
}

// Adds to the existing counts, so ClearNavOrder has to run before a rebuild. The list goes in
// first and therefore precedes buttons of equal z.
void CBrowserWnd::BuildNavOrder() {
    if (m_info.list.bUse)
        AddNavEntry(BROWSER_NAV_LIST, static_cast<unsigned>(m_info.list.nZOrder), true);
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_BUTTON& b = m_info.button[i];
        if (b.bUse) {
            AddNavEntry(BROWSER_NAV_BUTTON + i, static_cast<unsigned>(b.nZOrder), b.nListCmd != 0);
        }
    }
    m_nFocus = m_nNavCount > 0 ? 0 : -1;  // nothing to focus
    // With the list hidden, the focus may not start on the list or on a button that only commands
    // it.
    if (m_info.list.bUse && !m_bListShow) MovePastSkippable(true);
}

// Has to agree with the bSkippable flags passed in BuildNavOrder: MovePastSkippable compares their
// count with the total to know that its loop will end.
bool CBrowserWnd::IsSkippable(int k) const {
    if (k < 0 || k >= m_nNavCount) return false;
    int nID = m_navOrder[k].nID;
    if (nID == BROWSER_NAV_LIST) return true;
    int i = nID - BROWSER_NAV_BUTTON;
    return i >= 0 && i < SKINKIT_MAX_BUTTONS && m_info.button[i].nListCmd != 0;
}

// Moves the focus to the nearest entry usable without the list, wrapping at the ends. With the
// list, a list-command button and a plain button in that order, focus 0 goes forward to 2.
void CBrowserWnd::MovePastSkippable(bool bForward) {
    if (!IsSkippable(m_nFocus)) return;
    // Every entry is skippable, so the loop below would circle for ever; -1 stands for no focus.
    if (m_nNavSkipCount >= m_nNavCount) {
        m_nFocus = -1;
        return;
    }
    while (IsSkippable(m_nFocus)) {
        if (bForward) {
            m_nFocus = m_nFocus + 1 >= m_nNavCount ? 0 : m_nFocus + 1;
        } else {
            m_nFocus = m_nFocus - 1 < 0 ? m_nNavCount - 1 : m_nFocus - 1;
        }
    }
}

// Gives -1 without key navigation, even though m_nFocus may hold a valid position.
int CBrowserWnd::GetFocusId() const {
    if (!m_info.bKeyNav || m_nFocus < 0 || m_nFocus >= m_nNavCount) return -1;
    return m_navOrder[m_nFocus].nID;
}

// An id that is not in the order leaves the focus where it was. Nothing is drawn; callers redraw
// the old and new entries.
BOOL CBrowserWnd::SetFocusId(int nID) {
    for (int k = 0; k < m_nNavCount; ++k) {
        if (m_navOrder[k].nID == nID) {
            m_nFocus = k;
            return TRUE;
        }
    }
    return FALSE;
}

int CBrowserWnd::GetNavEntryId(int k) const {
    if (k < 0 || k >= m_nNavCount) return -1;
    return m_navOrder[k].nID;
}

bool CBrowserWnd::IsListFocused() const {
    return m_info.bKeyNav && GetFocusId() == BROWSER_NAV_LIST;
}

void CBrowserWnd::RedrawNavEntry(int nID) {
    if (nID == BROWSER_NAV_LIST) {
        List_Redraw();
    } else if (nID >= BROWSER_NAV_BUTTON && nID < BROWSER_NAV_BUTTON + SKINKIT_MAX_BUTTONS) {
        DrawButton(nID - BROWSER_NAV_BUTTON);
    }
}

BOOL CBrowserWnd::SetFocusButton(int i) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS || !m_info.button[i].bUse || !m_info.bKeyNav) {
        return FALSE;
    }
    int nOld = GetFocusId();
    if (!SetFocusId(BROWSER_NAV_BUTTON + i)) return FALSE;
    RedrawNavEntry(nOld);
    DrawButton(i);
    return TRUE;
}

// TRUE means that the list is in use and shown, not that the focus moved.
BOOL CBrowserWnd::List_SetFocus() {
    if (!m_info.list.bUse || !m_bListShow) return FALSE;
    int nOld = GetFocusId();
    if (nOld != BROWSER_NAV_LIST && SetFocusId(BROWSER_NAV_LIST)) {
        RedrawNavEntry(nOld);
        List_Redraw();
    }
    return TRUE;
}

// ---- Keys --------------------------------------------------------------------------------

void CBrowserWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (!m_info.bKeyNav || m_bRedrawLock) return;
    const int nKey = static_cast<int>(nChar);
    if (nKey == m_info.nKeyPrev || nKey == m_info.nKeyNext) {
        if (m_nFocus < 0 || m_nNavCount == 0) return;
        const bool bNext = nKey != m_info.nKeyPrev;
        int nOld = GetFocusId();
        if (bNext) {
            m_nFocus = m_nFocus + 1 >= m_nNavCount ? 0 : m_nFocus + 1;
        } else {
            m_nFocus = m_nFocus - 1 < 0 ? m_nNavCount - 1 : m_nFocus - 1;
        }
        // While the list is shown, it and its command buttons are normal stops; they are passed
        // over only when it is hidden.
        if (!m_bListShow) MovePastSkippable(bNext);
        int nNew = GetFocusId();
        if (nNew != nOld) {
            RedrawNavEntry(nOld);
            if (nNew != BROWSER_NAV_LIST || (m_info.list.bUse && m_bListShow)) {
                RedrawNavEntry(nNew);
            }
        }
    } else if (nKey == m_info.nKeyEnter) {
        ActivateFocus();
    } else if (nKey == m_info.nKeyListUp || nKey == m_info.nKeyListDown) {
        // The list keys act only while the list has the focus; elsewhere they do nothing.
        if (!IsListFocused() || !m_info.list.bUse || !m_bListShow) return;
        if (nKey == m_info.nKeyListUp) {
            List_SelectPrev(1);
        } else {
            List_SelectNext(1);
        }
    }
}

// Enter on the list reports the selected row with its dwData. Enter on a button runs its list
// command without a button message, or else posts a single message: the down message if one is
// set, otherwise the up message. The button's check state does not change.
void CBrowserWnd::ActivateFocus() {
    int nID = GetFocusId();
    if (nID < 0) return;
    if (nID == BROWSER_NAV_LIST) {
        const CBrowserListItem* pItem = List_GetItem(m_list_uItemIndexSelected);
        Post(m_info.uMsgListSelect, static_cast<WPARAM>(m_list_uItemIndexSelected),
             pItem ? static_cast<LPARAM>(pItem->dwData) : 0);
        return;
    }
    int i = nID - BROWSER_NAV_BUTTON;
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return;
    const T_BROWSER_BUTTON& b = m_info.button[i];
    if (b.nListCmd) {
        ListCommand(b.nListCmd, b.nListCmdCount);
    } else if (m_info.uMsgButtonDown) {
        Post(m_info.uMsgButtonDown, static_cast<WPARAM>(i), 0);
    } else {
        Post(m_info.uMsgButtonUp, static_cast<WPARAM>(i), 0);
    }
}
