#pragma once
// CWnd: a C++ object bound to a window. Windows made by Create/CreateEx run the class
// library's window procedure, which finds the object by its handle (the permanent map) and
// calls WindowProc: the message map first, then DefWindowProc. FromHandle also wraps a
// window made elsewhere, even in another program, in a temporary object that lives until
// the thread's message loop next goes idle.
#include "ce/afxdc.h"
#include "ce/afxmsg.h"
#include "ce/afxstr.h"
#include "ce/afxtypes.h"
#include "ce/winuser.h"

struct CCreateContext;
class CDataExchange;
class CWnd;
// What WM_HSCROLL's handler receives: the unit's programs meet trackbars there, whose
// objects are CSliderCtrl.
using CScrollBar = CWnd;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd() = default;
    ~CWnd() override;  // destroys a window that is still bound to the object
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The object bound to the window (permanent), else a temporary wrapper; null for null.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);  // binds without taking over the window's procedure
    HWND Detach();
    HWND GetSafeHwnd() const;  // null also for a null object pointer
    operator HWND() const { return GetSafeHwnd(); }

    virtual BOOL Create(LPCTSTR class_name, LPCTSTR window_name, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, CCreateContext* context = nullptr);
    BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style, int x,
                  int y, int width, int height, HWND parent, HMENU id_or_menu,
                  LPVOID param = nullptr);
    BOOL CreateEx(DWORD ex_style, LPCTSTR class_name, LPCTSTR window_name, DWORD style,
                  const RECT& rect, CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
    virtual BOOL OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp);
    // Called last of all for a window, after WM_NCDESTROY; frames delete themselves here.
    virtual void PostNcDestroy() {}
    // The message being handled, passed to DefWindowProc.
    LRESULT Default();

    // The message loop's pre-translation from the message's window up to `stop`.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse_ms, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
    void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }

    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    // The insert-after window may be &wndTop, &wndBottom, &wndTopMost or &wndNoTopMost.
    BOOL SetWindowPos(const CWnd* insert_after, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }

    void SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(LPTSTR buffer, int max_count) const {
        return ::GetWindowTextW(m_hWnd, buffer, max_count);
    }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

    BOOL PostMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0) {
        return ::PostMessageW(m_hWnd, message, wp, lp);
    }
    LRESULT SendMessage(UINT message, WPARAM wp = 0, LPARAM lp = 0) {
        return ::SendMessageW(m_hWnd, message, wp, lp);
    }

    CDC* GetDC();  // a temporary CDC; give it back with ReleaseDC
    int ReleaseDC(CDC* dc);
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    static CWnd* FindWindow(LPCTSTR class_name, LPCTSTR window_name) {
        return FromHandle(::FindWindowW(class_name, window_name));
    }
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

    // The child controls by id (ce/afxctrl.h has the controls and DDX_ helpers).
    void SetDlgItemText(int id, LPCTSTR text);
    int GetDlgItemText(int id, LPTSTR buffer, int max_count) const;
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL is_signed = TRUE);
    // The number in the control's text; 0 and *translated FALSE when there is none.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL is_signed = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wp = 0, LPARAM lp = 0);
    // Runs DoDataExchange: TRUE reads the controls into the members, FALSE the reverse.
    BOOL UpdateData(BOOL save_and_validate = TRUE);
    virtual void DoDataExchange(CDataExchange* dx);
    // Binds the object to a window made elsewhere and takes over its procedure.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;

    HWND m_hWnd = nullptr;
    WNDPROC m_pfnSuper = nullptr;  // the class's own procedure when it is not ours

    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

protected:
    // Default handlers: each passes the message to DefWindowProc.
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
    afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* data);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);

private:
    explicit CWnd(HWND sentinel) : m_hWnd(sentinel) {}
    friend LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
};

// The class library's window procedure, for window classes registered by programs.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
// Registers (once) a window class with these settings and the library's procedure; the
// name stays valid for the life of the process.
LPCTSTR AfxRegisterWndClass(UINT class_style, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
