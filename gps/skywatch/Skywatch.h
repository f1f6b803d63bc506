#pragma once
// The GPS monitor: read-only views of the GPS shell's two shared records, the main dialog
// with its log buttons and big/small layouts, and the panel that shows the fix each second.
#include <memory>

#include "SkywatchPanel.h"
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"
#include "ce/afxwin.h"

// A read-only view of a named shared record, created when the shell has not made it yet.
class CGpsSharedView {
public:
    CGpsSharedView(LPCWSTR name, DWORD size, LPCWSTR where);
    ~CGpsSharedView();
    CGpsSharedView(const CGpsSharedView&) = delete;
    CGpsSharedView& operator=(const CGpsSharedView&) = delete;
    const void* View() const { return m_pView; }

private:
    HANDLE m_hMap = nullptr;
    const void* m_pView = nullptr;
};

class CGPSBasicInfo : public CGpsSharedView {
public:
    CGPSBasicInfo();
    const T_GPS_BASIC_INFO* Info() const { return static_cast<const T_GPS_BASIC_INFO*>(View()); }
};

class CGPSREG : public CGpsSharedView {
public:
    CGPSREG();
};

class CFullPanelDlg : public CDialog {
public:
    explicit CFullPanelDlg(const CGPSBasicInfo* info);
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    int Transfers() const { return m_nTransfers; }

private:
    const CGPSBasicInfo* m_pInfo;
    CSkywatchPanelState m_state;
    CFont m_font;
    int m_nTransfers = 0;
    DECLARE_MESSAGE_MAP()
};

class CSkywatchDlg : public CDialog {
public:
    CSkywatchDlg(const CGPSBasicInfo* info, UINT control_msg);
    BOOL OnInitDialog() override;
    void OnLogStart();
    void OnLogStop();
    void OnSmall();
    void OnBig();
    void OnClose();
    void SetLogButtons();
    CFullPanelDlg& Panel() { return m_panel; }
    bool IsBig() const { return m_bBig; }

private:
    void SendToShell(WPARAM start);
    void SetBig(bool big);
    const CGPSBasicInfo* m_pInfo;
    UINT m_uControlMsg;
    CFullPanelDlg m_panel;
    SIZE m_big{};
    bool m_bBig = true;
    DECLARE_MESSAGE_MAP()
};

class CSkywatchApp : public CWinApp {
public:
    CSkywatchApp() : CWinApp(u"skywatch") {}
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    // Made when the application starts, not before main.
    std::unique_ptr<CGPSBasicInfo> m_info;
    std::unique_ptr<CGPSREG> m_reg;
    HANDLE m_hMutex = nullptr;
};

inline constexpr char16_t ZAL_SKYWATCH[] = u"ZAL_SKYWATCH";
const AFX_DLGTEMPLATE& SkywatchTemplate();
