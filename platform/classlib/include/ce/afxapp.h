#pragma once
// CWinApp: the program. Its one global object registers itself when it is constructed;
// AfxWinMain (called by the library's main, or by a program's own) runs InitInstance, the
// message loop and ExitInstance, whose result is the program's exit code.
#include <memory>
#include <string>
#include <vector>

#include "ce/afxstr.h"
#include "ce/afxwnd.h"

class CCommandLineInfo;

// How the simulated unit starts a program, for its --help: an application from the home
// screen or --app, a GPS or factory tool with --tool.
enum class AfxStartedBy { App, Tool };
class CDocTemplate;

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

    // The application keeps the template and deletes it when it ends.
    void AddDocTemplate(CDocTemplate* tmpl);
    // Splits the command line into its arguments for info.ParseParam.
    void ParseCommandLine(CCommandLineInfo& info);
    // Makes what the command line asked for: a new document (with its frame and view, the
    // frame becoming m_pMainWnd) or one of the file. FALSE when that fails.
    BOOL ProcessShellCommand(CCommandLineInfo& info);

    // The profile: values under HKEY_CURRENT_USER\Software\<key>\<program>\<section>
    // once SetRegistryKey named the key. A value that is missing, or of another type,
    // reads as the caller's default.
    void SetRegistryKey(LPCTSTR key);
    UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int default_value);
    BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);
    CString GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR default_value = nullptr);
    BOOL WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value);

    // The program has no icon or cursor resources: a non-null handle that names the id.
    HICON LoadIcon(UINT id_resource) const;
    HCURSOR LoadCursor(UINT id_resource) const { return LoadIcon(id_resource); }

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;  // the arguments after the program's name
    int m_nCmdShow = SW_SHOW;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    MSG m_msgCur{};

private:
    friend int AfxWinMain(int argc, char** argv, AfxStartedBy by);
    std::u16string m_cmdLine;
    std::u16string m_appName;
    std::u16string m_exeName;
    std::u16string m_registryKey;
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Runs the application object; -1 when the program has none.
int AfxWinMain(int argc, char** argv, AfxStartedBy by = AfxStartedBy::App);
