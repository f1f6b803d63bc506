// A class-library program for the application tests: a frame titled "ZAL_TEST" that takes
// a posted message, a registered message and a timer through its message map, on the
// manual clock, and reports each with what its pre-translation saw.
#include <string>

#include "ce/afxwin.h"
#include "ce/clock.h"
#include "ce/text.h"
#include "zaltest.h"

using namespace zaltest;

namespace {

const UINT g_uRegistered = RegisterWindowMessageW(kRegisteredName);

void report(const std::string& line) {
    HWND parent = FindWindowW(nullptr, kParentTitle);
    COPYDATASTRUCT cds{kReportTag, static_cast<DWORD>(line.size()), const_cast<char*>(line.data())};
    if (parent) SendMessageW(parent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

class CTestFrame : public CFrameWnd {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        m_last = *msg;
        return CFrameWnd::PreTranslateMessage(msg);
    }

protected:
    // "pre=1" when the message being handled went through PreTranslateMessage first.
    std::string pre(UINT message, WPARAM wp) const {
        bool seen = m_last.hwnd == m_hWnd && m_last.message == message && m_last.wParam == wp;
        return seen ? " pre=1" : " pre=0";
    }

    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        SetWindowText(kTitle);
        SetTimer(kTimerId, kTimerPeriod);
        return 0;
    }
    afx_msg void OnTimer(UINT_PTR id) {
        report("timer " + std::to_string(id) + " at " + std::to_string(ce::clock::now_ms()) +
               pre(WM_TIMER, id));
        KillTimer(id);
    }
    afx_msg LRESULT OnPing(WPARAM wp, LPARAM lp) {
        report("ping " + std::to_string(wp) + " " + std::to_string(lp) + pre(UM_TEST_PING, wp));
        return 0;
    }
    afx_msg LRESULT OnAdvance(WPARAM wp, LPARAM) {
        ce::clock::advance(wp);
        report("advanced " + std::to_string(wp));
        return 0;
    }
    afx_msg LRESULT OnRegistered(WPARAM wp, LPARAM lp) {
        report("registered " + std::to_string(wp) + " " + std::to_string(lp) +
               pre(g_uRegistered, wp));
        return 0;
    }
    afx_msg void OnDestroy() {
        report("destroy");
        CFrameWnd::OnDestroy();
    }

    MSG m_last{};

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(UM_TEST_PING, &CTestFrame::OnPing)
ON_MESSAGE(UM_TEST_ADVANCE, &CTestFrame::OnAdvance)
ON_REGISTERED_MESSAGE(g_uRegistered, &CTestFrame::OnRegistered)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
public:
    BOOL InitInstance() override {
        ce::clock::use_manual();
        auto* frame = new CTestFrame;  // deletes itself when its window is destroyed
        m_pMainWnd = frame;
        if (!frame->LoadFrame(128)) return FALSE;
        frame->ShowWindow(SW_SHOW);
        frame->UpdateWindow();
        report("ready " + ce::to_utf8(m_lpCmdLine) + " app=" + ce::to_utf8(m_pszAppName));
        return TRUE;
    }
    int ExitInstance() override {
        report("exit");
        return CWinApp::ExitInstance() + kExitBias;
    }
};

CTestApp theApp;

}  // namespace
