// The automatic tester's dialogs.
#include "DrillbotDlg.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "ToolApp.h"
#include "ce/clock.h"
#include "ce/format.h"
#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/text.h"
#include "ce/ui_controls.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

constexpr char kTag[] = "[Drillbot ]";
constexpr UINT_PTR kMainTimer = 2, kAboutTimer = 3, kEjectTimer = 4, kAppSwTimer = 5,
                   kAppSwTopTimer = 6;
constexpr DWORD kVis = WS_VISIBLE;
constexpr DWORD kPush = WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kRO = WS_VISIBLE | ES_READONLY;
constexpr int kTracks = 5;
constexpr int kTrackPauseTicks = 10;  // 1 s after a track has played
constexpr int kChangesToPlay = 3;

const AFX_DLGTEMPLATE kMain{
    IDD_DRILLBOT,
    u"DRILLBOT",
    360,
    330,
    {
        {IDC_DB_EJECT_TEST, WC_BUTTON, u"로더 이젝트 테스트", 20, 44, 320, 44, kPush},
        {IDC_DB_TILT_TEST, WC_BUTTON, u"틸트 동작 테스트", 20, 96, 320, 44, kPush},
        {IDC_DB_APPSW_TEST, WC_BUTTON, u"어플 전환 테스트", 20, 148, 320, 44, kPush},
        {IDC_DB_ABOUT, WC_BUTTON, u"About", 20, 200, 320, 44, kPush},
        {IDC_DB_EXIT, WC_BUTTON, u"Exit", 20, 262, 320, 44, kPush},
    }};
const AFX_DLGTEMPLATE kAbout{IDD_DB_ABOUT,
                             u"About ZAL Drillbot",
                             360,
                             160,
                             {
                                 {IDC_DB_VERSION, WC_STATIC, u"", 20, 50, 320, 28, kVis},
                                 {IDCANCEL, WC_BUTTON, u"Close", 120, 100, 120, 40, kPush},
                             }};
// The task and cycle rows the eject and switch tests share, then the test's own controls.
AFX_DLGTEMPLATE TaskTemplate(UINT id, LPCTSTR caption, int cy, std::vector<AFX_DLGITEM> own) {
    AFX_DLGTEMPLATE t{id,
                      caption,
                      520,
                      cy,
                      {
                          {0xFFFF, WC_STATIC, u"진행중인 작업 이름 : ", 16, 50, 190, 28, kVis},
                          {IDC_DB_TASK, WC_EDIT, u"", 210, 46, 290, 32, kRO},
                          {0xFFFF, WC_STATIC, u"진행된 작업 횟수 : ", 16, 92, 190, 28, kVis},
                          {IDC_DB_COUNT, WC_EDIT, u"0", 210, 88, 290, 32, kRO},
                      }};
    t.items.insert(t.items.end(), own.begin(), own.end());
    return t;
}

const AFX_DLGTEMPLATE kEject =
    TaskTemplate(IDD_DB_EJECT, u"로더 이젝트 테스트...", 300,
                 {
                     {IDC_DB_MESSAGE, WC_STATIC, u"", 16, 136, 484, 56, kVis},
                     {IDC_DB_START, WC_BUTTON, u"Start", 16, 220, 150, 50, kPush},
                     {IDC_DB_STOP, WC_BUTTON, u"Stop", 16, 220, 150, 50, WS_TABSTOP},
                     {IDCANCEL, WC_BUTTON, u"Exit", 350, 220, 150, 50, kPush},
                 });
const AFX_DLGTEMPLATE kTilt{
    IDD_DB_TILT,
    u"틸트 동작 테스트...",
    420,
    200,
    {
        {0xFFFF, WC_STATIC, u"현재 진행된 작업 횟수: ", 16, 54, 210, 28, kVis},
        {IDC_DB_TILT_COUNT, WC_STATIC, u"0", 230, 54, 170, 28, kVis},
        {IDC_DB_TILT_TOGGLE, WC_BUTTON, u"Start / Stop", 16, 120, 180, 50, kPush},
        {IDCANCEL, WC_BUTTON, u"Exit", 224, 120, 180, 50, kPush},
    }};
