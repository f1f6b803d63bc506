// CBrowserWnd drawing: the paint sequence through the back buffer, the drawing lock and
// partial redraw, and how buttons, captions, images and text fields are drawn.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserTarget.h"
#include "KitDC.h"
#include "ce/winuser.h"
#include "skinkit/BrowserWnd.h"

using skinkit::FontSpec;
using skinkit::SelectedFont;

// Source and destination share the origin (0, 0), so a position in the back buffer is the same
// position in the window's client area. Elements can therefore draw at their descriptor
// coordinates on either target.
void CBrowserWnd::CopyBufferTo(HDC hDC) {
    BitBlt(hDC, 0, 0, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY, g_BufferDC.GetSafeHdc(), 0, 0, SRCCOPY);
}

// Locking only sets the flag, and the element draws then return early. On unlocking the flag has
// to drop first, because DrawButton, DrawImageItem and DrawTextItem test it and would otherwise
// skip the redraw asked for here.
void CBrowserWnd::SetRedraw(BOOL bLock, UINT uParts) {
    m_bRedrawLock = bLock ? 1 : 0;
    if (bLock || !m_hWnd) return;
#if SKINKIT_REDRAW_LOCK_ONLY
    // This revision takes only the lock: unlocking redraws every element but the list.
    uParts = BROWSER_REDRAW_BUTTONS | BROWSER_REDRAW_IMAGES | BROWSER_REDRAW_TEXTS |
             BROWSER_REDRAW_COUNTER;
    // In this configuration pfnPaintBefore runs on each unlock of an existing window whatever the
    // caller passed, and pfnPaintAfter is not called from here.
    const bool bOneCallback = true;
#else
    // Leaves the whole job to the next WM_PAINT, so the other part bits have no effect when this
    // one is set.
    if (uParts & BROWSER_REDRAW_INVALIDATE) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    const bool bOneCallback = false;
#endif
    // From here until the flag is cleared, CTargetDC hands out the back buffer instead of the
    // window's DC. Set it before the first element draw, or that element would go straight to the
    // screen and be covered by the final copy.
    m_bToBuffer = 1;
    HDC hWindow = GetDC(m_hWnd);
    // Parts not redrawn keep what the screen shows.
    BitBlt(g_BufferDC.GetSafeHdc(), 0, 0, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY, hWindow, 0, 0,
           SRCCOPY);
    if ((uParts & BROWSER_REDRAW_LIST) && m_info.list.bUse) List_Redraw();
    if (uParts & BROWSER_REDRAW_BUTTONS) RedrawButtons();
    if (uParts & BROWSER_REDRAW_IMAGES) RedrawImages();
    if (uParts & BROWSER_REDRAW_TEXTS) RedrawTexts();
    if (uParts & BROWSER_REDRAW_COUNTER) List_DrawCounter();
    if (((uParts & BROWSER_REDRAW_CALLBACKS) || bOneCallback) && m_info.pfnPaintBefore) {
        m_info.pfnPaintBefore(m_hWnd);
    }
    CopyBufferTo(hWindow);
    ReleaseDC(m_hWnd, hWindow);
    m_bToBuffer = 0;
    // Runs after the copy and with m_bToBuffer cleared, so elements drawn by the callback land
    // directly on the window, over the finished picture.
    if ((uParts & BROWSER_REDRAW_CALLBACKS) && !bOneCallback && m_info.pfnPaintAfter) {
        m_info.pfnPaintAfter(m_hWnd);
    }
}

