#pragma once
// CMainFrame: the updater's one window, "SYSREFRESH", topmost over the whole screen. It
// holds the screen, starts the job one second after it is created and runs it on a worker
// thread, showing what the job reports; it closes when the job has ended and hands back to
// the update launcher, or, with no launcher, keeps the result with the Exit button.
#include <atomic>
#include <memory>
#include <thread>

#include "UpdateScreen.h"
#include "ce/afxwin.h"

inline constexpr UINT SYSREFRESH_RESOURCE = 128;
inline constexpr UINT_PTR TID_START_UPDATE = 1;
inline constexpr UINT TID_START_UPDATE_MS = 1000;
inline constexpr const WCHAR* SYSREFRESH_TITLE = u"SYSREFRESH";

// Worker to frame: reports are queued; the job has ended.
inline constexpr UINT UM_UPDATE_REPORT = WM_USER + 0x120;
inline constexpr UINT UM_UPDATE_ENDED = WM_USER + 0x121;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    CMainFrame() = default;
    ~CMainFrame() override;

    BOOL IsJobRunning() const { return m_job.joinable(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override;

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnPaint();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnUpdateReport(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnUpdateEnded(WPARAM wp, LPARAM lp);
    DECLARE_MESSAGE_MAP()

private:
    void StartJob();
    void ShowReports();
    void EndJob();

    std::unique_ptr<CPostedUpdateScreen> m_pJobScreen;
    std::thread m_job;
    std::atomic<bool> m_bJobDone{false};
    BOOL m_bCloseWaiting = FALSE;  // a close request came while the job ran
};
