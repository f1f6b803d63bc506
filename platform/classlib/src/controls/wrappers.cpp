// The control wrappers' calls that take more than one message.
#include "ce/afxctrl.h"

#include <memory>

#include "maps.h"
#include "ce/text.h"
#include "control.h"

namespace {

BOOL create(CWnd& w, LPCTSTR cls, LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent,
            UINT id) {
    InitCommonControls();
    return w.Create(cls, text, style, rect, parent, id);
}

// A list line into a CString: the length first, then the text.
int line_text(HWND h, UINT len_msg, UINT text_msg, int index, CString& text) {
    int n = static_cast<int>(::SendMessageW(h, len_msg, static_cast<WPARAM>(index), 0));
    if (n < 0) {
        text.Empty();
        return n;
    }
    int got = static_cast<int>(::SendMessageW(h, text_msg, static_cast<WPARAM>(index),
                                              reinterpret_cast<LPARAM>(text.GetBuffer(n))));
    text.ReleaseBuffer(got < 0 ? 0 : got);
    return got;
}

}  // namespace

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_STATIC, text, style, rect, parent, id);
}

BOOL CButton::Create(LPCTSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_BUTTON, caption, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_EDIT, nullptr, style, rect, parent, id);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_LISTBOX, nullptr, style, rect, parent, id);
}

int CListBox::GetText(int index, CString& text) const {
    return line_text(m_hWnd, LB_GETTEXTLEN, LB_GETTEXT, index, text);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_COMBOBOX, nullptr, style, rect, parent, id);
}

int CComboBox::GetLBText(int index, CString& text) const {
    return line_text(m_hWnd, CB_GETLBTEXTLEN, CB_GETLBTEXT, index, text);
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, TRACKBAR_CLASS, nullptr, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, PROGRESS_CLASS, nullptr, style, rect, parent, id);
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return create(*this, WC_LISTVIEW, nullptr, style, rect, parent, id);
}

int CListCtrl::InsertColumn(int index, LPCTSTR heading, int format, int width, int sub_item) {
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<LPWSTR>(heading);
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (sub_item >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = sub_item;
    }
    return static_cast<int>(
        SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int index, LPCTSTR text) {
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = index;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::SetItemText(int item, int sub_item, LPCTSTR text) {
    LVITEMW it{};
    it.iSubItem = sub_item;
    it.pszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int item, int sub_item) const {
    WCHAR buffer[512] = {};
    LVITEMW it{};
    it.iSubItem = sub_item;
    it.pszText = buffer;
    it.cchTextMax = 512;
    ::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                   reinterpret_cast<LPARAM>(&it));
    return CString(buffer);
}

namespace ce::afx {

std::unique_ptr<CWnd> make_wrapper(HWND hwnd) {
    // Only this process's controls: their class names are local, no round trip.
    if (!controls::find_control(hwnd)) return std::make_unique<CWnd>();
    WCHAR name[64] = {};
    GetClassNameW(hwnd, name, 64);
    std::u16string cls = fold_case(std::u16string(name));
    auto is = [&](std::u16string_view n) { return cls == fold_case(std::u16string(n)); };
    if (is(WC_STATIC)) return std::make_unique<CStatic>();
    if (is(WC_BUTTON)) return std::make_unique<CButton>();
    if (is(WC_EDIT)) return std::make_unique<CEdit>();
    if (is(WC_LISTBOX)) return std::make_unique<CListBox>();
    if (is(WC_COMBOBOX)) return std::make_unique<CComboBox>();
    if (is(TRACKBAR_CLASS)) return std::make_unique<CSliderCtrl>();
    if (is(PROGRESS_CLASS)) return std::make_unique<CProgressCtrl>();
    if (is(WC_LISTVIEW)) return std::make_unique<CListCtrl>();
    return std::make_unique<CWnd>();
}

}  // namespace ce::afx