// Composes the screen in the back buffer from back to front, later elements covering earlier ones,
// and shows it in one copy. Under the drawing lock the background, buttons, images and texts are
// skipped, so their areas show again what the buffer already held.
void CBrowserWnd::OnPaint() {
    if (!m_hWnd) return;
    // Also called directly to repaint the whole screen: the whole client area is painted.
    InvalidateRect(m_hWnd, nullptr, FALSE);
    PAINTSTRUCT ps;
    // BeginPaint clips its DC to the update region. The invalidation just before makes that region
    // the full client area, so the copy below is not cut down to a smaller damaged part.
    HDC hPaint = BeginPaint(m_hWnd, &ps);
    m_bToBuffer = 1;
    if (!m_bRedrawLock && m_info.pSkinDraw) {
        m_info.pSkinDraw->DrawImage(g_BufferDC.GetSafeHdc(), m_info.nBgImage);
    }
    RedrawButtons();
#if !SKINKIT_REDRAW_LOCK_ONLY
    if (m_info.list.bUse) List_Redraw();
#endif
    RedrawImages();
    RedrawTexts();
    List_DrawCounter();
    if (m_info.pfnPaintBefore) m_info.pfnPaintBefore(m_hWnd);
    CopyBufferTo(hPaint);
    m_bToBuffer = 0;
    if (!m_bRedrawLock && m_info.pfnPaintAfter) m_info.pfnPaintAfter(m_hWnd);
    EndPaint(m_hWnd, &ps);
}

// Restores the background on the window itself, even while m_bToBuffer is set, and does not touch
// the back buffer. The rectangle serves as both source and destination: {10, 20, 110, 60} copies a
// 100 by 40 area from (10, 20) to (10, 20).
void CBrowserWnd::EraseRect(const RECT* pRect) {
    if (!pRect || !m_hWnd || !m_info.pSkinDraw) return;
    HDC hDC = GetDC(m_hWnd);
    int cx = pRect->right - pRect->left, cy = pRect->bottom - pRect->top;
    m_info.pSkinDraw->DrawImagePart(hDC, m_info.nBgImage, pRect->left, pRect->top, cx, cy,
                                    pRect->left, pRect->top, SRCCOPY);
    ReleaseDC(m_hWnd, hDC);
}

// The screen background's area (sx, sy, cx, cy) drawn at (x, y) of hDC.
void CBrowserWnd::DrawBackgroundArea(HDC hDC, int x, int y, int cx, int cy, int sx, int sy) {
    m_info.pSkinDraw->DrawImagePart(hDC, m_info.nBgImage, x, y, cx, cy, sx, sy, SRCCOPY);
}

// ---- Buttons -----------------------------------------------------------------------------

int CBrowserWnd::ButtonVisualState(int i) const {
    // The result is the first index into nImage and into the caption's height, weight and colour
    // arrays: 1 for checked, 2 for key focus, 0 for normal. The check is tested first, so a
    // checked button that also has the focus looks checked.
    if (m_nButtonCheck[i] == 1) return 1;
    if (m_info.bKeyNav && GetFocusId() == BROWSER_NAV_BUTTON + i) return 2;
    return 0;
}

bool CBrowserWnd::ButtonShown(int i) const {
    const T_BROWSER_BUTTON& b = m_info.button[i];
    if (!b.bUse) return false;
    // A button with a list command belongs to the list and disappears with it; one with command 0
    // does not depend on the list.
    return b.nListCmd == 0 || (m_info.list.bUse && m_bListShow);
}

// Each missing dimension is filled in separately: a button of 80 by 0 whose normal image is 64 by
// 24 comes out as 80 by 24. If no bitmap can be found, the missing dimension stays as the
// descriptor gave it.
SIZE CBrowserWnd::ButtonDrawSize(int i) const {
    const T_BROWSER_BUTTON& b = m_info.button[i];
    SIZE size{b.nCX, b.nCY};
    if (size.cx > 0 && size.cy > 0) return size;
    // Draw size 0: the normal image's own size.
    const auto* pDraw = dynamic_cast<const CSkinDraw*>(m_info.pSkinDraw);
    HBITMAP hBitmap = pDraw ? pDraw->GetBitmap(b.nImage[0][0]) : nullptr;
    BITMAP bm{};
    if (hBitmap && GetObjectW(hBitmap, sizeof(bm), &bm)) {
        if (size.cx <= 0) size.cx = bm.bmWidth;
        if (size.cy <= 0) size.cy = bm.bmHeight;
    }
    return size;
}

