#pragma once
// CWinApp: the program. Its one global object registers itself when it is constructed;
// AfxWinMain (called by the library's main, or by a program's own) runs InitInstance, the
// message loop and ExitInstance, whose result is the program's exit code.
#include <string>

#include "ce/afxwnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR app_name = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE ends the program at once (after ExitInstance).
    virtual BOOL InitInstance() { return TRUE; }
    // The message loop: waits for messages without polling and returns ExitInstance's
    // result once WM_QUIT arrives.
    virtual int Run();
    // The WM_QUIT code (0 when the loop never ran).
    virtual int ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
    // Hands the message to the windows from its target up to the main window (and to the
    // main window for windows outside it); TRUE keeps it from being dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // One turn of the loop: FALSE once WM_QUIT has been taken.
    virtual BOOL PumpMessage();

    // Names the registry key of the program's profile (kept, not used by the library).
    void SetRegistryKey(LPCTSTR key);

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;  // the arguments after the program's name
    int m_nCmdShow = SW_SHOW;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    MSG m_msgCur{};

private:
    friend int AfxWinMain(int argc, char** argv);
    std::u16string m_cmdLine;
    std::u16string m_appName;
    std::u16string m_exeName;
    std::u16string m_registryKey;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Runs the application object; -1 when the program has none.
int AfxWinMain(int argc, char** argv);