const AFX_DLGTEMPLATE kAppSw =
    TaskTemplate(IDD_DB_APPSW, u"어플 전환 테스트...", 250,
                 {
                     {IDC_DB_START, WC_BUTTON, u"시작", 16, 170, 150, 50, kPush},
                     {IDC_DB_STOP, WC_BUTTON, u"정지", 16, 170, 150, 50, WS_TABSTOP},
                     {IDC_DB_EXIT, WC_BUTTON, u"이전으로 돌아가기", 280, 170, 220, 50, kPush},
                 });
const AfxDialogResource kResources[] = {AfxDialogResource(kMain), AfxDialogResource(kAbout),
                                        AfxDialogResource(kEject), AfxDialogResource(kTilt),
                                        AfxDialogResource(kAppSw)};

// The application switch: a key to the interface manager or to the loader, until the end.
enum class AppSwTarget { kEnd = -1, kLoader = 0, kInterface = 1 };
struct AppSwStep {
    AppSwTarget type;
    WPARAM arg;
    int delay;  // ticks of 100 ms
};
constexpr AppSwStep kAppSwSteps[] = {{AppSwTarget::kInterface, SWC_KEY_APP, 10},
                                     {AppSwTarget::kLoader, 5, 20},
                                     {AppSwTarget::kInterface, SWC_KEY_APP, 10},
                                     {AppSwTarget::kLoader, 10, 20},
                                     {AppSwTarget::kEnd, 0, 0}};

enum EjectAction { kEnd = -1, kStopStep = 2, kEjectStep, kLoadStep, kPlayStep, kForward, kRewind };
struct EjectStep {
    int action;
    int delay;
};
constexpr EjectStep kEjectSteps[] = {{kStopStep, 30}, {kEjectStep, 10}, {kLoadStep, 50},
                                     {kPlayStep, 50}, {kForward, 50},   {kRewind, 50},
                                     {kEnd, 0}};

HWND FindFirst(LPCWSTR first, LPCWSTR second) {
    HWND h = FindWindowW(nullptr, first);
    if (h && IsWindow(h)) return h;
    h = FindWindowW(nullptr, second);
    return h && IsWindow(h) ? h : nullptr;
}

void Diag(const char* format, int value) {
    std::printf(format, kTag, value);
    std::fflush(stdout);
}

void SetTopMost(CWnd& w) {
    w.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void Swap(CWnd& dlg, UINT show, UINT hide) {
    dlg.GetDlgItem(show)->ShowWindow(SW_SHOW);
    dlg.GetDlgItem(hide)->ShowWindow(SW_HIDE);
}

}  // namespace

const AFX_DLGTEMPLATE& DrillbotTemplate(UINT id) {
    return *AfxFindDialogTemplate(id);
}

// --- the windows posted to ---

namespace drillbot {

HWND IntMgr() {
    return FindFirst(ZAL_INTMGR_OLD, ZAL_INTMGR);
}
HWND Loader() {
    return FindFirst(GUI_MAIN, ZAL_LOADER);
}
bool NewIntMgr() {
    HWND old = FindWindowW(nullptr, ZAL_INTMGR_OLD);
    HWND now = FindWindowW(nullptr, ZAL_INTMGR);
    return !(old && IsWindow(old)) && now && IsWindow(now);
}
unsigned KeyFlagByTitle() {
    return NewIntMgr() ? 0 : 1;
}
bool PostIntMgr(UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = IntMgr();
    return h && PostMessageW(h, msg, wp, lp);
}
bool PostLoader(UINT msg, WPARAM wp, LPARAM lp) {
    HWND h = Loader();
    return h && PostMessageW(h, msg, wp, lp);
}
bool PostKey(WPARAM key, unsigned flag) {
    return PostIntMgr(UM_AUTOTEST_CMD, AUTOTEST_KEY, AutotestKey(key, flag));
}
int PlayStatusFromRaw(LPARAM raw, bool new_intmgr) {
    if (!new_intmgr) return static_cast<int>(raw);
    switch (raw) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
        case 3:
            return 0;
        default:
            return 4;
    }
}

}  // namespace drillbot

// --- the loader's record ---

CLoaderInfo::CLoaderInfo() {
    m_hMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                sizeof(T_LOADER_INFO), kLoaderInfoMapping);
    if (m_hMap) m_pView = MapViewOfFile(m_hMap, FILE_MAP_READ, 0, 0, 0);
}

CLoaderInfo::~CLoaderInfo() {
    if (m_pView) UnmapViewOfFile(m_pView);
    if (m_hMap) CloseHandle(m_hMap);
}

