// What every screen shares: the reports to the main menu, the unit's settings, the
// descriptor helpers and the popup host window.
#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "BtScreens.h"
#include "BtSkin.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/message.h"
#include "ce/registry.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

HWND g_hFrameWnd = nullptr;

void SendToMainMenu(UINT msg, LPARAM lParam, WPARAM wParam) {
    HWND hMenu = ::FindWindowW(nullptr, ZAL_MAINMENU);
    if (!hMenu || hMenu == reinterpret_cast<HWND>(-1)) {
        NKDbgPrintfW(u"[ZAL-BLUETOOTH] PostMsg-Error not found MainMenu\n");
        return;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hMenu, msg, wParam, lParam, SMTO_NORMAL, MAINMENU_SEND_TIMEOUT_MS,
                             &result))
        NKDbgPrintfW(u"[ZAL-BLUETOOTH] MainMenu did not answer [0x%x]\n", msg);
}

namespace {

BOOL ReadFactoryDword(LPCWSTR name, DWORD* pValue, LPCWSTR who) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_FACTORYINFO, 0, 0, &hKey) != ERROR_SUCCESS) {
        if (who) NKDbgPrintfW(u"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! [%s] error\n", who);
        *pValue = 0;
        return FALSE;
    }
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(hKey);
    *pValue = value;
    return TRUE;
}

}  // namespace

DWORD GetCVCValue() {
    DWORD v = 0;
    ReadFactoryDword(REG_BTCVC, &v, u"GetCVCValue");
    return v;
}

DWORD GetBuyerInfo() {
    DWORD v = 0;
    ReadFactoryDword(REG_BUYER_INFO, &v, nullptr);
    return v;
}

BOOL GetFWValue() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_VERSION, 0, 0, &hKey) != ERROR_SUCCESS) {
        NKDbgPrintfW(u"!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! [%s] error\n", u"GetFWValue");
        return FALSE;
    }
    WCHAR text[261] = {};
    DWORD type = 0, size = sizeof(text) - sizeof(WCHAR);
    LONG rc = RegQueryValueExW(hKey, REG_VERSION_BLUETOOTH, nullptr, &type,
                               reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS && type == REG_SZ && text[0] != 0;
}

void BaseInfo(T_BROWSER_INFO& info, int bg, UINT down, UINT up) {
    std::memset(&info, 0, sizeof(info));
    info.nBgImage = bg;
    info.pSkinDraw = &g_SkinDraw;
    info.uMsgButtonDown = down;
    info.uMsgButtonUp = up;
}

void SetKey(T_BROWSER_BUTTON& b, int x, int y, int cx, int cy, int normal, int pressed) {
    SetBrowserButton(b, x, y, cx, cy, normal, pressed, normal);
    b.crTransparent = RGB(0xFF, 0x00, 0xFF);
}

void SetKeyImages(CBrowserWnd& w, int i, int normal, int pressed, int focused) {
    T_BROWSER_BUTTON& b = w.m_info.button[i];
    for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) {
        b.nImage[0][sub] = normal;
        b.nImage[1][sub] = pressed;
        b.nImage[2][sub] = focused;
    }
}

void SetKeyCaption(T_BROWSER_CAPTION& c, LPCWSTR text, int height, BOOL bold, UINT format, int left,
                   int top, int width, int height2) {
    c.bUse = 1;
    std::memset(c.szText, 0, sizeof(c.szText));
    for (int i = 0; text && text[i] && i < SKINKIT_CAPTION_CHARS; ++i) c.szText[i] = text[i];
    const COLORREF grey = RGB(0xCC, 0xCC, 0xCC);
    const COLORREF active = GetBuyerInfo() == 30 ? 0 : grey;
    c.crText[0] = grey;
    c.crText[1] = active;
    c.crText[2] = active;
    for (int s = 0; s < SKINKIT_BUTTON_STATES; ++s) {
        c.nHeight[s] = height;
        c.bBold[s] = bold ? 1 : 0;
    }
    c.uFormat = format;
    c.nLeft = left;
    c.nTop = top;
    c.nRight = width;
    c.nBottom = height2;
}

int FitCaptionHeight(LPCWSTR text, int height, BOOL bold, int room, bool cellHeight) {
    return CBrowserWnd::FitTextHeight(SKINKIT_DEFAULT_FACE, text, height, bold, room, 12,
                                      cellHeight ? TRUE : FALSE);
}

void SetField(T_BROWSER_TEXT& t, int x, int y, int cx, int cy, UINT format, int height, BOOL bold) {
    t.bUse = 1;
    t.nX = x;
    t.nY = y;
    t.nCX = cx;
    t.nCY = cy;
    t.uFormat = format;
    t.crText = RGB(0xCC, 0xCC, 0xCC);
    t.nHeight = height;
    t.bBold = bold ? 1 : 0;
}

void SetListArea(T_BROWSER_LIST& l, int cy, int rowCX, int z) {
    l.bUse = 1;
    l.bInitShow = 1;
    l.nBgImage = IMG_BG_LIST;
    l.nX = 52;
    l.nY = 10;
    l.nCX = 293;
    l.nCY = cy;
    l.nZOrder = z;
    l.nRowsPerPage = 5;
    l.nRowCX = rowCX;
    l.nRowPitch = 60;
}

void UnlockRedraw(CBrowserWnd& w) {
    w.SetRedraw(FALSE);
    w.List_Redraw();
}

std::u16string BtFormat(LPCWSTR fmt, ...) {
    WCHAR buf[512];
    va_list args;
    va_start(args, fmt);
    wvsprintfW(buf, fmt, args);
    va_end(args);
    return buf;
}

namespace {
LRESULT PopupHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
}  // namespace

HWND CreatePopupHost(LPCWSTR title) {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PopupHostProc;
        wc.lpszClassName = u"BtPopupHost";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    return CreateWindowExW(0, u"BtPopupHost", title, WS_POPUP, 210, 129, 380, 190, nullptr, nullptr,
                           nullptr, nullptr);
}
