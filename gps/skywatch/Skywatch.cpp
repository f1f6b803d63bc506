// The GPS monitor's dialogs and shared views.
#include "Skywatch.h"

#include <cstring>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/format.h"
#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/sync.h"
#include "ce/ui_controls.h"

namespace {

constexpr char16_t kTag[] = u"[skywatch  ]";
constexpr UINT_PTR kPanelTimer = 100;
constexpr UINT kPanelPeriodMs = 1000;
constexpr SIZE kSmall{420, 80};
constexpr int kPanelX = 7, kPanelY = 43;
constexpr UINT IDC_LOG_START = 1008, IDC_LOG_STOP = 1009, IDC_SMALL = 1001, IDC_BIG = 1002,
               IDC_CANCEL_BUTTON = 1000;

const AFX_DLGTEMPLATE kMain{
    102,
    u"skywatch",
    680,
    360,
    {
        {IDC_LOG_START, WC_BUTTON, u"GPS 로그 기록 시작", 7, 4, 160, 34, 0},
        {IDC_LOG_STOP, WC_BUTTON, u"GPS 로그 기록 종료", 7, 4, 160, 34, 0},
        {IDC_SMALL, WC_BUTTON, u"작게 만들기", 172, 4, 110, 34, 0},
        {IDC_BIG, WC_BUTTON, u"크게 만들기", 172, 4, 110, 34, 0},
        {IDC_CANCEL_BUTTON, WC_BUTTON, u"Cancel", 288, 4, 90, 34, WS_VISIBLE},
    },
    WS_POPUP | WS_VISIBLE};

const AFX_DLGTEMPLATE kPanel{
    130,
    u"",
    666,
    310,
    {
        {0xFFFF, WC_STATIC, u"Data Valid : ", 0, 0, 300, 24, WS_VISIBLE},
        {1007, WC_STATIC, u"", 300, 0, 360, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Date : ", 0, 26, 300, 24, WS_VISIBLE},
        {1001, WC_STATIC, u"", 300, 26, 360, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Time :", 0, 52, 300, 24, WS_VISIBLE},
        {1002, WC_STATIC, u"", 300, 52, 360, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Latitude, Longitude, Altitude : ", 0, 78, 300, 24, WS_VISIBLE},
        {1003, WC_STATIC, u"", 300, 78, 360, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"SNR, Satellites In Used, HDOP : ", 0, 104, 300, 24, WS_VISIBLE},
        {1004, WC_STATIC, u"", 300, 104, 360, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Heading, Knots speed, Km Speed : ", 0, 130, 300, 24, WS_VISIBLE},
        {1005, WC_STATIC, u"", 300, 130, 360, 24, WS_VISIBLE},
        {kSkywatchBigSpeedId, WC_STATIC, u"", 0, 160, 660, 120, WS_VISIBLE},
    },
    WS_CHILD | WS_VISIBLE};

void Debug(const char16_t* what, LPCWSTR where, int line) {
    OutputDebugStringW(ce::format(u"\r\n%s (%s : %d) : %s", kTag, where, line, what).c_str());
}

}  // namespace

const AFX_DLGTEMPLATE& SkywatchTemplate() {
    return kMain;
}

CGpsSharedView::CGpsSharedView(LPCWSTR name, DWORD size, LPCWSTR where) {
    m_hMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!m_hMap) {
        Debug(u"CreateFileMapping error!", where, __LINE__);
        return;
    }
    m_pView = MapViewOfFile(m_hMap, FILE_MAP_READ, 0, 0, 0);
    if (!m_pView) Debug(u"MapViewOfFile error!", where, __LINE__);
}

CGpsSharedView::~CGpsSharedView() {
    if (m_pView) UnmapViewOfFile(m_pView);
    if (m_hMap) CloseHandle(m_hMap);
}

CGPSBasicInfo::CGPSBasicInfo()
    : CGpsSharedView(kGpsBasicInfoMapping, sizeof(T_GPS_BASIC_INFO),
                     u"CGPSBasicInfo::CGPSBasicInfo") {}
CGPSREG::CGPSREG() : CGpsSharedView(kGpsRegisterMapping, kGpsRegisterSize, u"CGPSREG::CGPSREG") {}

// ---- Panel -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFullPanelDlg, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFullPanelDlg::CFullPanelDlg(const CGPSBasicInfo* info) : CDialog(kPanel), m_pInfo(info) {}

BOOL CFullPanelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    LOGFONTW lf{};
    lf.lfHeight = 72;
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"굴림", sizeof(u"굴림"));
    m_font.CreateFontIndirect(&lf);
    if (CWnd* big = GetDlgItem(kSkywatchBigSpeedId)) big->SetFont(&m_font);
    SetTimer(kPanelTimer, kPanelPeriodMs);
    return TRUE;
}

void CFullPanelDlg::OnTimer(UINT_PTR id) {
    if (id != kPanelTimer || !m_pInfo || !m_pInfo->Info()) return;
    bool changed = m_state.Update(*m_pInfo->Info());
    SetDlgItemText(kSkywatchBigSpeedId, m_state.BigSpeed().c_str());
    if (!changed) return;
    ++m_nTransfers;
    for (int row = 0; row < kRowCount; ++row)
        SetDlgItemText(kSkywatchRowIds[row], m_state.Text(row).c_str());
}

void CFullPanelDlg::OnDestroy() {
    KillTimer(kPanelTimer);
    m_font.DeleteObject();
    CDialog::OnDestroy();
}

// ---- Main dialog ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSkywatchDlg, CDialog)
ON_BN_CLICKED(IDC_LOG_START, &CSkywatchDlg::OnLogStart)
ON_BN_CLICKED(IDC_LOG_STOP, &CSkywatchDlg::OnLogStop)
ON_BN_CLICKED(IDC_SMALL, &CSkywatchDlg::OnSmall)
ON_BN_CLICKED(IDC_BIG, &CSkywatchDlg::OnBig)
ON_BN_CLICKED(IDC_CANCEL_BUTTON, &CSkywatchDlg::OnClose)
END_MESSAGE_MAP()

CSkywatchDlg::CSkywatchDlg(const CGPSBasicInfo* info, UINT control_msg)
    : CDialog(kMain), m_pInfo(info), m_uControlMsg(control_msg), m_panel(info) {}

BOOL CSkywatchDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetLogButtons();
    SetWindowText(ZAL_SKYWATCH);
    RECT r{};
    GetClientRect(&r);
    m_big = {r.right - r.left, r.bottom - r.top};
    m_panel.Create(kPanel, this);
    m_panel.SetWindowPos(nullptr, kPanelX, kPanelY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetBig(true);
    return TRUE;
}

void CSkywatchDlg::SetLogButtons() {
    const T_GPS_BASIC_INFO* info = m_pInfo ? m_pInfo->Info() : nullptr;
    bool logging = info && info->bLogging == 1;
    GetDlgItem(IDC_LOG_START)->ShowWindow(info && !logging ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_LOG_STOP)->ShowWindow(info && logging ? SW_SHOW : SW_HIDE);
}

void CSkywatchDlg::SendToShell(WPARAM start) {
    HWND shell = ::FindWindowW(nullptr, ZAL_GPS_SHELL);
    // A shell that stopped answering must not freeze the monitor.
    if (shell && ::IsWindow(shell)) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(shell, m_uControlMsg, start, 0, SMTO_NORMAL, 3000, &result))
            ce::log_line("skywatch", "Warning: the GPS shell did not answer in 3000 ms");
    }
    SetLogButtons();
}