bool CLoaderInfo::GetState(DWORD* state) const {
    if (!m_pView) return false;
    *state = static_cast<const volatile T_LOADER_INFO*>(m_pView)->dwState;
    return true;
}

// --- About ---

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_DB_ABOUT) {}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_DB_VERSION,
                   ce::format(u"Drillbot v%d.%d Build %d.%d.%d", 0, 3, 2013, 2, 7).c_str());
    SetTimer(kAboutTimer, 3);
    return TRUE;
}

void CAboutDlg::OnTimer(UINT_PTR id) {
    if (id == kAboutTimer) SetTopMost(*this);
}

// --- the dialogs that keep the foreground ---

BEGIN_MESSAGE_MAP(CForegroundDlg, CDialog)
ON_WM_ACTIVATE()
END_MESSAGE_MAP()

BOOL CForegroundDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetTopMost(*this);
    return TRUE;
}

void CForegroundDlg::OnActivate(UINT state, CWnd*, BOOL) {
    if (state == WA_INACTIVE) SetForegroundWindow();
}

// --- the loader eject test ---

BEGIN_MESSAGE_MAP(CTestEjectDlg, CForegroundDlg)
ON_BN_CLICKED(IDC_DB_START, &CTestEjectDlg::OnStart)
ON_BN_CLICKED(IDC_DB_STOP, &CTestEjectDlg::OnStop)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTestEjectDlg::CTestEjectDlg(const CLoaderInfo* loader)
    : CForegroundDlg(IDD_DB_EJECT), m_pLoader(loader) {}

BOOL CTestEjectDlg::OnInitDialog() {
    CForegroundDlg::OnInitDialog();
    // A new opening is stopped but keeps where the machine stood.
    m_bRunning = false;
    m_task.clear();
    m_message.clear();
    m_count = u'0';
    Swap(*this, IDC_DB_START, IDC_DB_STOP);
    ShowCycles();
    SetTimer(kEjectTimer, 100);
    return TRUE;
}

void CTestEjectDlg::OnDestroy() {
    KillTimer(kEjectTimer);
    CDialog::OnDestroy();
}

void CTestEjectDlg::Show(UINT id, const std::u16string& text) {
    std::u16string& shown = id == IDC_DB_TASK ? m_task : id == IDC_DB_MESSAGE ? m_message : m_count;
    if (shown == text) return;
    shown = text;
    SetDlgItemText(id, text.c_str());
}

void CTestEjectDlg::ShowWaiting(const char16_t* format, int value) {
    Show(IDC_DB_MESSAGE, ce::format(format, value));
}

void CTestEjectDlg::ShowCycles() {
    Show(IDC_DB_COUNT, ce::format(u"%ld", m_lCycles));
}

void CTestEjectDlg::OnStart() {
    DWORD state = 0;
    if (!m_pLoader || !m_pLoader->GetState(&state)) {
        Show(IDC_DB_MESSAGE, u"Error : Can't get the current eject status!");
        return;
    }
    if (state == LOADER_NO_DISC) {
        Show(IDC_DB_MESSAGE, u"Error : No Disc, Please retry after insert the disc!");
        return;
    }
    m_bRunning = true;
    Swap(*this, IDC_DB_STOP, IDC_DB_START);
}

void CTestEjectDlg::OnStop() {
    m_bRunning = false;
    m_nIndex = 0;
    m_lCycles = 0;
    Show(IDC_DB_TASK, u"");
    ShowCycles();
    m_nState = 0;
    Swap(*this, IDC_DB_START, IDC_DB_STOP);
}

void CTestEjectDlg::SetProgress(long value) {
    if (value != m_lLastProgress) {
        if (m_nChanges > 0)
            ++m_nChanges;
        else if (value != 0)
            m_nChanges = 1;
        m_lLastProgress = value;
    }
    m_lProgress = value;
}

void CTestEjectDlg::OnTimer(UINT_PTR id) {
    if (id != kEjectTimer) return;
    if (m_nCountdown > 0) --m_nCountdown;
    Tick();
}

