// The radio's main screen: its window's life, its modes and layouts, and the tuning scale.
// Its descriptor and layout are in Gui_Radio_Screen_Layout.cpp, what it shows in
// Gui_Radio_Screen_Display.cpp.
#include "Gui_Radio_Screen.h"

#include <array>
#include <cstring>
#include <string>

#include "FreqMem.h"
#include "FreqText.h"
#include "RadioTexts.h"
#include "ScreenParts.h"
#include "Topstrip.h"
#include "ce/debug.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

// The scale's place and size in window coordinates; the drawing below works in a bitmap of this
// size whose origin is (0, 0).
constexpr int kScaleX = 107, kScaleY = 298, kScaleCX = 586, kScaleCY = 84;
// The strip around the needle is 68 wide: 33 pixels to the left, the needle's 3, and 32 to the
// right. Offsets up to 586 - 68 = 518 keep the strip inside the scale.
constexpr int kNeedleWindow = 68, kNeedleInWindow = 33;
// The scale's labels: centred over the needle's middle (the needle image is 3 wide) at the
// value they name, in the light bold face the skin's captions use.
constexpr int kNeedleMid = 1, kLabelHalfCX = 40, kLabelHeight = 22;
constexpr COLORREF kLabelColour = 0xF6F2EE;

// The caller owns the font and must delete it. Prepare and DrawScaleLabels both use this function,
// so the font made ready early is the one drawn later.
HFONT CreateScaleLabelFont() {
    LOGFONTW lf{};
    lf.lfHeight = kLabelHeight;
    lf.lfWeight = FW_BOLD;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    // The whole array is copied with its terminator, so SKINKIT_DEFAULT_FACE must be an array, not
    // a pointer, and fit in lfFaceName.
    std::memcpy(lf.lfFaceName, SKINKIT_DEFAULT_FACE, sizeof(SKINKIT_DEFAULT_FACE));
    return CreateFontIndirectW(&lf);
}

