// tapcheck: runs its grid dialog and ends when it closes.
#include "TapcheckDlg.h"
#include "ce/afxapp.h"

class CTapcheckApp : public CWinApp {
public:
    CTapcheckApp() : CWinApp(u"tapcheck") {}
    BOOL InitInstance() override {
        CTapcheckDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CTapcheckApp theApp;
