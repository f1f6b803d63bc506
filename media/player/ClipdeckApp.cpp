#include "ClipdeckApp.h"

#include "MainFrm.h"
#include "MultimediaConfig.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/sync.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

BOOL CClipdeckApp::InitInstance() {
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, u"ZAL_MULTI");
    if (!hMutex) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        NKDbgPrintfW(u">> MULTIMEDIA <<  Duplicated execution blocked!! 222\n");
        CloseHandle(hMutex);
        if (HWND hRunning = ::FindWindowW(nullptr, ZAL_MULTIMEDIA))
            ::PostMessageW(hRunning, UM_SHOWWINDOW, 1, 100);
        return FALSE;
    }
    // The mutex stays open for the whole run: it marks the running instance.
    m_hInstanceMutex = hMutex;
    const START_MODE mode = ParseStartMode(m_lpCmdLine);
    if (mode != START_MODE_NONE) {
        ApplyStartMode(mode);
        NKDbgPrintfW(mode == START_MODE_MUSIC ? u"[%s] - Audio Start!!!!!!!!!!!!!!!!\n"
                                              : u"[%s] - Video Start!!!!!!!!!!!!!!!!\n",
                     u"CClipdeckApp::InitInstance");
    }
    auto* pFrame = new CMainFrame;  // deletes itself when its window is destroyed
    m_pMainWnd = pFrame;
    if (!pFrame->LoadFrame(CLIPDECK_FRAME_RESOURCE, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    pFrame->ShowWindow(SW_SHOW);
    pFrame->UpdateWindow();
    return TRUE;
}

int CClipdeckApp::ExitInstance() {
    if (m_hInstanceMutex) CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    return CWinApp::ExitInstance();
}
