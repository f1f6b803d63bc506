// wheelkeys: the application makes its three dialogs once and runs the main one modally;
// the port values and the tables outlive the dialogs' windows.
#include "WheelkeysDlg.h"
#include "ce/afxapp.h"

class CWheelkeysApp : public CWinApp {
public:
    CWheelkeysApp() : CWinApp(u"wheelkeys") {}
    BOOL InitInstance() override {
        CSwcPortInfoDlg port;
        CSwcLookupTableDlg lookup;
        CWheelkeysDlg main(port, lookup);
        m_pMainWnd = &main;
        main.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CWheelkeysApp theApp;
