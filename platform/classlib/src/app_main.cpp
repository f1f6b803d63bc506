// AfxWinMain: runs the program's application object.
#include <algorithm>
#include <string>
#include <string_view>

#include "ce/afxapp.h"
#include "ce/controls.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/usage.h"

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
    path = ce::storage::file_name(path, ce::storage::Separators::kEither);
    if (auto dot = path.rfind(u'.'); dot != std::u16string_view::npos) path = path.substr(0, dot);
    return std::u16string(path);
}

// How a program of the unit is started, for --help: it never starts on its own, since it
// would join whatever unit the environment names.
std::string usage_text(std::string_view name, AfxStartedBy by) {
    const std::string n(name);
    const std::string started =
        by == AfxStartedBy::Tool
            ? "A tool of the head unit. ./headunit run --tool " + n +
                  " starts it inside a running\nunit, with the stand-ins it talks to.\n"
            : "A program of the head unit. The unit's main menu starts it inside a running unit\n"
              "(./headunit run, then its button on the home screen, or ./headunit run --app "
              "NAME).\n";
    return "usage: " + n + " [ARGUMENTS]\n" + started +
           "Started by hand, it joins the unit that HEADUNIT_RUNTIME (its window server and\n"
           "kernel objects) and HEADUNIT_ROOT (its file system and registry) name, e.g.\n"
           "  HEADUNIT_RUNTIME=$XDG_RUNTIME_DIR/headunit "
           "HEADUNIT_ROOT=~/.local/share/headunit/root " +
           n +
           "\n"
           "ARGUMENTS are the unit's own command line (such as /A); the program takes no "
           "options.\n";
}

}  // namespace

int AfxWinMain(int argc, char** argv, AfxStartedBy by) {
    // Options are for people at a desk; the unit's command lines never start with '-'.
    const std::string_view program = ce::usage::program_name(argv[0]);
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(usage_text(program, by));
    for (int i = 1; i < argc; ++i)
        if (ce::usage::is_option(argv[i]))
            return ce::usage::unknown_option(program, argv[i], usage_text(program, by));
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
