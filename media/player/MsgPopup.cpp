#include "MsgPopup.h"

#include "ClipdeckSkin.h"
#include "MainScreen.h"
#include "PlayerLayouts.h"
#include "PlayerTexts.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"

cMsgPopup g_MsgPopup;

namespace {

void SetPopupText(T_BROWSER_TEXT& t, int y) {
    t.bUse = 1;
    t.nX = 0;
    t.nY = y;
    t.nCX = 380;
    t.nCY = 24;
    t.uFormat = 5;
    t.crText = 0xCCCCCC;
    t.nHeight = 23;
    std::u16string_view face = u"Tahoma";
    std::copy(face.begin(), face.end(), t.szFace);
}

void SetIconButton(T_BROWSER_BUTTON& b, int z, int image) {
    SetBrowserButton(b, 160, 14, 60, 60, image, image, image);
    b.bUse = 0;
    b.nZOrder = z;
    b.crTransparent = 0xFF00FF;
}

std::u16string Format(int id, LPCWSTR arg) {
    WCHAR buf[300];
    wsprintfW(buf, PlayerText(static_cast<PLAYER_TEXT>(id), GetGuiLanguage()), arg ? arg : u"");
    return buf;
}

}  // namespace

void cMsgPopup::Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw) {
    info.nBgImage = CIMG_POPUP_BG;
    info.pSkinDraw = pSkinDraw;
    SetIconButton(info.button[1], 1, CIMG_POPUP_STOP);
    SetIconButton(info.button[2], 2, CIMG_POPUP_EXCLAMATION);
    SetPopupText(info.text[0], 100);
    SetPopupText(info.text[1], 140);
}

BOOL cMsgPopup::Create(HWND hFrame, CSkinDrawBase* pSkinDraw) {
    T_BROWSER_INFO info{};
    Describe(info, pSkinDraw);
    m_Wnd.SetInfo(&info);
    m_hFrame = hFrame;
    if (!m_Wnd.Create(hFrame, 210, 129, 590, 319, 2002)) return FALSE;
    ::ShowWindow(m_Wnd.GetSafeHwnd(), SW_HIDE);
    m_Wnd.SetRedraw(FALSE);
    return TRUE;
}

void cMsgPopup::SetIcon(int icon) {
    m_Wnd.m_info.button[2].bUse = icon == POPUP_ICON_EXCLAMATION;
    m_Wnd.m_info.button[1].bUse = icon == POPUP_ICON_STOP;
}

void cMsgPopup::ShowMessage(int kind, LPCWSTR text) {
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] popup %d\n", kind);
    m_nKind = kind;
    const T_POPUP_LAYOUT l = PopupLayout(kind);
    auto line = [&](int i, int id) {
        if (id == -2) {
            m_Wnd.SetText(i, u" ");
        } else if (id >= 0) {
            m_Wnd.SetText(i, Format(id, l.argText == i ? text : u"").c_str());
        }
    };
    line(0, l.text0);
    line(1, l.text1);
    if (l.icon != POPUP_ICON_KEEP) SetIcon(l.icon);
    if (l.buttonLevel >= 0) g_MainScreen.EnableButtons(l.buttonLevel);
    if (l.timeoutMs) ::SetTimer(m_hFrame, TIMER_POPUP, l.timeoutMs, nullptr);
    Show();
}

void cMsgPopup::Show() {
    RECT rc{};
    ::GetClientRect(m_hFrame, &rc);
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] POP_UP SHOW [%d %d %d %d]\n", rc.left, rc.top, rc.right,
                 rc.bottom);
    m_nX = PopupX(rc.right - rc.left, m_nX);
    const HWND h = m_Wnd.GetSafeHwnd();
    if (!h) return;
    ::SetWindowPos(h, HWND_TOP, m_nX, 129, 380, 190, SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    ::InvalidateRect(h, nullptr, TRUE);
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
    if (HWND s = g_MainScreen.Wnd().GetSafeHwnd()) ::UpdateWindow(s);
    m_bShown = TRUE;
}

void cMsgPopup::HideNow() {
    ::KillTimer(m_hFrame, TIMER_POPUP);
    g_MainScreen.EnableButtons(0);
    m_bShown = FALSE;
    if (HWND h = m_Wnd.GetSafeHwnd())
        ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER);
}

void cMsgPopup::Hide() {
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] POP_UP HIDE ########################### [%d]\n", m_nKind);
    ::KillTimer(m_hFrame, TIMER_POPUP);
    if (m_nKind < 7) g_MainScreen.EnableButtons(0);
    m_bShown = FALSE;
    if (HWND h = m_Wnd.GetSafeHwnd())
        ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER);
    if (m_nKind == POPUP_NO_MOVIE || m_nKind == POPUP_NO_MUSIC || m_nKind == POPUP_NO_MEDIA) {
        // A no-media message takes its lasting form and stays.
        SetIcon(POPUP_ICON_STOP);
        m_Wnd.SetText(0, Format(PTX_NO_MEDIA, u"").c_str());
        m_Wnd.SetText(1, m_nKind == POPUP_NO_MEDIA ? u" " : Format(PTX_SELECT, u"").c_str());
        Show();
        g_MainScreen.EnableButtons(1);
    } else {
        if (HWND s = g_MainScreen.Wnd().GetSafeHwnd()) ::UpdateWindow(s);
        if (HWND a = g_MainScreen.AlbumArtWnd()) ::InvalidateRect(a, nullptr, FALSE);
    }
}

void cMsgPopup::Refresh() {
    if (m_bShown) Show();
}