void CTestEjectDlg::Tick() {
    DWORD loader = 0;
    const bool readable = m_pLoader && m_pLoader->GetState(&loader);
    switch (m_nState) {
        case 0:
            if (!m_bRunning) return;
            m_nIndex = 0;
            m_lCycles = 0;
            Show(IDC_DB_TASK, u"");
            ShowCycles();
            m_nState = 1;
            return;
        case 1: {
            if (!m_bRunning) return;
            const EjectStep& step = kEjectSteps[m_nIndex];
            if (step.action == kEnd) {
                m_nIndex = 0;
                ++m_lCycles;
                ShowCycles();
                return;
            }
            m_nDelay = step.delay;
            ++m_nIndex;
            m_nState = step.action;
            m_nSub = 0;
            return;
        }
        case kStopStep:
            if (m_nSub == 0) {
                Show(IDC_DB_TASK, u"Stopping...");
                drillbot::PostKey(SWC_KEY_STOP, drillbot::KeyFlagByTitle());
                m_nCountdown = m_nDelay;
                m_nSub = 1;
            }
            ShowWaiting(u"정지 대기중 ... (%d)", m_nCountdown / 10);
            // The new interface manager always reports the stop; the old one may not.
            if (m_nPlayStatus == 0 || (!drillbot::NewIntMgr() && m_nCountdown == 0)) EndStep();
            return;
        case kEjectStep:
            if (m_nSub == 0) {
                Show(IDC_DB_TASK, u"Ejecting...");
                drillbot::PostKey(SWC_KEY_EJECT, 1);
                Show(IDC_DB_MESSAGE, u"디스크 꺼내는중 .... ");
                m_nSub = 1;
            } else if (m_nSub == 1) {
                if (readable && loader == LOADER_EJECTED) {
                    m_nCountdown = m_nDelay;
                    m_nSub = 2;
                }
            }
            if (m_nSub == 2) {
                ShowWaiting(u"다음 작업을 위해 %d 초 기다려주세요.", m_nCountdown / 10);
                if (m_nCountdown == 0) EndStep();
            }
            return;
        case kLoadStep:
            if (m_nSub == 0) {
                Show(IDC_DB_TASK, u"Loading...");
                Show(IDC_DB_MESSAGE, u"디스크 로드 대기중...");
                m_nSub = 1;
            } else if (m_nSub == 1) {
                if (readable && loader == LOADER_LOADED) m_nSub = 2;
            } else {
                EndStep();
            }
            return;
        case kPlayStep:
            if (m_nSub == 0) {
                Show(IDC_DB_TASK, u"Playing...");
                m_nCountdown = m_nDelay;
                m_nSub = 1;
            }
            ShowWaiting(u"디스크 재생 대기중 ... (%d) ", m_nCountdown / 10);
            if (m_nPlayStatus == 1 || m_nCountdown == 0) EndStep();
            return;
        case kForward:
        case kRewind:
            TrackStep(m_nState == kForward);
            return;
        default:
            m_nState = 1;
            return;
    }
}

// Forward and rewind: wait for playing, then five track changes, each waited for by the
// play progress moving on, then the step's delay.
void CTestEjectDlg::TrackStep(bool forward) {
    switch (m_nSub) {
        case 0:
            Show(IDC_DB_TASK, forward ? u"Forward..." : u"Rewind...");
            Show(IDC_DB_MESSAGE, forward ? u"디스크 재생 대기중 ...." : u"디스크 재생 대기중 ...");
            m_nTrack = 0;
            m_nSub = 1;
            return;
        case 1:
            if (m_nPlayStatus == 1) m_nSub = 2;
            return;
        case 2:
            m_lProgress = 0;
            m_lLastProgress = 0;
            m_nChanges = 0;
            if (forward) {
                drillbot::PostKey(SWC_KEY_NEXT_TRACK, drillbot::KeyFlagByTitle());
            } else if (drillbot::NewIntMgr()) {
                drillbot::PostKey(SWC_KEY_PREV_TRACK, 0);
                Sleep(1000);  // the new manager takes the second press as the track change
                drillbot::PostKey(SWC_KEY_PREV_TRACK, 0);
            } else {
                drillbot::PostKey(SWC_KEY_PREV_TRACK, 1);
            }
            ++m_nTrack;
            ShowWaiting(
                forward ? u"다음 트랙 재생 대기중 (%d)...." : u"이전 트랙 재생 대기중 (%d)....",
                m_nTrack);
            m_nSub = 3;
            return;
        case 3:
            if (m_nChanges < kChangesToPlay) return;
            ShowWaiting(forward ? u"트랙이 재생되었습니다 (%d)!" : u"트랙이 재생되었습니다.(%d) ",
                        m_nTrack);
            m_nCountdown = kTrackPauseTicks;
            m_nSub = 4;
            return;
        case 4:
            if (m_nCountdown > 0) return;
            if (m_nTrack < kTracks) {
                m_nSub = 2;
            } else {
                m_nCountdown = m_nDelay;
                m_nSub = 5;
            }
            return;
        default:
            ShowWaiting(u"다음 작업을 위해 %d 초 기다려주세요.", m_nCountdown / 10);
            if (m_nCountdown == 0) EndStep();
            return;
    }
}