void CBrowserWnd::DrawButton(int i) {
    if (i < 0 || i >= SKINKIT_MAX_BUTTONS) return;
    if (m_bRedrawLock || !m_info.pSkinDraw || !ButtonShown(i)) return;
    const T_BROWSER_BUTTON& b = m_info.button[i];
    CSkinDrawBase* pDraw = m_info.pSkinDraw;
    CTargetDC target(*this);
    // The colour key is state of the skin object, which other elements draw with too, so it is
    // switched off again at the end of this method.
    if (b.bTransparent) pDraw->SetTransparent(TRUE, b.crTransparent);
    int nState = ButtonVisualState(i);
    // The row comes from check and focus, the column from SetButtonState: a checked button in
    // substate 0 uses nImage[1][0].
    int nImage = b.nImage[nState][m_nButtonState[i]];
    // In this mode DrawCaption composes background, image and text off-screen, so drawing the
    // image here first would be wasted and could flicker. In direct mode the image has to be on
    // the target before the text goes over it.
    if (m_info.caption[i].bUse == 1 && !SKINKIT_CAPTION_DIRECT) {
        DrawCaption(target.dc(), i, nState);
    } else {
        if (nImage != -1) {
            pDraw->DrawImageAt(target.dc(), nImage, b.nX, b.nY);
        } else {
            // Image number -1 means no picture for this state. The background is put back so that
            // the picture of the previous state does not stay visible.
            const SIZE size = ButtonDrawSize(i);
            DrawBackgroundArea(target.dc(), b.nX, b.nY, size.cx, size.cy, b.nX, b.nY);
        }
        if (m_info.caption[i].bUse == 1) DrawCaption(target.dc(), i, nState);
    }
    if (b.bTransparent) pDraw->SetTransparent(FALSE, b.crTransparent);
}

int CBrowserWnd::FitTextHeight(LPCWSTR pszFace, LPCWSTR pszText, int nHeight, BOOL bBold,
                               int nWidth) {
    // Shrinks to three quarters at most, in whole numbers: a height of 22 gives a lower limit of
    // 16.
    return FitTextHeight(pszFace, pszText, nHeight, bBold, nWidth, nHeight * 3 / 4);
}

// Tries heights downwards until the widest line fits nWidth. The limit nLeast is returned without
// being measured: from 20 with a limit of 15, heights 20 to 16 are tested and 15 is the answer if
// none fits, so text may still be too wide at the returned height. Empty text or a size of zero or
// less returns nHeight unchanged.
int CBrowserWnd::FitTextHeight(LPCWSTR pszFace, LPCWSTR pszText, int nHeight, BOOL bBold,
                               int nWidth, int nLeast, BOOL bCellHeight) {
    if (!pszText || !pszText[0] || nHeight <= 0 || nWidth <= 0) return nHeight;
    std::vector<std::u16string_view> lines;
    // Splits at line breaks without copying the text. There is at least one entry, and a trailing
    // break adds an empty line, which measures as zero width.
    for (std::u16string_view rest(pszText);;) {
        const size_t nl = rest.find(u'\n');
        lines.push_back(rest.substr(0, nl));
        if (nl == rest.npos) break;
        rest.remove_prefix(nl + 1);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return nHeight;
    int h = nHeight;
    for (; h > nLeast; --h) {
        FontSpec spec;
        // GDI reads a positive font height as the cell height and a negative one as the character
        // height. The returned value is positive either way, so the caller has to apply the same
        // sign when creating its font.
        spec.nHeight = bCellHeight ? h : -h;
        spec.bBold = bBold != 0;
        spec.pszFace = pszFace;
        SelectedFont font(dc, spec);
        LONG widest = 0;
        for (std::u16string_view line : lines) {
            SIZE ext{};
            GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &ext);
            widest = std::max(widest, ext.cx);
        }
        if (widest <= nWidth) break;
    }
    DeleteDC(dc);
    return h;
}

