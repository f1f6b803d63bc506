#pragma once
// What the dialog-based tools share: the program's icon on a dialog as it opens, and an
// application that runs one dialog modally and ends when it closes.
#include "ce/afxapp.h"
#include "ce/afxdlg.h"

// The program's icon (resource 128) as the dialog's big and small icon.
inline void SetToolIcons(CDialog& dlg) {
    HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : nullptr;
    dlg.SetIcon(icon, TRUE);
    dlg.SetIcon(icon, FALSE);
}

template <class Dialog>
class CDialogToolApp : public CWinApp {
public:
    explicit CDialogToolApp(LPCTSTR name) : CWinApp(name) {}
    BOOL InitInstance() override {
        Dialog dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;  // the program ends with its dialog
    }
};
