#include "RamprobeDlg.h"

#include "CpuLoad.h"
#include "ToolApp.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "ce/memory.h"
#include "system/FactoryTools.h"

namespace {

constexpr UINT kPeriod = 1000;
constexpr UINT kFastPeriod = 250;

const AFX_DLGTEMPLATE kTemplate{
    IDD_RAMPROBE_DIALOG,
    MA_RAMPROBE,
    360,
    200,
    {
        {0xFFFF, WC_STATIC, u"Avail Mem/Total Mem (MemLoad)", 8, 8, 344, 22, SS_LEFT | WS_VISIBLE},
        {IDC_RAMPROBE_MEM, WC_STATIC, u"", 8, 30, 344, 22, SS_LEFT | WS_VISIBLE},
        {IDC_RAMPROBE_MEMBAR, PROGRESS_CLASS, nullptr, 8, 56, 344, 16, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Total CPU Usage", 8, 80, 150, 22, SS_LEFT | WS_VISIBLE},
        {IDC_RAMPROBE_CPU, WC_STATIC, u"", 190, 80, 162, 22, SS_LEFT | WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Testing Time :", 8, 106, 150, 22, SS_LEFT | WS_VISIBLE},
        {IDC_RAMPROBE_TIME, WC_STATIC, u"", 8, 128, 344, 22, SS_LEFT | WS_VISIBLE},
        {IDC_RAMPROBE_FAST, WC_BUTTON, u"", 8, 160, 32, 32,
         BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
        {IDC_RAMPROBE_CLOSE, WC_BUTTON, u"X", 308, 156, 44, 38,
         BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    },
    WS_POPUP | WS_VISIBLE};
const AfxDialogResource kTemplateRes(kTemplate);

void debug(LPCTSTR format, int a = 0, int b = 0, int c = 0) {
    CString line;
    line.Format(format, a, b, c);
    OutputDebugString(line);
}

}  // namespace

std::atomic<int> CRamprobeDlg::s_cpuLoad{0};

CString RamprobeTestingTime(const SYSTEMTIME& now) {
    CString text;
    text.Format(u"Day(%02d) / %02d:%02d:%02d", now.wDay - 1, now.wHour, now.wMinute, now.wSecond);
    return text;
}

CRamprobeDlg::CRamprobeDlg() : CDialog(IDD_RAMPROBE_DIALOG) {}

BEGIN_MESSAGE_MAP(CRamprobeDlg, CDialog)
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_BN_CLICKED(IDC_RAMPROBE_FAST, &CRamprobeDlg::OnFast)
ON_BN_CLICKED(IDC_RAMPROBE_CLOSE, &CRamprobeDlg::OnCloseButton)
ON_MESSAGE(UM_ACTIVATE_INSTANCE, &CRamprobeDlg::OnActivateInstance)
END_MESSAGE_MAP()

void CRamprobeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_RAMPROBE_MEMBAR, m_memBar);
    DDX_Control(dx, IDC_RAMPROBE_FAST, m_fast);
}

BOOL CRamprobeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_memBar.SetRange(0, 100);
    if (CWinApp* app = AfxGetApp()) {  // where a second start finds this window
        app->WriteProfileInt(u"data", u"hwnd",
                             static_cast<int>(reinterpret_cast<uintptr_t>(GetSafeHwnd())));
    }
    SetWindowText(MA_RAMPROBE);
    SetToolIcons(*this);
    CenterWindow();
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Refresh();

    s_cpuLoad = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CRamprobeDlg::CpuLoadThread, nullptr, 0, nullptr);
    if (!thread) return TRUE;  // the first values stay; nothing refreshes
    CloseHandle(thread);       // it runs until the process ends
    m_bStart = true;
    SetTimer(kRamprobeRefreshTimer, m_nPeriod, nullptr);
    SetTimer(kRamprobeTopTimer, 5000, nullptr);
    SetTimer(kRamprobeClockTimer, 1000, nullptr);
    OutputDebugString(u"Performance Check Start >>>>\r\n");
    return TRUE;
}

DWORD CRamprobeDlg::CpuLoadThread(LPVOID) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    Sleep(3000);
    CCpuLoadMeter meter;
    for (;;) {
        DWORD t1 = GetTickCount();
        DWORD i1 = GetIdleTime();
        Sleep(2000);
        DWORD t2 = GetTickCount();
        DWORD i2 = GetIdleTime();
        s_cpuLoad = meter.Measure(t1, i1, t2, i2);
        debug(u"[CPU] %d %%\r\n", s_cpuLoad.load());
    }
    return 0;
}

void CRamprobeDlg::Refresh() {
    MEMORYSTATUS ms{};
    ms.dwLength = sizeof ms;
    GlobalMemoryStatus(&ms);
    int total_kb = static_cast<int>(ms.dwTotalPhys / 1024);
    int avail_kb = static_cast<int>(ms.dwAvailPhys / 1024);
    CString mem, cpu;
    mem.Format(u"%d / %d KB (%d %%)\r\n", total_kb - avail_kb, total_kb,
               static_cast<int>(ms.dwMemoryLoad));
    m_memBar.SetPos(100 - static_cast<int>(ms.dwMemoryLoad));
    cpu.Format(u"%d %%", s_cpuLoad.load());
    SetDlgItemText(IDC_RAMPROBE_MEM, mem);
    SetDlgItemText(IDC_RAMPROBE_CPU, cpu);
    UpdateWindow();
    ++m_nRefreshes;
}

void CRamprobeDlg::ToFront() {
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow();
}

void CRamprobeDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case kRamprobeRefreshTimer:
            KillTimer(kRamprobeRefreshTimer);
            Refresh();
            SetTimer(kRamprobeRefreshTimer, m_nPeriod, nullptr);
            break;
        case kRamprobeTopTimer:
            ToFront();
            break;
        case kRamprobeClockTimer: {
            SYSTEMTIME now{};
            if (m_bStart) {
                SYSTEMTIME start{};
                start.wYear = 2011;
                start.wMonth = 1;
                start.wDay = 1;
                debug(u"bRet : %d\r\n", SetLocalTime(&start));
                m_bStart = false;
                GetLocalTime(&now);
                debug(u"Check Start Time : %02d:%02d:%02d\r\n", now.wHour, now.wMinute,
                      now.wSecond);
                break;
            }
            GetLocalTime(&now);
            SetDlgItemText(IDC_RAMPROBE_TIME, RamprobeTestingTime(now));
            break;
        }
        default:
            CDialog::OnTimer(id);
    }
}

void CRamprobeDlg::OnFast() {
    m_nPeriod = m_fast.GetCheck() == BST_CHECKED ? kFastPeriod : kPeriod;
}

void CRamprobeDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

void CRamprobeDlg::OnLButtonDown(UINT, CPoint point) {
    OutputDebugString(u"[MM] OnLButtonDown()\r\n");
    // As if the caption were pressed: the window follows the stylus.
    CRect at;
    GetWindowRect(&at);
    DefWindowProc(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.left + point.x, at.top + point.y));
}

void CRamprobeDlg::OnLButtonUp(UINT, CPoint) {
    OutputDebugString(u"[MM] OnLButtonUp()\r\n");
}

void CRamprobeDlg::OnMouseMove(UINT, CPoint) {
    OutputDebugString(u"[MM] OnMouseMove()\r\n");
}

LRESULT CRamprobeDlg::OnActivateInstance(WPARAM, LPARAM) {
    ToFront();
    return 0;
}
