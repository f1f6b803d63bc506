#include "RadioApp.h"

#include "MainFrm.h"
#include "ce/kernel.h"
#include "ce/sync.h"
#include "system/UnitProtocol.h"

BOOL CRadioApp::InitInstance() {
    SetRegistryKey(u"Local AppWizard-Generated Applications");

    HANDLE hMutex = CreateMutexW(nullptr, FALSE, ZAL_RADIO);
    if (!hMutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        if (hMutex) CloseHandle(hMutex);
        if (HWND hRunning = ::FindWindowW(nullptr, ZAL_RADIO)) {
            ::PostMessageW(hRunning, UM_SHOWWINDOW, 1, 0);
            ::PostMessageW(hRunning, UM_APP_ACTIVE_REPORT, 0, 0);
        }
        return FALSE;
    }
    // The mutex stays open for the whole run: it is what marks the running instance.

    auto* pFrame = new CMainFrame;  // deletes itself when its window is destroyed
    m_pMainWnd = pFrame;
    if (!pFrame->LoadFrame(RADIO_FRAME_RESOURCE, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    pFrame->ShowWindow(SW_HIDE);
    pFrame->UpdateWindow();
    return TRUE;
}