void CBrowserWnd::DrawCaption(HDC hTarget, int i, int nState) {
    const T_BROWSER_BUTTON& b = m_info.button[i];
    T_BROWSER_CAPTION& c = m_info.caption[i];
    CSkinDrawBase* pDraw = m_info.pSkinDraw;
    FontSpec spec;
    spec.nHeight = c.nHeight[nState];
    spec.bBold = c.bBold[nState] != 0;
    spec.nQuality = CLEARTYPE_QUALITY;
    spec.pszFace = FaceOf(c.szFace);
    if (c.bNarrow) {
        // A narrow caption gets an explicit character width of half its height, so height 24 asks
        // for width 12. PrepareFonts builds the same specification for the normal state; keep the
        // two alike or the warmed font is not the one used here.
        spec.nWidth = c.nHeight[nState] / 2;
        spec.nEscapement = c.nEscapement;
    }
    const size_t nLen = std::char_traits<char16_t>::length(c.szText);
#if SKINKIT_CAPTION_DIRECT
    // Straight onto the target, over the button image that DrawButton drew.
    RECT rc{b.nX + c.nLeft, b.nY + c.nTop, b.nX + c.nLeft + c.nRight, b.nY + c.nTop + c.nBottom};
    SelectedFont font(hTarget, spec);
    SetBkMode(hTarget, TRANSPARENT);
    SetTextColor(hTarget, c.crText[nState]);
    DrawTextW(hTarget, c.szText, static_cast<int>(nLen), &rc, c.uFormat);
    (void)pDraw;
#else
    const SIZE size = ButtonDrawSize(i);
    CBufferDC local;
    local.Create(hTarget, size.cx, size.cy);
    int nImage = b.nImage[nState][m_nButtonState[i]];
    // Keyed corners of the image show the screen background, not the new bitmap's black.
    if (nImage == -1 || b.bTransparent) {
        // DrawButton has already switched the key on. It must be off while the background is
        // copied, or background pixels of the key colour would be left out, and on again for the
        // button image that follows.
        BOOL bWasKeyed = b.bTransparent;
        if (bWasKeyed) pDraw->SetTransparent(FALSE, 0);
        DrawBackgroundArea(local, 0, 0, size.cx, size.cy, b.nX, b.nY);
        if (bWasKeyed) pDraw->SetTransparent(TRUE, b.crTransparent);
    }
    if (nImage != -1) pDraw->DrawImageAt(local, nImage, 0, 0);
    {
        SelectedFont font(local, spec);
        SetBkMode(local, TRANSPARENT);
        SetTextColor(local, c.crText[nState]);
        // These are edges inside the button's own bitmap. The direct branch instead adds nRight
        // and nBottom to the left and top, as a width and a height.
        RECT rc{c.nLeft, c.nTop, c.nRight, c.nBottom};
        UINT uFormat = c.uFormat;
        // Only a caption without line breaks whose text is narrower than nRight gains vertical
        // centring: with nRight at 100, a text 80 wide gets the flag and one 100 wide keeps the
        // descriptor's format.
        if (!c.bNarrow &&
            std::u16string_view(c.szText, nLen).find(u'\n') == std::u16string_view::npos) {
            SIZE ext{};
            GetTextExtentPoint32W(local, c.szText, static_cast<int>(nLen), &ext);
            if (ext.cx < c.nRight) uFormat |= DT_VCENTER;
        }
        DrawTextW(local, c.szText, static_cast<int>(nLen), &rc, uFormat);
    }
    BitBlt(hTarget, b.nX, b.nY, size.cx, size.cy, local, 0, 0, SRCCOPY);
#endif
    // Drawn last so that the overlay lies on top of the caption. It is an ordinary image item, so
    // it appears at that item's own position and only if the item is in use.
    if (c.bOverlay == 1 && c.nOverlayImage >= 0 && c.nOverlayImage < SKINKIT_MAX_IMAGES) {
        DrawImageItem(c.nOverlayImage);
    }
}

// ---- Images and texts --------------------------------------------------------------------

void CBrowserWnd::DrawImageItem(int i) {
    if (i < 0 || i >= SKINKIT_MAX_IMAGES) return;
    const T_BROWSER_IMAGE& img = m_info.image[i];
    if (m_bRedrawLock || !img.bUse || !m_info.pSkinDraw) return;
    CTargetDC target(*this);
    if (img.bTransparent) m_info.pSkinDraw->SetTransparent(TRUE, img.crTransparent);
    m_info.pSkinDraw->DrawImageFrame(target.dc(), img.nImage, img.nFrames, m_nImageFrame[i], img.nX,
                                     img.nY, SRCCOPY);
    m_info.pSkinDraw->SetTransparent(FALSE, 0);
}

