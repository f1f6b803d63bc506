// CDialog: templates in code, the modal loop, Enter and Escape, placement, and the message
// box over the running dialog.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "ce/afxapp.h"
#include "ce/afxdlg.h"
#include "ce/afxtheme.h"
#include "ce/debug.h"
#include "ce/gdi.h"
#include "ce/modal.h"
#include "ce/text.h"
#include "dialog_caption.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

constexpr char16_t kDialogClass[] = u"Dialog";

// The templates made known by id.
struct Resources {
    std::mutex mu;
    std::map<UINT, const AFX_DLGTEMPLATE*> by_id;
    static Resources& get() {
        static auto* r = new Resources;  // static resources register before main
        return *r;
    }
};

// The dialogs running modally on this thread, innermost last.
std::vector<CDialog*>& running() {
    thread_local std::vector<CDialog*> stack;
    return stack;
}

class RunningScope {
public:
    explicit RunningScope(CDialog* d) : d_(d) { running().push_back(d); }
    ~RunningScope() {
        auto& s = running();
        s.erase(std::remove(s.begin(), s.end(), d_), s.end());
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    CDialog* d_;
};

LPCTSTR dialog_class() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hbrBackground = CreateSolidBrush(ce::afx::theme::kFace);  // lives with the class
        wc.lpszClassName = kDialogClass;
        RegisterClassW(&wc);
        return true;
    }();
    (void)registered;
    return kDialogClass;
}

HWND top_level(HWND h) {
    while (h && GetParent(h)) h = GetParent(h);
    return h;
}

bool within(HWND h, HWND ancestor) {
    for (; h; h = GetParent(h))
        if (h == ancestor) return true;
    return false;
}

// The window a new modal window belongs to: the innermost running dialog, else the main
// window.
HWND current_owner(const CWnd* except) {
    auto& s = running();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if (*it != except && (*it)->m_hWnd) return (*it)->m_hWnd;
    CWnd* main = AfxGetMainWnd();
    return main && main != except ? main->GetSafeHwnd() : nullptr;
}

}  // namespace

// ---- Templates ---------------------------------------------------------------------

AfxDialogResource::AfxDialogResource(const AFX_DLGTEMPLATE& tmpl) : m_tmpl(&tmpl) {
    auto& r = Resources::get();
    std::lock_guard lock(r.mu);
    r.by_id[tmpl.id] = m_tmpl;
}

AfxDialogResource::~AfxDialogResource() {
    auto& r = Resources::get();
    std::lock_guard lock(r.mu);
    auto it = r.by_id.find(m_tmpl->id);
    if (it != r.by_id.end() && it->second == m_tmpl) r.by_id.erase(it);
}

const AFX_DLGTEMPLATE* AfxFindDialogTemplate(UINT id) {
    auto& r = Resources::get();
    std::lock_guard lock(r.mu);
    auto it = r.by_id.find(id);
    return it == r.by_id.end() ? nullptr : it->second;
}

// ---- CDialog -----------------------------------------------------------------------

CDialog::CDialog(UINT id_template, CWnd* parent)
    : m_pParentWnd(parent), m_nIDHelp(id_template), m_nIDTemplate(id_template) {}

CDialog::CDialog(const AFX_DLGTEMPLATE& tmpl, CWnd* parent)
    : m_pParentWnd(parent), m_nIDHelp(tmpl.id), m_nIDTemplate(tmpl.id), m_lpDialogTemplate(&tmpl) {}

const AFX_DLGTEMPLATE* CDialog::Template() const {
    return m_lpDialogTemplate ? m_lpDialogTemplate : AfxFindDialogTemplate(m_nIDTemplate);
}

HWND CDialog::ModalOwner() const {
    HWND h = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (!h) h = current_owner(this);
    h = top_level(h);
    return h == m_hWnd ? nullptr : h;
}