// --- the tilt test ---

BEGIN_MESSAGE_MAP(CTestTiltDlg, CForegroundDlg)
ON_BN_CLICKED(IDC_DB_TILT_TOGGLE, &CTestTiltDlg::OnToggle)
END_MESSAGE_MAP()

CTestTiltDlg::CTestTiltDlg() : CForegroundDlg(IDD_DB_TILT) {}

BOOL CTestTiltDlg::OnInitDialog() {
    return CForegroundDlg::OnInitDialog();
}

void CTestTiltDlg::OnToggle() {
    if (drillbot::PostIntMgr(UM_TEST_DATA_REQ, TEST_DATA_TILT, 0)) m_bRunning = !m_bRunning;
}

void CTestTiltDlg::OnCancel() {
    if (m_bRunning) {
        drillbot::PostIntMgr(UM_TEST_DATA_REQ, TEST_DATA_TILT, 0);
        m_bRunning = false;
    }
    CDialog::OnCancel();
}

void CTestTiltDlg::SetCount(long count) {
    if (m_hWnd) SetDlgItemText(IDC_DB_TILT_COUNT, ce::format(u"%ld", count).c_str());
}

// --- the application switch test ---

BEGIN_MESSAGE_MAP(CTestAppSwDlg, CDialog)
ON_BN_CLICKED(IDC_DB_START, &CTestAppSwDlg::OnStart)
ON_BN_CLICKED(IDC_DB_STOP, &CTestAppSwDlg::OnStop)
ON_BN_CLICKED(IDC_DB_EXIT, &CTestAppSwDlg::OnBack)
ON_WM_TIMER()
END_MESSAGE_MAP()

CTestAppSwDlg::CTestAppSwDlg() : CDialog(IDD_DB_APPSW) {}

BOOL CTestAppSwDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    Swap(*this, IDC_DB_START, IDC_DB_STOP);
    m_bRunning = false;
    SetTimer(kAppSwTimer, 100);
    SetTimer(kAppSwTopTimer, 1000);
    return TRUE;
}

void CTestAppSwDlg::OnStart() {
    Swap(*this, IDC_DB_STOP, IDC_DB_START);
    m_nState = 0;
    m_bRunning = true;
}

void CTestAppSwDlg::OnStop() {
    Swap(*this, IDC_DB_START, IDC_DB_STOP);
    m_nState = 0;
    m_bRunning = false;
}

void CTestAppSwDlg::OnBack() {
    KillTimer(kAppSwTimer);
    KillTimer(kAppSwTopTimer);
    EndDialog(IDCANCEL);
}

void CTestAppSwDlg::OnTimer(UINT_PTR id) {
    if (id == kAppSwTopTimer) {
        SetTopMost(*this);
    } else if (id == kAppSwTimer) {
        if (m_nCountdown > 0) --m_nCountdown;
        Tick();
    }
}

void CTestAppSwDlg::Tick() {
    const int before = m_nState;
    if (m_nState == 0) {
        if (!m_bRunning) return;
        m_nIndex = 0;
        m_nCountdown = 0;
        m_lCycles = 0;
        SetDlgItemText(IDC_DB_COUNT, u"0");
        m_nState = 1;
    } else if (m_nState == 1) {
        if (kAppSwSteps[m_nIndex].type == AppSwTarget::kEnd) {
            m_nIndex = 0;
            ++m_lCycles;
            SetDlgItemText(IDC_DB_COUNT, ce::format(u"%ld", m_lCycles).c_str());
        } else {
            ++m_nIndex;
            m_bSent = false;
            m_nState = 2;
        }
    } else {
        const AppSwStep& step = kAppSwSteps[m_nIndex - 1];
        if (!m_bSent) {
            if (step.type == AppSwTarget::kLoader)
                drillbot::PostLoader(UM_LOADER_KEY, step.arg, 0);
            else if (step.type == AppSwTarget::kInterface)
                drillbot::PostKey(step.arg, 1);
            else
                m_nState = 1;  // no such step: the next one at once
            if (m_nState == 2) {
                m_bSent = true;
                m_nCountdown = step.delay;
            }
        } else if (m_nCountdown == 0) {
            m_nState = 1;
        }
    }
    if (m_nState != before) Diag("\r\n%s change main state to %d", m_nState);
}

