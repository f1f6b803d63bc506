#include "SysrefreshApp.h"

#include "MainFrm.h"
#include "SysrefreshDoc.h"

IMPLEMENT_DYNCREATE(CSysrefreshDoc, CDocument)
IMPLEMENT_DYNCREATE(CSysrefreshView, CView)

BOOL CSysrefreshApp::InitInstance() {
    AddDocTemplate(new CSingleDocTemplate(SYSREFRESH_RESOURCE, RUNTIME_CLASS(CSysrefreshDoc),
                                          RUNTIME_CLASS(CMainFrame),
                                          RUNTIME_CLASS(CSysrefreshView)));
    CCommandLineInfo info;
    ParseCommandLine(info);
    if (!ProcessShellCommand(info)) return FALSE;
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
    return TRUE;
}
