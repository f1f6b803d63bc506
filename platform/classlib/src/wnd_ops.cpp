// CWnd's window operations that need more than one call, its default message handlers and
// the window classes the library registers.
#include <cstdio>
#include <mutex>
#include <set>

#include "ce/afxwnd.h"
#include "ce/text.h"
#include "maps.h"

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapse_ms, proc);
}

BOOL CWnd::SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags) {
    HWND after = insert_after ? insert_after->m_hWnd : HWND_TOP;
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}

void CWnd::GetWindowText(CString& text) const {
    int n = GetWindowTextLength();
    int got = ::GetWindowTextW(m_hWnd, text.GetBuffer(n), n + 1);
    text.ReleaseBuffer(got > 0 ? got : 0);
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD old = GetStyle();
    DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(now));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* dc) {
    if (!dc) return 0;
    HDC h = dc->m_hDC;
    int r = ::ReleaseDC(m_hWnd, h);
    // The wrapper goes with the DC, so threads without a message loop do not collect them.
    auto& dcs = ce::afx::TempMaps::mine().dcs;
    if (auto it = dcs.find(h); it != dcs.end() && it->second.get() == dc) {
        dc->m_hDC = nullptr;
        dcs.erase(it);
    }
    return r;
}

int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) {
    return static_cast<BOOL>(Default());
}

LPCTSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex mu;
    static auto* names = new std::set<std::u16string>;  // lives until exit: callers keep them
    char buf[96];
    std::snprintf(buf, sizeof buf, "Afx:%x:%p:%p:%p", class_style, static_cast<void*>(cursor),
                  static_cast<void*>(background), static_cast<void*>(icon));
    std::lock_guard lock(mu);
    auto [it, fresh] = names->insert(ce::from_utf8(buf));
    if (fresh) {
        WNDCLASSW wc{};
        wc.style = class_style;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = it->c_str();
        RegisterClassW(&wc);
    }
    return it->c_str();
}
