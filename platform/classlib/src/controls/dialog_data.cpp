// CWnd's dialog-item calls, dialog data exchange, subclassing and fonts.
#include <cstdlib>

#include "ce/afxctrl.h"
#include "ce/debug.h"
#include "ce/text.h"

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    if (HWND h = ::GetDlgItem(m_hWnd, id)) ::SetWindowTextW(h, text);
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int max_count) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    if (!h) {
        if (buffer && max_count > 0) buffer[0] = 0;
        return 0;
    }
    return ::GetWindowTextW(h, buffer, max_count);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    text.Empty();
    if (CWnd* w = GetDlgItem(id)) w->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemInt(int id, UINT value, BOOL is_signed) {
    CString s;
    if (is_signed)
        s.Format(u"%d", static_cast<int>(value));
    else
        s.Format(u"%u", value);
    SetDlgItemText(id, s);
}

UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL is_signed) const {
    if (translated) *translated = FALSE;
    CString s;
    if (!::GetDlgItem(m_hWnd, id)) return 0;
    GetDlgItemText(id, s);
    std::string text = ce::to_utf8(s.GetString());
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    bool negative = text[at] == '-';
    if (negative && !is_signed) return 0;
    if (negative || text[at] == '+') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return 0;
    long long v = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        v = v * 10 + (text[at] - '0');
        if (v > 0xFFFFFFFFLL) return 0;  // too large for the result: not translated
    }
    if (text.find_first_not_of(" \t", at) != std::string::npos) return 0;
    if (is_signed && (negative ? -v < INT32_MIN : v > INT32_MAX)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(negative ? -v : v);
}

void CWnd::CheckDlgButton(int id, UINT check) {
    SendDlgItemMessage(id, BM_SETCHECK, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h ? static_cast<UINT>(::SendMessageW(h, BM_GETCHECK, 0, 0)) : 0;
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wp, LPARAM lp) {
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h ? ::SendMessageW(h, message, wp, lp) : 0;
}

BOOL CWnd::UpdateData(BOOL save_and_validate) {
    CDataExchange dx(this, save_and_validate);
    DoDataExchange(&dx);
    return !dx.m_bFailed;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!Attach(hwnd)) return FALSE;
    WNDPROC old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND h = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
    Default();
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr),
                redraw);
}

CFont* CWnd::GetFont() const {
    auto f = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    return f ? CFont::FromHandle(f) : nullptr;
}

// ---- Dialog data exchange ------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (!h) {
        ce::log_line("Classlib", "Warning: the dialog has no control %d to exchange", id);
        Fail();
    }
    return h;
}

namespace {

// Reads the control into the member or writes the member into it, by the exchange's way.
template <class Read, class Write>
void exchange(CDataExchange* dx, int id, Read read, Write write) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        read(h);
    else
        write(h);
}

void text_of(HWND h, CString& value) {
    CWnd::FromHandle(h)->GetWindowText(value);
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    exchange(
        dx, id, [&](HWND h) { text_of(h, value); }, [&](HWND h) { ::SetWindowTextW(h, value); });
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    exchange(
        dx, id,
        [&](HWND) {
            BOOL ok = FALSE;
            UINT v = dx->m_pDlgWnd->GetDlgItemInt(id, &ok, TRUE);
            if (!ok) return dx->Fail();  // the member keeps its value
            value = static_cast<int>(v);
        },
        [&](HWND) { dx->m_pDlgWnd->SetDlgItemInt(id, static_cast<UINT>(value)); });
}

// A control whose value is one message to read and one to write (-1: the value in wParam).
static void exchange_int(CDataExchange* dx, int id, int& value, UINT get, UINT set, WPARAM set_wp) {
    exchange(
        dx, id, [&](HWND h) { value = static_cast<int>(::SendMessageW(h, get, 0, 0)); },
        [&](HWND h) {
            if (set_wp == static_cast<WPARAM>(-1))
                ::SendMessageW(h, set, static_cast<WPARAM>(value), 0);
            else
                ::SendMessageW(h, set, set_wp, value);
        });
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    exchange_int(dx, id, value, BM_GETCHECK, BM_SETCHECK, static_cast<WPARAM>(-1));
}

void DDX_Slider(CDataExchange* dx, int id, int& value) {
    exchange_int(dx, id, value, TBM_GETPOS, TBM_SETPOS, TRUE);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    exchange_int(dx, id, value, CB_GETCURSEL, CB_SETCURSEL, static_cast<WPARAM>(-1));
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    DDX_Text(dx, id, value);  // a drop-down list's text chooses the line of that name
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd) return;  // bound by an earlier exchange
    HWND h = dx->PrepareCtrl(id);
    if (h && !control.SubclassWindow(h)) dx->Fail();
}
