// The phone's application object: one instance, guarded by the mutex "ZAL_BLUE"; a second
// start brings the running one to the front and ends.
#include "MainFrm.h"
#include "ce/debug.h"
#include "ce/sync.h"
#include "ce/message.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

#include "BluetoothApp.h"

HANDLE g_hBlueMutex = nullptr;

BOOL CBluetoothApp::InitInstance() {
    HANDLE hMutex = CreateMutexW(nullptr, FALSE, u"ZAL_BLUE");
    if (!hMutex) return FALSE;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] Duplicated execution blocked!!\r\n");
        CloseHandle(hMutex);
        if (HWND hRunning = ::FindWindowW(nullptr, ZAL_BLUETOOTH))
            ::PostMessageW(hRunning, UM_SHOWWINDOW, 1, 0);
        return FALSE;
    }
    g_hBlueMutex = hMutex;
    auto* pFrame = new CMainFrame;  // deletes itself when its window is destroyed
    m_pMainWnd = pFrame;
    if (!pFrame->LoadFrame(BT_FRAME_RESOURCE, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
        m_pMainWnd = nullptr;
        return FALSE;
    }
    pFrame->ShowWindow(SW_HIDE);
    return TRUE;
}