void CBrowserWnd::DrawTextItem(int i) {
    if (i < 0 || i >= SKINKIT_MAX_TEXTS) return;
    if (m_bRedrawLock || !m_info.text[i].bUse || !m_info.pSkinDraw) return;
    T_BROWSER_TEXT& t = m_info.text[i];
    CTargetDC target(*this);
    // Composed off-screen, so the field changes in one blit.
    CBufferDC local;
    local.Create(target.dc(), t.nCX, t.nCY);
    if (t.bFill == 1) {
        HBRUSH brush = CreateSolidBrush(t.crFill);
        RECT rc{0, 0, t.nCX, t.nCY};
        FillRect(local, &rc, brush);
        DeleteObject(brush);
    } else {
        // The source is the field's place on the screen and the destination is the bitmap's
        // corner, so the background lines up again when the bitmap is copied to (nX, nY).
        DrawBackgroundArea(local, 0, 0, t.nCX, t.nCY, t.nX, t.nY);
    }
    // An empty text still reaches the copy below, which is how clearing a field removes its old
    // text from the screen.
    if (!m_strText[i].empty()) {
        FontSpec spec;
        spec.nHeight = t.nHeight;
        spec.bBold = t.bBold != 0;
        spec.nQuality = CLEARTYPE_QUALITY;
        spec.pszFace = FaceOf(t.szFace);
        SelectedFont font(local, spec);
        SetBkMode(local, TRANSPARENT);
        SetTextColor(local, t.crText);
        RECT rc{0, 0, t.nCX, t.nCY};
        if (!t.bNoEllipsis) {
            DrawTextEllipsis(local, m_strText[i], rc, t.uFormat);
        } else {
            DrawTextW(local, m_strText[i].c_str(), static_cast<int>(m_strText[i].size()), &rc,
                      t.uFormat);
        }
    }
    BitBlt(target.dc(), t.nX, t.nY, t.nCX, t.nCY, local, 0, 0, SRCCOPY);
}

// The direct text draws of SetTextDirect, SetTextWrap and SetTextFont.
void CBrowserWnd::DrawTextField(int i, HDC hTarget, int nQuality, LPCWSTR pszFace, bool bErase,
                                bool bWrap, bool bFitted) {
    // Unlike DrawTextItem this draws on the target without an intermediate bitmap, in screen
    // coordinates. The caller has to check the index, the lock and bUse beforehand. A filled field
    // is cleared whatever bErase says; with neither fill nor erase, the new text goes over the old
    // pixels.
    T_BROWSER_TEXT& t = m_info.text[i];
    if (t.bFill == 1) {
        HBRUSH brush = CreateSolidBrush(t.crFill);
        RECT rc{t.nX, t.nY, t.nX + t.nCX, t.nY + t.nCY};
        FillRect(hTarget, &rc, brush);
        DeleteObject(brush);
    } else if (bErase) {
        DrawBackgroundArea(hTarget, t.nX, t.nY, t.nCX, t.nCY, t.nX, t.nY);
    }
    if (m_strText[i].empty()) return;
    FontSpec spec;
    spec.nHeight = t.nHeight;
    spec.bBold = t.bBold != 0;
    spec.nQuality = static_cast<BYTE>(nQuality);
    spec.pszFace = pszFace;
    SelectedFont font(hTarget, spec);
    SetBkMode(hTarget, TRANSPARENT);
    SetTextColor(hTarget, t.crText);
    RECT rc{t.nX, t.nY, t.nX + t.nCX, t.nY + t.nCY};
    UINT uFormat = t.uFormat;
    // Wrapping also needs the field's bNoEllipsis, so a field that allows an ellipsis keeps its
    // own format even when SetTextWrap or SetTextFont draws it.
    if (bWrap && t.bNoEllipsis) uFormat |= DT_WORDBREAK;
    if (bFitted && !t.bNoEllipsis) {
        DrawTextEllipsis(hTarget, m_strText[i], rc, uFormat);
    } else {
        DrawTextW(hTarget, m_strText[i].c_str(), static_cast<int>(m_strText[i].size()), &rc,
                  uFormat);
    }
}
