// AfxWinMain: runs the program's application object.
#include <algorithm>
#include <string_view>

#include "ce/afxapp.h"
#include "ce/controls.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

// The arguments after the program's name, as one command line; an argument with blanks is
// quoted so that the line splits back into the same arguments.
std::u16string command_line(int argc, char** argv) {
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u' ';
        std::u16string arg = ce::from_utf8(argv[i]);
        bool quote = arg.empty() || arg.find_first_of(u" \t") != std::u16string::npos;
        line += quote ? u"\"" + arg + u"\"" : arg;
    }
    return line;
}

// The program's name from its CE path: "radio" for "\ZAL\System\radio.exe".
std::u16string exe_name() {
    WCHAR buf[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::u16string_view path(buf, std::min<DWORD>(n, MAX_PATH));
    path.remove_prefix(std::min(path.size(), path.find_last_of(u"\\/") + 1));
    if (auto dot = path.rfind(u'.'); dot != std::u16string_view::npos) path = path.substr(0, dot);
    return std::u16string(path);
}

}  // namespace

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) {
        ce::log_line("ClassLib", "ERROR: the program has no application object");
        return -1;
    }
    app->m_cmdLine = command_line(argc, argv);
    app->m_lpCmdLine = app->m_cmdLine.data();
    app->m_exeName = exe_name();
    app->m_pszExeName = app->m_exeName.c_str();
    if (!app->m_pszAppName) {
        app->m_appName = app->m_exeName;
        app->m_pszAppName = app->m_appName.c_str();
    }
    InitCommonControls();  // the controls' classes, as the unit's system has them
    if (!app->InitInstance()) {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
