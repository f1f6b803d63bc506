// The application: a real class-library program started as its own process, and the
// message loop's pre-translation in this process.
#include <gtest/gtest.h>

#include "ce/afxwin.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "classlib_test_util.h"
#include "zaltest.h"

using namespace zaltest;

namespace {

// The test's end of the program's reports: a window titled "ZAL_TEST_PARENT".
std::vector<std::string> g_lines;

LRESULT collector_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lp);
        if (cds->dwData == kReportTag)
            g_lines.emplace_back(static_cast<const char*>(cds->lpData), cds->cbData);
        return TRUE;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(kProgramPath, HU_ZALTEST_PROGRAM);
        WNDCLASSW wc{};
        wc.lpfnWndProc = collector_proc;
        wc.lpszClassName = u"Collector";
        RegisterClassW(&wc);
        collector = CreateWindowExW(0, u"Collector", kParentTitle, WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
        g_lines.clear();
        ASSERT_NE(collector, nullptr);
        ASSERT_EQ(FindWindowW(nullptr, kParentTitle), collector);
    }
    void TearDown() override {
        if (started) {
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    void start(std::u16string args) {
        started = CreateProcessW(kProgramPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, nullptr, &pi);
        ASSERT_TRUE(started) << GetLastError();
    }
    // The next line the program reports.
    std::string next() {
        size_t want = taken + 1;
        if (!cltest::pump_until([&] { return g_lines.size() >= want; })) return "<nothing>";
        return g_lines[taken++];
    }
    HWND program_window() {
        HWND h = nullptr;
        cltest::pump_until([&] { return (h = FindWindowW(nullptr, kTitle)) != nullptr; });
        return h;
    }
    DWORD exit_code() {
        // Reports may still be sent while the program ends.
        cltest::pump_until([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; });
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }

    HWND collector = nullptr;
    PROCESS_INFORMATION pi{};
    BOOL started = FALSE;
    size_t taken = 0;
};

TEST_F(Program, FrameTakesPostedRegisteredAndTimerMessagesThenEndsWithExitInstanceCode) {
    start(u"/A \"two words\"");
    EXPECT_EQ(next(), "ready /A \"two words\" app=zaltest");
    HWND frame = program_window();
    ASSERT_NE(frame, nullptr);

    PostMessageW(frame, UM_TEST_PING, 5, 6);
    EXPECT_EQ(next(), "ping 5 6 pre=1");
    UINT registered = RegisterWindowMessageW(kRegisteredName);
    PostMessageW(frame, registered, 3, 4);
    EXPECT_EQ(next(), "registered 3 4 pre=1");

    // The timer is due at 1000 ms of the program's manual clock, and not before.
    PostMessageW(frame, UM_TEST_ADVANCE, 600, 0);
    EXPECT_EQ(next(), "advanced 600");
    PostMessageW(frame, UM_TEST_PING, 1, 1);
    EXPECT_EQ(next(), "ping 1 1 pre=1");
    PostMessageW(frame, UM_TEST_ADVANCE, 400, 0);
    EXPECT_EQ(next(), "advanced 400");
    EXPECT_EQ(next(), "timer 7 at 1000 pre=1");

    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(next(), "destroy");
    EXPECT_EQ(next(), "exit");
    EXPECT_EQ(exit_code(), static_cast<DWORD>(kExitBias)) << "WM_QUIT code 0 + the program's bias";
}

TEST_F(Program, DestroyingTheMainWindowFromOutsideEndsTheProgramToo) {
    start(u"");
    EXPECT_EQ(next(), "ready  app=zaltest");
    HWND frame = program_window();
    ASSERT_NE(frame, nullptr);
    SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(next(), "destroy");
    EXPECT_EQ(next(), "exit");
    EXPECT_EQ(exit_code(), static_cast<DWORD>(kExitBias));
}

// ---- The loop in this process --------------------------------------------------------

struct Trace {
    std::vector<std::string> events;
    bool swallow_key = false;
};
Trace g_trace;

std::string name_of(UINT msg) {
    switch (msg) {
        case WM_USER + 1:
            return "user1";
        case WM_USER + 2:
            return "user2";
        case WM_TIMER:
            return "timer";
        case WM_KEYDOWN:
            return "key";
        case WM_CLOSE:
            return "close";
        default:
            return std::to_string(msg);
    }
}

class CChild : public CWnd {
protected:
    afx_msg LRESULT OnUser(WPARAM, LPARAM) {
        g_trace.events.push_back("child handles user2");
        return 0;
    }
    afx_msg void OnKeyDown(UINT, UINT, UINT) { g_trace.events.push_back("child handles key"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CChild, CWnd)
ON_MESSAGE(WM_USER + 2, &CChild::OnUser)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

class CLoopFrame : public CFrameWnd {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        std::string who = msg->hwnd == m_hWnd ? "frame" : "child";
        g_trace.events.push_back("pre " + name_of(msg->message) + " for " + who);
        return msg->message == WM_KEYDOWN && g_trace.swallow_key;
    }
    CChild m_child;

protected:
    afx_msg LRESULT OnUser(WPARAM, LPARAM) {
        g_trace.events.push_back("frame handles user1");
        return 0;
    }
    afx_msg void OnTimer(UINT_PTR id) {
        g_trace.events.push_back("frame handles timer");
        KillTimer(id);
        PostMessage(WM_CLOSE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLoopFrame, CFrameWnd)
ON_MESSAGE(WM_USER + 1, &CLoopFrame::OnUser)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CLoopApp : public CWinApp {
public:
    int ExitInstance() override { return CWinApp::ExitInstance() + 3; }
};

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        g_trace = {};
        frame = new CLoopFrame;  // deletes itself with its window
        ASSERT_TRUE(frame->Create(nullptr, u"loop"));
        ASSERT_TRUE(
            frame->m_child.Create(nullptr, u"child", WS_VISIBLE, CRect(0, 0, 10, 10), frame, 1));
        app.m_pMainWnd = frame;
    }
    CLoopApp app;
    CLoopFrame* frame = nullptr;
};

TEST_F(Loop, PreTranslateSeesEveryQueuedMessageBeforeItsHandlerAndTheLoopEndsWithTheFrame) {
    frame->PostMessage(WM_USER + 1);
    frame->m_child.PostMessage(WM_USER + 2);
    frame->SetTimer(1, 50);
    ce::clock::advance(50);
    EXPECT_EQ(app.Run(), 3) << "ExitInstance's result, from WM_QUIT code 0";
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    std::vector<std::string> want{
        "pre user1 for frame", "frame handles user1", "pre user2 for child", "child handles user2",
        "pre timer for frame", "frame handles timer", "pre close for frame",
    };
    EXPECT_EQ(g_trace.events, want);
}

TEST_F(Loop, AMessagePreTranslateKeepsIsNotDispatched) {
    g_trace.swallow_key = true;
    frame->m_child.PostMessage(WM_KEYDOWN, 'A');
    frame->PostMessage(WM_CLOSE);
    app.Run();
    std::vector<std::string> want{"pre key for child", "pre close for frame"};
    EXPECT_EQ(g_trace.events, want);
}

TEST(AppObject, IsTheOneAfxGetAppReturnsWhileItLives) {
    EXPECT_EQ(AfxGetApp(), nullptr);
    {
        CLoopApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxGetInstanceHandle(), app.m_hInstance);
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
