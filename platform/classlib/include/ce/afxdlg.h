#pragma once
// CDialog: a window made from a template written in code (id, caption, size, and its
// controls by window class name, all in pixels), run modally by DoModal's own nested loop
// or modeless by Create. Windows have no non-client area: a dialog with WS_CAPTION draws
// its caption bar (title and close box) over the top kAfxCaptionHeight pixels of its
// window, so templates place their controls below it. A press on the bar moves the window.
//
//   static const AFX_DLGTEMPLATE kAbout{100, u"About", 300, 160, {
//       {IDOK, u"BUTTON", u"Close", 100, 100, 100, 40, WS_TABSTOP},
//   }};
//   static const AfxDialogResource kAboutRes(kAbout);   // lets CDialog(100) find it
#include <vector>

#include "ce/afxwnd.h"
#include "ce/msgbox.h"

inline constexpr int kAfxCaptionHeight = 32;

struct AFX_DLGITEM {
    UINT id;
    LPCTSTR className;  // "STATIC", "BUTTON", "EDIT", ... or a class the program registered
    LPCTSTR text;
    int x, y, cx, cy;
    DWORD style;  // WS_CHILD is implied; WS_VISIBLE unless the control starts hidden
};

// A template with style 0 gets kAfxDefaultDialogStyle.
inline constexpr DWORD kAfxDefaultDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

struct AFX_DLGTEMPLATE {
    UINT id;
    LPCTSTR caption;
    int cx, cy;  // the whole window, caption bar included
    std::vector<AFX_DLGITEM> items;
    DWORD style = 0;
};

// Makes a template known by its id for CDialog(id) while the object lives (a static
// object of the program's, like a resource).
class AfxDialogResource {
public:
    explicit AfxDialogResource(const AFX_DLGTEMPLATE& tmpl);
    ~AfxDialogResource();
    AfxDialogResource(const AfxDialogResource&) = delete;
    AfxDialogResource& operator=(const AfxDialogResource&) = delete;

private:
    const AFX_DLGTEMPLATE* m_tmpl;
};
const AFX_DLGTEMPLATE* AfxFindDialogTemplate(UINT id);

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

public:
    CDialog() = default;
    explicit CDialog(UINT id_template, CWnd* parent = nullptr);
    explicit CDialog(const AFX_DLGTEMPLATE& tmpl, CWnd* parent = nullptr);
    using CWnd::Create;

    // Runs the dialog until EndDialog and returns its value; -1 when it cannot be made.
    // The owner (the parent, else the innermost running dialog, else the main window) is
    // disabled meanwhile and active again after; every other window of the thread keeps
    // its messages and timers. A WM_QUIT ends it with IDCANCEL and ends the outer loops.
    virtual INT_PTR DoModal();
    // A modeless dialog: a child of `parent` when its template has WS_CHILD.
    virtual BOOL Create(UINT id_template, CWnd* parent = nullptr);
    BOOL Create(const AFX_DLGTEMPLATE& tmpl, CWnd* parent = nullptr);
    // Ends a modal dialog with `result` (also from OnInitDialog: it is then never shown);
    // destroys a modeless one.
    void EndDialog(int result);

    // After the controls are made, before the dialog is shown: the members go into the
    // controls (UpdateData(FALSE), which also binds DDX_Control members). TRUE puts the
    // focus on the first control that takes it.
    virtual BOOL OnInitDialog() {
        UpdateData(FALSE);
        return TRUE;
    }
    // The Enter key (IDOK): the controls go into the members, and the dialog ends unless
    // one would not (a number that is none); the Escape key and close box (IDCANCEL).
    virtual void OnOK() {
        if (UpdateData(TRUE)) EndDialog(IDOK);
    }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override;

    // Kept for the program; the unit shows no window icons.
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const { return big ? m_hIconBig : m_hIconSmall; }
    // Centres a top-level dialog over `alternate` (else its owner, else the screen) and a
    // child one in its parent.
    void CenterWindow(CWnd* alternate = nullptr);

    CWnd* m_pParentWnd = nullptr;
    UINT m_nIDHelp = 0;

protected:
    const AFX_DLGTEMPLATE* Template() const;
    BOOL CreateIndirect(const AFX_DLGTEMPLATE& tmpl, HWND parent, bool modal);
    HWND ModalOwner() const;

    UINT m_nIDTemplate = 0;
    const AFX_DLGTEMPLATE* m_lpDialogTemplate = nullptr;
    int m_nModalResult = -1;
    bool m_bEnded = false;
    bool m_bModal = false;
    HICON m_hIconBig = nullptr;
    HICON m_hIconSmall = nullptr;

    DECLARE_MESSAGE_MAP()
};

// A message box over the innermost running dialog (else the main window), titled with
// the program's name.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT help_id = 0);
