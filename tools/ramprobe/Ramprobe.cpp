// ramprobe: one instance runs the monitor dialog; a second start brings the first to the
// front and ends.
#include "RamprobeDlg.h"
#include "ce/afxapp.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "system/FactoryTools.h"

class CRamprobeApp : public CWinApp {
public:
    CRamprobeApp() : CWinApp(u"ramprobe") {}
    BOOL InitInstance() override {
        SetRegistryKey(u"ZAL");
        m_hMutex = CreateMutex(nullptr, FALSE, MA_RAMPROBE);
        if (m_hMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
            OutputDebugString(u"Duplicated execution blocked!!\r\n");
            CloseHandle(m_hMutex);
            m_hMutex = nullptr;
            auto first = static_cast<uintptr_t>(GetProfileInt(u"data", u"hwnd", 0));
            if (first) PostMessage(reinterpret_cast<HWND>(first), UM_ACTIVATE_INSTANCE, 1, 1);
            return FALSE;
        }
        CRamprobeDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
    int ExitInstance() override {
        if (m_hMutex) CloseHandle(m_hMutex);
        return 0;
    }

private:
    HANDLE m_hMutex = nullptr;
};

CRamprobeApp theApp;
