// tapcheck: runs its grid dialog and ends when it closes.
#include "TapcheckDlg.h"
#include "ToolApp.h"

class CTapcheckApp : public CDialogToolApp<CTapcheckDlg> {
public:
    CTapcheckApp() : CDialogToolApp(u"tapcheck") {}
};

CTapcheckApp theApp;