void DrawScaleLabels(HDC hDC, DWORD band, DWORD min, DWORD max) {
    HFONT font = CreateScaleLabelFont();
    HGDIOBJ old = SelectObject(hDC, font);
    SetBkMode(hDC, TRANSPARENT);
    SetTextColor(hDC, kLabelColour);
    for (DWORD v : ScaleLabelValues(band, min, max)) {
        // Uses the needle's own offset, so a label sits exactly where the needle stands at that
        // value. For offset 100, x is 134 and the box covers columns 94 to 174, with 134 in the
        // middle.
        const int x =
            static_cast<int>(ScaleOffset(band, v, min, max)) + kNeedleInWindow + kNeedleMid;
        RECT r{x - kLabelHalfCX, 0, x + kLabelHalfCX + 1, kScaleCY};
        const std::u16string text = ScaleLabelText(band, v);
        DrawTextW(hDC, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The font has to leave the device context before it is deleted, as a selected GDI object must
    // not be deleted.
    SelectObject(hDC, old);
    DeleteObject(font);
}

Gui_Radio_Screen* g_pScreen = nullptr;  // the paint callback's screen

// The result is added to both RIMG_SCALE_FM and RIMG_COVER_FM, so the two picture groups must keep
// the same order. AM gives 35 and 40; the bands without a case of their own share the FM pictures.
int ScaleImageIndex(DWORD band) {
    switch (band) {
        case BAND_AM:
            return 1;
        case BAND_OIRT:
            return 2;
        case BAND_LW:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

Gui_Radio_Screen::Gui_Radio_Screen(CFreqMem& freqMem) : m_FreqMem(freqMem) {}

Gui_Radio_Screen::~Gui_Radio_Screen() {
    // Cleared before the window is destroyed, so a late paint callback does not reach a screen
    // that is being torn down.
    if (g_pScreen == this) g_pScreen = nullptr;
    if (HWND h = m_Wnd.GetSafeHwnd()) DestroyWindow(h);
}

BOOL Gui_Radio_Screen::Create(HWND hParent, CSkinDrawBase* pSkinDraw,
                              const T_RADIO_SCREEN_SETUP& setup) {
    m_Setup = setup;
    const int lang = RadioGuiLanguage();
    T_BROWSER_INFO info{};
    FillRadioScreenInfo(info, pSkinDraw, setup, lang);
    m_Wnd.SetInfo(&info);
    m_Wnd.SetText(RST_NO_TP, RadioText(RTX_NO_TP, lang));
    m_Wnd.SetText(RST_PTY_SEARCH, RadioText(RTX_PTY_SEARCH, lang));
    m_Wnd.SetText(RST_NOT_FOUND, RadioText(RTX_NOT_FOUND, lang));
    m_Wnd.SetText(RST_PAGE, u"1/6");
    for (int r = 0; r < PTY_LIST_ROWS; ++r) {
        CBrowserListItem item;
        // Row r holds programme type r + 1. A type without a name still gets a row, with empty
        // text, so the list keeps its fixed length.
        const WCHAR* name = RadioPtyName(r + 1);
        item.strText = name ? name : u"";
        item.dwData = static_cast<DWORD>(r);
        m_Wnd.List_AddItem(item);
    }
    // Set before the window is made, so that the paint callback can find the screen from the first
    // paint on.
    g_pScreen = this;
    if (!m_Wnd.Create(hParent, 0, 0, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY, 0)) {
        NKDbgPrintfW(u"[Radio] ERROR: Gui_Radio_Screen::Create - no window\r\n");
        return FALSE;
    }
    SetNormalMode();
    m_nListPage = 1;
    return TRUE;
}

void Gui_Radio_Screen::Prepare(CSkinDraw* pSkinDraw, const T_RADIO_SCREEN_SETUP& setup, int lang) {
    T_BROWSER_INFO info{};
    FillRadioScreenInfo(info, pSkinDraw, setup, lang);
    // The frequency, the presets' captions and the scale's labels are digits.
    constexpr WCHAR kDigits[] = u"0123456789.";
    CBrowserWnd::Prepare(info, kDigits);
    // One band stands for each set of pictures; BAND_FM1 covers the FM bands.
    for (DWORD band : {BAND_FM1, BAND_AM, BAND_OIRT, BAND_LW}) {
        pSkinDraw->GetBitmap(RIMG_SCALE_FM + ScaleImageIndex(band));
        pSkinDraw->GetBitmap(RIMG_COVER_FM + ScaleImageIndex(band));
    }
    pSkinDraw->GetBitmap(RIMG_NEEDLE);
    HDC hDC = CreateCompatibleDC(nullptr);
    HFONT font = CreateScaleLabelFont();
    HGDIOBJ old = SelectObject(hDC, font);
    SIZE ext{};
    // The measured size is not used: measuring makes GDI load the font ahead of the first paint.
    // The length leaves out the terminator.
    GetTextExtentPoint32W(hDC, kDigits, static_cast<int>(std::size(kDigits)) - 1, &ext);
    SelectObject(hDC, old);
    DeleteObject(font);
    DeleteDC(hDC);
}

// ---- Modes and layouts --------------------------------------------------------------------

void Gui_Radio_Screen::SetNormalMode() {
    // A chosen row and a "not found" notice belong to the list, so both are dropped before the new
    // layout is worked out.
    m_bListMode = FALSE;
    m_bRowChosen = FALSE;
    m_bNotFound = FALSE;
    m_bRtOn = RtSwitchOn();
    Layout();
}

void Gui_Radio_Screen::SetListMode() {
    m_bListMode = TRUE;
    m_bRowChosen = FALSE;
    m_bNotFound = FALSE;
    // Image -1 removes the highlight that OnItemClick put on both styles, so the list opens with
    // no row marked.
    m_Wnd.m_info.list.style[1].nImage = -1;
    m_Wnd.m_info.list.style[2].nImage = -1;
    Layout();
}

void Gui_Radio_Screen::SetFullLayout() {
    m_bHalfLayout = FALSE;
    m_Wnd.m_info.nBgImage = RIMG_BG_APP2;
    m_bRtOn = RtSwitchOn();
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetButtonState(RSB_PIP, 0);
    StatusBar_Resize(CBrowserWnd::GetBufferDC(), 0);
    Layout();
}

void Gui_Radio_Screen::SetHalfLayout() {
    m_bHalfLayout = TRUE;
    m_Wnd.m_info.nBgImage = RIMG_BG_APP2;
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetButtonState(RSB_PIP, 1);
    StatusBar_Resize(CBrowserWnd::GetBufferDC(), 1);
    Layout();
}

void Gui_Radio_Screen::SetPipLayout(DWORD dwMode) {
    // The mode is stored even when no layout follows, as for PIP_MODE_QUARTER, because DrawScale
    // tests it. PIP_MODE_NAVI gets the full layout but no tuning scale.
    m_dwPipMode = dwMode;
    if (dwMode == PIP_MODE_NAVI || dwMode == PIP_MODE_FULL) {
        SetFullLayout();
    } else if (dwMode == PIP_MODE_HALF) {
        SetHalfLayout();
    }
}

void Gui_Radio_Screen::ShowListPage() {
    CString s;
    s.Format(u"%d/6", m_nListPage);
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetText(RST_PAGE, s);
    // Pages count from 1 here and in the text but from 0 in the list: page 3 shows "3/6" and
    // selects index 2.
    m_Wnd.List_SetPage(m_nListPage - 1);
    // The chosen row is not carried over to another page. m_nSelectedRow keeps its old number, so
    // it means something only while m_bRowChosen is set.
    m_bRowChosen = FALSE;
    m_bNotFound = FALSE;
    m_Wnd.m_info.list.style[1].nImage = -1;
    m_Wnd.m_info.list.style[2].nImage = -1;
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Radio_Screen::NextListPage() {
    // Stops at the last page instead of wrapping round; the page is still shown again, which drops
    // a chosen row there too.
    if (m_nListPage < PTY_LIST_PAGES) ++m_nListPage;
    ShowListPage();
}

void Gui_Radio_Screen::PrevListPage() {
    if (m_nListPage > 1) --m_nListPage;
    ShowListPage();
}

BOOL Gui_Radio_Screen::OnItemClick(int nRow) {
    // The rows after "Document" are padding: they name no programme type to seek.
    if (nRow < 0 || nRow > PTY_LIST_LAST_ROW) {
        NKDbgPrintfW(u"[%s]ERROR: not defined PTY_TYPE\n", u"Gui_Radio_Screen::OnItemClick");
        return FALSE;
    }
    m_Wnd.m_info.list.style[1].nImage = RIMG_PTY_LIST_SEL;
    m_Wnd.m_info.list.style[2].nImage = RIMG_PTY_LIST_SEL;
    PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
    NKDbgPrintfW(u"click [%d]\n", nRow);
    m_nSelectedRow = nRow;
    m_bRowChosen = TRUE;
    m_bNotFound = FALSE;
    m_Wnd.SetRedraw(TRUE);
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
    return TRUE;
}

// ---- Tuning scale -------------------------------------------------------------------------

void Gui_Radio_Screen::DrawScale(HDC hDC, DWORD dwFreq) {
    // The scale belongs to the normal mode on the full screen only; otherwise nothing is drawn,
    // even if the caller passes a device context.
    if (m_bListMode || m_dwPipMode != PIP_MODE_FULL) return;
    CSkinDrawBase* pDraw = m_Wnd.m_info.pSkinDraw;
    HWND hWnd = m_Wnd.GetSafeHwnd();
    if (!pDraw || (!hDC && !hWnd)) return;
    HDC hTarget = hDC ? hDC : GetDC(hWnd);
    if (!hTarget) return;
    const DWORD band = m_FreqMem.GetBand();
    const int k = ScaleImageIndex(band);
    const int offset =
        static_cast<int>(ScaleOffset(band, dwFreq, m_FreqMem.GetCurMin(), m_FreqMem.GetCurMax()));
    // The picture is built in a memory bitmap and copied in one go, so the steps in between do not
    // flicker on the window.
    HDC hMem = CreateCompatibleDC(hTarget);
    HBITMAP hBmp = CreateCompatibleBitmap(hTarget, kScaleCX, kScaleCY);
    HGDIOBJ hOld = SelectObject(hMem, hBmp);
    pDraw->DrawImageAt(hMem, RIMG_SCALE_FM + k, 0, 0);
    // Source and target use the same offset, so the cover replaces just the part of the scale
    // around the needle. At offset 200 it fills columns 200 to 267, and the needle takes 233 to
    // 235.
    pDraw->DrawImagePart(hMem, RIMG_COVER_FM + k, offset, 0, kNeedleWindow, kScaleCY, offset, 0,
                         SRCCOPY);
    DrawScaleLabels(hMem, band, m_FreqMem.GetCurMin(), m_FreqMem.GetCurMax());
    // Drawn last so that the needle lies over the cover and the labels.
    pDraw->DrawImageAt(hMem, RIMG_NEEDLE, offset + kNeedleInWindow, 0);
    // Pixels in the key colour are skipped, which lets the screen's background show through around
    // the scale.
    TransparentImage(hTarget, kScaleX, kScaleY, kScaleCX, kScaleCY, hMem, 0, 0, kScaleCX, kScaleCY,
                     RADIO_COLOR_KEY);
    SelectObject(hMem, hOld);
    DeleteObject(hBmp);
    DeleteDC(hMem);
    // Only a device context obtained here is released; one passed in stays with the caller.
    if (!hDC) ReleaseDC(hWnd, hTarget);
}

void Gui_Radio_Screen::PaintBefore(HWND hWnd) {
    Gui_Radio_Screen* p = g_pScreen;
    // The callback is static and gets just a window, so it checks that the window is this screen's
    // before drawing.
    if (!p || p->GetSafeHwnd() != hWnd) return;
    HDC hBuffer = CBrowserWnd::GetBufferDC();
    // Draws into the shared buffer with the frequency last shown, so a repaint needs no new tuning
    // data.
    p->DrawScale(hBuffer, p->m_dwFreqOnDisplay);
    StatusBar_UpdateALL(hBuffer);
}
