#include "TWnd.h"

namespace {

// Registers `name` for `instance` with TWnd's procedure unless it is registered already.
bool ensure_class(LPCWSTR name, HINSTANCE instance) {
    WNDCLASSW existing{};
    if (GetClassInfoW(instance, name, &existing)) return true;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &TWnd::WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

}  // namespace

TWnd::~TWnd() {
    if (m_hWnd && IsWindow(m_hWnd)) {
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        DestroyWindow(h);
    }
}

HWND TWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, HINSTANCE instance) {
    if (m_hWnd) return nullptr;  // one window per object
    LPCWSTR cls = className ? className : kDefaultClass;
    if (!ensure_class(cls, instance)) return nullptr;
    HWND h = CreateWindowExW(0, cls, windowName, style, x, y, width, height, parent, menu, instance,
                             this);
    if (!h) m_hWnd = nullptr;
    return h;
}

TWnd* TWnd::FromHandle(HWND hwnd) {
    return hwnd ? reinterpret_cast<TWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) : nullptr;
}

LRESULT CALLBACK TWnd::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWnd* self = FromHandle(hwnd);
    if (!self && (msg == WM_NCCREATE || msg == WM_CREATE)) {
        // The object of Create, bound before its WM_CREATE runs.
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        self = cs ? static_cast<TWnd*>(cs->lpCreateParams) : nullptr;
        if (self) {
            self->m_hWnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    }
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT result = self->ProcessMessage(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
    }
    return result;
}

LRESULT TWnd::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

namespace {

BOOL blit(HDC hdc, int x, int y, int width, int height, HBITMAP bitmap, int sx, int sy, int sw,
          int sh) {
    if (!hdc || !bitmap) return FALSE;
    HDC source = CreateCompatibleDC(hdc);
    if (!source) return FALSE;
    HGDIOBJ old = SelectObject(source, bitmap);
    BOOL ok = StretchBlt(hdc, x, y, width, height, source, sx, sy, sw, sh, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    return ok;
}

bool size_of(HBITMAP bitmap, int& w, int& h) {
    BITMAP bm{};
    if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return false;
    w = bm.bmWidth;
    h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
    return true;
}

}  // namespace

BOOL DrawBitmap(HDC hdc, int x, int y, HBITMAP bitmap) {
    int w = 0, h = 0;
    if (!size_of(bitmap, w, h)) return FALSE;
    return blit(hdc, x, y, w, h, bitmap, 0, 0, w, h);
}

BOOL DrawBitmap(HDC hdc, int x, int y, int width, int height, HBITMAP bitmap) {
    int w = 0, h = 0;
    if (!size_of(bitmap, w, h)) return FALSE;
    return blit(hdc, x, y, width, height, bitmap, 0, 0, w, h);
}

BOOL DrawBitmap(HDC hdc, int x, int y, int width, int height, HBITMAP bitmap, int srcX, int srcY) {
    return blit(hdc, x, y, width, height, bitmap, srcX, srcY, width, height);
}