void CSkywatchDlg::OnLogStart() {
    SendToShell(1);
}

void CSkywatchDlg::OnLogStop() {
    SendToShell(0);
}

void CSkywatchDlg::SetBig(bool big) {
    m_bBig = big;
    m_panel.ShowWindow(big ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_SMALL)->ShowWindow(big ? SW_SHOW : SW_HIDE);
    GetDlgItem(IDC_BIG)->ShowWindow(big ? SW_HIDE : SW_SHOW);
    const SIZE& s = big ? m_big : kSmall;
    SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CSkywatchDlg::OnSmall() {
    SetBig(false);
}

void CSkywatchDlg::OnBig() {
    SetBig(true);
}

void CSkywatchDlg::OnClose() {
    PostMessage(WM_CLOSE);
}

BOOL CSkywatchApp::InitInstance() {
    m_info = std::make_unique<CGPSBasicInfo>();
    m_reg = std::make_unique<CGPSREG>();
    UINT control = RegisterWindowMessageW(kGpsShellControlMsgName);
    m_hMutex = CreateMutexW(nullptr, TRUE, ZAL_SKYWATCH);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        OutputDebugStringW(
            ce::format(u"\r\n%s Error : instance is  already created !!\r\n", kTag).c_str());
        return FALSE;
    }
    ReleaseMutex(m_hMutex);
    OutputDebugStringW(ce::format(u"\r\n%s Begin...\r\n", kTag).c_str());
    CSkywatchDlg dlg(m_info.get(), control);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

int CSkywatchApp::ExitInstance() {
    OutputDebugStringW(ce::format(u"\r\n%s End...\r\n", kTag).c_str());
    m_reg.reset();
    m_info.reset();
    if (m_hMutex) CloseHandle(m_hMutex);
    return 0;
}
