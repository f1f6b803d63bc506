// CFileDialog over GetOpenFileName.
#include <algorithm>

#include "ce/afxapp.h"
#include "ce/afxdlgs.h"
#include "ce/debug.h"
#include "ce/storage_path.h"
#include "ce/text.h"

CFileDialog::CFileDialog(BOOL open_file_dialog, LPCTSTR default_ext, LPCTSTR file_name, DWORD flags,
                         LPCTSTR filter, CWnd* parent)
    : m_defExt(default_ext), m_pParentWnd(parent) {
    if (!open_file_dialog)
        ce::log_line("ClassLib", "Warning: a file dialog for saving is shown as one for opening");
    // "a|b|c|d|" becomes "a\0b\0c\0d\0\0".
    if (filter) {
        for (const WCHAR* p = filter; *p; ++p) m_filter.push_back(*p == u'|' ? u'\0' : *p);
    }
    m_filter.push_back(0);
    m_filter.push_back(0);
    if (file_name) {
        size_t n = std::min<size_t>(ce::wide_length(file_name, MAX_PATH - 1), MAX_PATH - 1);
        std::copy_n(file_name, n, m_file.begin());
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFilter = m_filter.data();
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    m_ofn.lpstrDefExt = m_defExt.IsEmpty() ? nullptr : m_defExt.GetString();
    m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    m_ofn.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    return GetOpenFileNameW(&m_ofn) ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const {
    const CString path = GetPathName();
    return CString(std::u16string(ce::storage::file_name(path.str())));
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = name.ReverseFind(u'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}
