#include "MainFrm.h"

#include "ce/debug.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(UM_UPDATE_REPORT, &CMainFrame::OnUpdateReport)
ON_MESSAGE(UM_UPDATE_ENDED, &CMainFrame::OnUpdateEnded)
END_MESSAGE_MAP()

CMainFrame::~CMainFrame() {
    EndJob();
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    if (message == UM_UPDATE_BUTTON) UpdateExit(wp);
    return CFrameWnd::WindowProc(message, wp, lp);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    SetWindowText(SYSREFRESH_TITLE);

    CSkinDraw& skin = UpdateSkinDraw();
    skin.LoadImages();  // missing files leave their ids blank; the texts still show
    if (UpdateInitScreen(g_UpdateScreen, &skin, m_hWnd)) g_UpdateScreen.BringToTop();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);

    UpdateShowStatus(0);
    SetTimer(TID_START_UPDATE, TID_START_UPDATE_MS);
    return 0;
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != TID_START_UPDATE) return;
    KillTimer(TID_START_UPDATE);
    OutputDebugStringW(u"TID_START_UPDATE\r\n");
    StartJob();
}

// The job runs on its own thread, so that this window keeps handling its messages, and a
// close request cannot destroy the screen the job is still reporting to.
void CMainFrame::StartJob() {
    if (m_job.joinable()) return;
    m_pJobScreen = std::make_unique<CPostedUpdateScreen>(m_hWnd, UM_UPDATE_REPORT);
    m_bJobDone = false;
    g_UpdateJob = {};
    g_UpdateJob.screen = m_pJobScreen.get();
    HWND hFrame = m_hWnd;
    m_job = std::thread([this, hFrame] {
        UpdateProc(g_UpdateJob);
        m_bJobDone = true;
        ::PostMessageW(hFrame, UM_UPDATE_ENDED, 0, 0);
    });
}

void CMainFrame::ShowReports() {
    if (!m_pJobScreen) return;
    for (const T_UPDATE_STATUS& status : m_pJobScreen->Take()) {
        if (status.kind == T_UPDATE_STATUS::NotFound)
            UpdateShowStatus(1);
        else if (status.kind == T_UPDATE_STATUS::Unreadable)
            UpdateShowStatus(2);
        else
            UpdateSetStatus(status.text, status.colour);
    }
}

void CMainFrame::EndJob() {
    if (m_job.joinable()) m_job.join();
}

LRESULT CMainFrame::OnUpdateReport(WPARAM, LPARAM) {
    ShowReports();
    return 0;
}

LRESULT CMainFrame::OnUpdateEnded(WPARAM, LPARAM) {
    if (!m_job.joinable() || !m_bJobDone) return 0;
    EndJob();
    ShowReports();
    const bool asked = m_bCloseWaiting;
    m_bCloseWaiting = FALSE;
    if (asked) {
        PostMessage(WM_CLOSE);
    } else if (m_pJobScreen->CloseAsked()) {
        // With no update launcher to hand back to, nobody would see the result: it stays
        // with the Exit button, which reboots the unit.
        if (::FindWindowW(nullptr, RAREZIVED)) {
            PostMessage(WM_CLOSE);
        } else {
            OutputDebugStringW(u"[SYSREFRESH] no update launcher: the result stays until Exit\r\n");
            UpdateShowExitButton();
        }
    }
    return 0;
}

void CMainFrame::OnClose() {
    if (m_job.joinable()) {
        // Ends with the job: the job's own close request, or this one once it is over.
        OutputDebugStringW(u"[SYSREFRESH] close requested while the job runs; it waits\r\n");
        m_bCloseWaiting = TRUE;
        return;
    }
    CFrameWnd::OnClose();
}

void CMainFrame::OnPaint() {
    ::ValidateRect(m_hWnd, nullptr);
}

void CMainFrame::OnDestroy() {
    EndJob();  // a destroy forced past the close request still waits for the job
    CFrameWnd::OnDestroy();
}
