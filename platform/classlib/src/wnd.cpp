// Binding window objects to windows: creation through the library's window procedure,
// the permanent and temporary maps, and the end of a window.
#include <mutex>

#include "ce/afxapp.h"
#include "ce/afxframe.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "maps.h"

using ce::afx::PermanentMap;
using ce::afx::TempMaps;

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

namespace {

// The message being handled on this thread, for CWnd::Default.
struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wp;
    LPARAM lp;
};
thread_local CurrentMessage t_current{};

class CurrentScope {
public:
    CurrentScope(HWND h, UINT m, WPARAM wp, LPARAM lp) : saved_(t_current) {
        t_current = {h, m, wp, lp};
    }
    ~CurrentScope() { t_current = saved_; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    CurrentMessage saved_;
};

// The window is gone: the object lets go of it, the application ends with its main
// window, and the object's last hook runs (a frame deletes itself there).
void finish(CWnd* wnd) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == wnd) {
        app->m_pMainWnd = nullptr;
        // A quit already on its way (a modal loop's, with its own code) is the one that counts.
        MSG pending;
        if (!PeekMessageW(&pending, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) PostQuitMessage(0);
    }
    wnd->Detach();
    wnd->PostNcDestroy();
}

// An object whose window never started gets its last hook too; the application must not
// keep it as its main window, as a frame deletes itself there.
void release_unborn(CWnd* wnd) {
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
    wnd->PostNcDestroy();
}

}  // namespace

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    CWnd* wnd = PermanentMap::get().find(hwnd);
    if (!wnd) {
        CWnd*& pending = ce::afx::creating();
        if (!pending) return DefWindowProcW(hwnd, message, wp, lp);
        wnd = pending;
        pending = nullptr;
        wnd->Attach(hwnd);
    }
    return AfxCallWndProc(wnd, hwnd, message, wp, lp);
}

LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    CurrentScope scope(hwnd, message, wp, lp);
    LRESULT result = wnd->WindowProc(message, wp, lp);
    if (message == WM_NCDESTROY) finish(wnd);
    return result;
}

CWnd::~CWnd() {
    // Unbound first, so that nothing reaches a half-destroyed object while the window goes.
    if (m_hWnd && PermanentMap::get().holds(this)) ::DestroyWindow(Detach());
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    return hwnd ? PermanentMap::get().find(hwnd) : nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    auto& slot = TempMaps::mine().wnds[hwnd];
    if (!slot) {
        slot = ce::afx::make_wrapper(hwnd);
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd) return FALSE;
    if (!PermanentMap::get().add(hwnd, this)) return FALSE;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) PermanentMap::get().remove(h, this);
    m_hWnd = nullptr;
    return h;
}

HWND CWnd::GetSafeHwnd() const {
    // Programs call this on a null object pointer; the barrier keeps the test from being
    // optimised away as "this is never null".
    const CWnd* self = this;
    asm("" : "+r"(self));
    return self ? self->m_hWnd : nullptr;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return TRUE;
}

BOOL CWnd::Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, CCreateContext* context) {
    return CreateEx(0, class_name, window_name, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
    return CreateEx(ex_style, class_name, window_name, style, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU id_or_menu, LPVOID param) {
    if (m_hWnd) {
        SetLastError(ERROR_INVALID_PARAMETER);  // one window per object
        return FALSE;
    }
    CREATESTRUCTW cs{param, AfxGetInstanceHandle(),   id_or_menu,  parent,     height,  width, y,
                     x,     static_cast<LONG>(style), window_name, class_name, ex_style};
    if (!PreCreateWindow(cs)) {
        release_unborn(this);
        return FALSE;
    }
    CWnd*& pending = ce::afx::creating();
    CWnd* outer = pending;
    pending = this;
    HWND h = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style),
                             cs.x, cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance,
                             cs.lpCreateParams);
    bool unbound = pending == this;  // no message came through our procedure
    pending = outer;
    if (!h) {
        // A window that got as far as its first message has ended through WM_NCDESTROY,
        // and the object with it; one that never started still owns its object.
        if (unbound) release_unborn(this);
        return FALSE;
    }
    if (unbound) {
        // A class with a procedure of its own: take it over from now on.
        Attach(h);
        m_pfnSuper = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow() {
    HWND h = m_hWnd;
    if (!h) return FALSE;
    bool permanent = PermanentMap::get().holds(this);
    BOOL ok = ::DestroyWindow(h);
    // A temporary wrapper keeps no handle of a window that is gone; a permanent object has
    // been unbound by WM_NCDESTROY (and may be deleted already).
    if (ok && !permanent) m_hWnd = nullptr;
    return ok;
}

LRESULT CWnd::Default() {
    return DefWindowProc(t_current.message, t_current.wp, t_current.lp);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wp, lp);
    return ::DefWindowProcW(m_hWnd, message, wp, lp);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wp, lp, &result)) result = DefWindowProc(message, wp, lp);
    return result;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
        if (h == stop) break;
    }
    return FALSE;
}
