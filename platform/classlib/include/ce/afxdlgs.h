#pragma once
// CFileDialog: the platform's file chooser with the class library's filter form,
// "GPS Log File (*.gps;*.txt)|*.gps;*.txt|" (pairs of description and patterns, each
// ending in '|').
#include <vector>

#include "ce/afxstr.h"
#include "ce/afxwnd.h"
#include "ce/commdlg.h"

class CFileDialog : public CObject {
public:
    // Only choosers for opening are built: saving is not asked of the unit's programs.
    explicit CFileDialog(BOOL open_file_dialog, LPCTSTR default_ext = nullptr,
                         LPCTSTR file_name = nullptr, DWORD flags = OFN_HIDEREADONLY,
                         LPCTSTR filter = nullptr, CWnd* parent = nullptr);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK with the chosen file, IDCANCEL otherwise.
    virtual INT_PTR DoModal();
    CString GetPathName() const { return CString(m_file.data()); }
    CString GetFileName() const;
    // The extension without its dot, empty when the name has none.
    CString GetFileExt() const;

    OPENFILENAMEW m_ofn{};

private:
    std::vector<WCHAR> m_file = std::vector<WCHAR>(MAX_PATH, 0);
    std::vector<WCHAR> m_filter;
    CString m_defExt;
    CWnd* m_pParentWnd;
};
