// The application object and its message loop.
#include "ce/afxapp.h"
#include "ce/afxdocview.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "maps.h"

namespace {

CWinApp* g_app = nullptr;

// The program's module handle: a program has one module, named by any non-null handle.
HINSTANCE program_instance() {
    return reinterpret_cast<HINSTANCE>(uintptr_t{0x10000});
}

}  // namespace

CWinApp::CWinApp(LPCTSTR app_name) {
    if (app_name) m_appName = app_name;
    m_pszAppName = app_name ? m_appName.c_str() : nullptr;
    m_hInstance = program_instance();
    if (g_app)
        ce::log_line("ClassLib", "Warning: a second application object; the first one runs");
    else
        g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_app ? g_app->m_hInstance : program_instance();
}

HICON CWinApp::LoadIcon(UINT id_resource) const {
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x7F000000u | (id_resource & 0xFFFF)));
}

int CWinApp::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

BOOL CWinApp::PumpMessage() {
    MSG peek;
    // Idle: nothing is waiting, so the temporary wrappers of this thread can go.
    if (!PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) ce::afx::TempMaps::mine().clear();
    BOOL got = GetMessageW(&m_msgCur, nullptr, 0, 0);
    if (got == 0) return FALSE;
    if (got < 0) {
        ce::log_line("ClassLib", "ERROR: GetMessage failed (%u)", GetLastError());
        return FALSE;
    }
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    if (!msg->hwnd) return FALSE;
    CWnd* main = m_pMainWnd;
    HWND stop = main ? main->m_hWnd : nullptr;
    if (CWnd::WalkPreTranslateTree(stop, msg)) return TRUE;
    if (!main || !stop) return FALSE;
    // A window outside the main window (a top-level popup) still passes by it.
    for (HWND h = msg->hwnd; h; h = GetParent(h))
        if (h == stop) return FALSE;
    return main->PreTranslateMessage(msg);
}