BOOL CDialog::CreateIndirect(const AFX_DLGTEMPLATE& tmpl, HWND parent, bool modal) {
    DWORD style = tmpl.style ? tmpl.style : kAfxDefaultDialogStyle;
    bool child = !modal && (style & WS_CHILD);
    if (!child) style = (style & ~static_cast<DWORD>(WS_CHILD)) | WS_POPUP;
    // Shown once OnInitDialog has run (and only when it did not end the dialog).
    DWORD create_style = style & ~static_cast<DWORD>(WS_VISIBLE);
    int x = 0, y = 0;
    if (!child) {
        x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - tmpl.cx) / 2);
        y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - tmpl.cy) / 2);
    }
    m_bEnded = false;
    m_nModalResult = -1;
    if (!CreateEx(0, dialog_class(), tmpl.caption, create_style, x, y, tmpl.cx, tmpl.cy,
                  child ? parent : nullptr,
                  child ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(tmpl.id)) : nullptr)) {
        ce::log_line("ClassLib", "ERROR: dialog %u cannot be created", tmpl.id);
        return FALSE;
    }
    if (style & WS_CAPTION) ce::afx::create_caption_bar(m_hWnd);
    for (const AFX_DLGITEM& item : tmpl.items) {
        HWND c = CreateWindowExW(0, item.className, item.text ? item.text : u"",
                                 item.style | WS_CHILD, item.x, item.y, item.cx, item.cy, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
                                 AfxGetInstanceHandle(), nullptr);
        if (!c) {
            ce::log_line("ClassLib", "ERROR: dialog %u: control %u of class \"%s\" cannot be made",
                         tmpl.id, item.id,
                         ce::to_utf8(item.className ? item.className : u"").c_str());
            DestroyWindow();
            return FALSE;
        }
    }
    BOOL focus = OnInitDialog();
    if (!m_hWnd) return FALSE;  // OnInitDialog destroyed it
    if (focus && !m_bEnded) {
        // The first visible, enabled control that takes the focus, in template order.
        for (const AFX_DLGITEM& item : tmpl.items) {
            HWND c = ::GetDlgItem(m_hWnd, static_cast<int>(item.id));
            DWORD s = c ? static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE)) : 0;
            if ((s & WS_TABSTOP) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) {
                ::SetFocus(c);
                break;
            }
        }
    }
    if (!modal && !m_bEnded && (style & WS_VISIBLE)) ShowWindow(child ? SW_SHOWNA : SW_SHOW);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    const AFX_DLGTEMPLATE* tmpl = Template();
    if (!tmpl || m_hWnd) {
        ce::log_line("ClassLib", "ERROR: dialog %u %s", m_nIDTemplate,
                     tmpl ? "is running already" : "has no template");
        return -1;
    }
    HWND owner = ModalOwner();
    RunningScope scope(this);
    m_bModal = true;
    if (!CreateIndirect(*tmpl, owner, true)) {
        m_bModal = false;
        return -1;
    }
    bool shown = false, disabled_owner = false;
    if (!m_bEnded) {
        if (owner && ::IsWindowEnabled(owner)) {
            ::EnableWindow(owner, FALSE);
            disabled_owner = true;
        }
        ShowWindow(SW_SHOW);
        ::SetForegroundWindow(m_hWnd);
        UpdateWindow();
        shown = true;
        bool quit =
            !ce::ui::run_modal([&] { return m_bEnded || !m_hWnd; },
                               [](MSG& m) {
                                   CWinApp* app = AfxGetApp();
                                   return app ? app->PreTranslateMessage(&m) != FALSE
                                              : CWnd::WalkPreTranslateTree(nullptr, &m) != FALSE;
                               });
        if (quit && !m_bEnded) m_nModalResult = IDCANCEL;
    }
    // The owner takes over before the dialog goes, so activation returns to it.
    if (disabled_owner && IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (m_hWnd) DestroyWindow();
    if (shown && owner && IsWindow(owner)) ::SetForegroundWindow(owner);
    m_bModal = false;
    return m_nModalResult == -1 ? IDCANCEL : m_nModalResult;
}

BOOL CDialog::Create(UINT id_template, CWnd* parent) {
    m_nIDTemplate = id_template;
    m_nIDHelp = id_template;
    m_lpDialogTemplate = nullptr;
    const AFX_DLGTEMPLATE* tmpl = Template();
    if (!tmpl) {
        ce::log_line("ClassLib", "ERROR: dialog %u has no template", id_template);
        return FALSE;
    }
    return Create(*tmpl, parent);
}

BOOL CDialog::Create(const AFX_DLGTEMPLATE& tmpl, CWnd* parent) {
    if (m_hWnd) return FALSE;
    m_lpDialogTemplate = &tmpl;
    m_nIDTemplate = tmpl.id;
    if (parent) m_pParentWnd = parent;
    m_bModal = false;
    HWND p = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : current_owner(this);
    if (!CreateIndirect(tmpl, p, false)) return FALSE;
    if (m_bEnded) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bEnded = true;
    // A modal loop looks at m_bEnded after each message; a modeless dialog just goes.
    if (!m_bModal && m_hWnd) DestroyWindow();
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE))
        return FALSE;
    // A dialog inside another leaves the keys to the outer one.
    if (!m_hWnd || (GetStyle() & WS_CHILD) || !within(msg->hwnd, m_hWnd)) return FALSE;
    SendMessage(WM_COMMAND, MAKEWPARAM(msg->wParam == VK_RETURN ? IDOK : IDCANCEL, 0), 0);
    return TRUE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT r = CWnd::WindowProc(message, wp, lp);
    // The caption bar follows the dialog's title and width.
    if (message == WM_SETTEXT || message == WM_SIZE) {
        if (HWND bar = ::GetDlgItem(m_hWnd, ce::afx::kCaptionBarId)) {
            if (message == WM_SIZE) ::MoveWindow(bar, 0, 0, LOWORD(lp), kAfxCaptionHeight, TRUE);
            ::InvalidateRect(bar, nullptr, FALSE);
        }
    }
    return r;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    // Closing a dialog (its close box, WM_CLOSE) is its cancel command.
    if (message == WM_CLOSE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wp, lp);
}

HICON CDialog::SetIcon(HICON icon, BOOL big) {
    HICON& slot = big ? m_hIconBig : m_hIconSmall;
    HICON old = slot;
    slot = icon;
    return old;
}

void CDialog::CenterWindow(CWnd* alternate) {
    CRect me;
    GetWindowRect(&me);
    CRect area;
    if (HWND parent = ::GetParent(m_hWnd)) {
        ::GetClientRect(parent, &area);
        ::MoveWindow(m_hWnd, (area.Width() - me.Width()) / 2, (area.Height() - me.Height()) / 2,
                     me.Width(), me.Height(), TRUE);
        return;
    }
    HWND over = alternate ? alternate->GetSafeHwnd() : ModalOwner();
    if (over && over != m_hWnd && ::IsWindowVisible(over))
        ::GetWindowRect(over, &area);
    else
        area = CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    CPoint c = area.CenterPoint();
    SetWindowPos(nullptr, c.x - me.Width() / 2, c.y - me.Height() / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
    CWinApp* app = AfxGetApp();
    LPCTSTR caption = app && app->m_pszAppName ? app->m_pszAppName : u"";
    return MessageBoxW(current_owner(nullptr), text, caption, type);
}