// --- the main dialog ---

BEGIN_MESSAGE_MAP(CDrillbotDlg, CDialog)
ON_BN_CLICKED(IDC_DB_EXIT, &CDrillbotDlg::OnExit)
ON_BN_CLICKED(IDC_DB_EJECT_TEST, &CDrillbotDlg::OnEjectTest)
ON_BN_CLICKED(IDC_DB_TILT_TEST, &CDrillbotDlg::OnTiltTest)
ON_BN_CLICKED(IDC_DB_ABOUT, &CDrillbotDlg::OnAbout)
ON_BN_CLICKED(IDC_DB_APPSW_TEST, &CDrillbotDlg::OnAppSwTest)
ON_MESSAGE(UM_AUTOTEST_CMD, &CDrillbotDlg::OnAutotest)
ON_MESSAGE(UM_TEST_TILT_IND, &CDrillbotDlg::OnTiltInd)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDrillbotDlg::CDrillbotDlg(CAboutDlg& about, CTestEjectDlg& eject, CTestTiltDlg& tilt,
                           CTestAppSwDlg& appsw)
    : CDialog(IDD_DRILLBOT), m_about(about), m_eject(eject), m_tilt(tilt), m_appsw(appsw) {}

BOOL CDrillbotDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetToolIcons(*this);
    SetWindowText(DRILLBOT);  // the interface manager's reports find it by this title
    drillbot::PostIntMgr(UM_AUTOTEST_CMD, AUTOTEST_ENTER, 0);
    drillbot::PostLoader(UM_AUTOTEST_CMD, AUTOTEST_ENTER, 0);
    SetTimer(kMainTimer, 1000);
    return TRUE;
}

void CDrillbotDlg::OnDestroy() {
    drillbot::PostLoader(UM_AUTOTEST_CMD, AUTOTEST_LEAVE, 0);
    drillbot::PostIntMgr(UM_AUTOTEST_CMD, AUTOTEST_LEAVE, 0);
    KillTimer(kMainTimer);
    CDialog::OnDestroy();
}

void CDrillbotDlg::OnExit() {
    EndDialog(IDOK);
}

void CDrillbotDlg::OnEjectTest() {
    m_eject.DoModal();
}

void CDrillbotDlg::OnTiltTest() {
    m_tilt.DoModal();
}

void CDrillbotDlg::RunHidden(CDialog& dlg) {
    ShowWindow(SW_HIDE);
    dlg.DoModal();
    ShowWindow(SW_SHOW);
}

void CDrillbotDlg::OnAbout() {
    RunHidden(m_about);
}

void CDrillbotDlg::OnAppSwTest() {
    RunHidden(m_appsw);
}

void CDrillbotDlg::OnTimer(UINT_PTR id) {
    if (id != kMainTimer) return;
    // A test's dialog open over this one keeps the front: each of them is modal.
    for (CDialog* open : {static_cast<CDialog*>(&m_about), static_cast<CDialog*>(&m_appsw),
                          static_cast<CDialog*>(&m_eject), static_cast<CDialog*>(&m_tilt)})
        if (open->GetSafeHwnd()) return;
    SetTopMost(*this);
}

LRESULT CDrillbotDlg::OnAutotest(WPARAM wp, LPARAM lp) {
    if (wp == AUTOTEST_PLAY_STATUS) {
        Diag("%s Rx Play Status : %d\r\n", static_cast<int>(lp));
        int status = drillbot::PlayStatusFromRaw(lp, drillbot::NewIntMgr());
        if (status != m_nPlayStatus) {
            m_nPlayStatus = status;
            Diag("%s Updating Loader Play Status : %d\r\n", status);
        }
        m_eject.SetPlayStatus(m_nPlayStatus);
    }
    if (wp == AUTOTEST_PLAY_STATUS || wp == AUTOTEST_PLAY_PROGRESS)
        m_eject.SetProgress(static_cast<long>(lp));
    return 0;
}

LRESULT CDrillbotDlg::OnTiltInd(WPARAM wp, LPARAM lp) {
    if (wp == 1 && m_tilt.GetSafeHwnd()) m_tilt.SetCount(static_cast<long>(lp));
    return 0;
}
