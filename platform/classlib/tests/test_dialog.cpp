// Dialogs: templates in code, DoModal's nested loop three deep (with another process's
// WM_COPYDATA and a timer reaching the first dialog meanwhile), WM_QUIT in the middle,
// EndDialog from OnInitDialog, Enter, Escape, the close box and the caption bar.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ce/afxwin.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "classlib_test_util.h"
#include "helper.h"

namespace {

namespace control = ce::ui::control;

constexpr UINT UM_STEP = WM_USER + 50;

// The controls' own classes are not needed here: a plain one that reports a tap.
LRESULT test_control_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONUP)
        PostMessageW(GetParent(h), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(h)),
                     reinterpret_cast<LPARAM>(h));
    return DefWindowProcW(h, msg, wp, lp);
}

void register_test_control() {
    static bool done = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = test_control_proc;
        wc.hbrBackground = CreateSolidBrush(RGB(90, 140, 200));
        wc.lpszClassName = u"TESTCTL";
        RegisterClassW(&wc);
        return true;
    }();
    (void)done;
}

const AFX_DLGTEMPLATE kOuter{
    102, u"Outer", 400, 300, {{1000, u"TESTCTL", u"", 20, 50, 100, 40, WS_VISIBLE | WS_TABSTOP}}};
const AFX_DLGTEMPLATE kInner{103, u"Inner", 300, 200, {}};
const AfxDialogResource kInnerResource(kInner);

std::vector<std::string> g_events;

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_real();
        register_test_control();
        g_events.clear();
    }
};

bool has(const std::string& e) {
    return std::find(g_events.begin(), g_events.end(), e) != g_events.end();
}

// ---- Three deep ----------------------------------------------------------------------

class CInnerDlg : public CDialog {
public:
    explicit CInnerDlg(CWnd* outer) : CDialog(103u, nullptr), m_outer(outer) {}
    bool m_quit = false;

protected:
    BOOL OnInitDialog() override {
        PostMessage(UM_STEP);
        return TRUE;
    }
    afx_msg LRESULT OnStep(WPARAM, LPARAM) {
        g_events.push_back(std::string("inner runs, outer ") +
                           (m_outer->IsWindowEnabled() ? "enabled" : "disabled"));
        if (m_quit) {
            PostQuitMessage(4);
            return 0;
        }
        // Another process writes to the outer dialog while the box is open.
        ce::kernel::register_program(helper::kProgramPath, HU_HELPER_PROGRAM);
        std::u16string args = u"copydata Outer hello";
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(helper::kProgramPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, nullptr, &pi)) {
            CloseHandle(pi.hThread);
            m_process = pi.hProcess;
        }
        int box = AfxMessageBox(u"Three deep", MB_OKCANCEL | MB_ICONERROR);
        g_events.push_back("box " + std::to_string(box));
        EndDialog(7);
        return 0;
    }
    void PostNcDestroy() override {
        if (m_process) {
            WaitForSingleObject(m_process, 10000);
            CloseHandle(m_process);
            m_process = nullptr;
        }
    }
    CWnd* m_outer;
    HANDLE m_process = nullptr;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CInnerDlg, CDialog)
ON_MESSAGE(UM_STEP, &CInnerDlg::OnStep)
END_MESSAGE_MAP()

class COuterDlg : public CDialog {
public:
    COuterDlg() : CDialog(kOuter), m_inner(this) {}
    CInnerDlg m_inner;
    int m_ticks = 0;

protected:
    BOOL OnInitDialog() override {
        SetTimer(1, 20);
        PostMessage(UM_STEP);
        return TRUE;
    }
    afx_msg LRESULT OnStep(WPARAM, LPARAM) {
        INT_PTR r = m_inner.DoModal();
        g_events.push_back("inner " + std::to_string(r) + ", outer " +
                           (IsWindowEnabled() ? "enabled" : "disabled") +
                           (::GetForegroundWindow() == m_hWnd ? " active" : " inactive"));
        if (!m_inner.m_quit) EndDialog(5);
        return 0;
    }
    afx_msg void OnTimer(UINT_PTR) {
        ++m_ticks;
        // Once the other process's record came and the timer ran, the box is answered.
        if (m_ticks == 1) g_events.push_back("timer");
        if (has("copydata hello") && has("timer") && !has("answered")) {
            for (auto& b : control::boxes())
                if (b.open && control::answer_box(IDOK)) g_events.push_back("answered");
        }
    }
    afx_msg BOOL OnCopyData(CWnd*, COPYDATASTRUCT* cds) {
        if (cds->dwData == helper::kCopyDataTag)
            g_events.push_back("copydata " +
                               std::string(static_cast<const char*>(cds->lpData), cds->cbData));
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COuterDlg, CDialog)
ON_MESSAGE(UM_STEP, &COuterDlg::OnStep)
ON_WM_TIMER()
ON_WM_COPYDATA()
END_MESSAGE_MAP()

TEST_F(Dialogs, ThreeDeepTheFirstDialogKeepsItsMessagesAndValuesReturnInOrder) {
    CWinApp app(u"deep");
    COuterDlg outer;
    app.m_pMainWnd = &outer;
    EXPECT_EQ(outer.DoModal(), 5);
    std::vector<std::string> want_order{"inner runs, outer disabled", "box 1",
                                        "inner 7, outer enabled active"};
    std::vector<std::string> got_order;
    for (auto& e : g_events)
        if (e.rfind("inner", 0) == 0 || e.rfind("box", 0) == 0) got_order.push_back(e);
    EXPECT_EQ(got_order, want_order);
    EXPECT_TRUE(has("copydata hello")) << "another process's WM_COPYDATA reached the outer dialog";
    EXPECT_TRUE(has("timer")) << "the outer dialog's timer ran while the box was open";
    EXPECT_EQ(outer.GetSafeHwnd(), nullptr) << "an ended dialog reports no window";
    EXPECT_EQ(outer.m_inner.GetSafeHwnd(), nullptr);
}

TEST_F(Dialogs, AQuitInTheMiddleEndsEveryLoopAndReenablesTheOwners) {
    CWinApp app(u"deep");
    COuterDlg outer;
    outer.m_inner.m_quit = true;
    app.m_pMainWnd = &outer;
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    std::vector<std::string> want{"inner runs, outer disabled", "inner 2, outer enabled active"};
    std::vector<std::string> got;
    for (auto& e : g_events)
        if (e.rfind("inner", 0) == 0) got.push_back(e);
    EXPECT_EQ(got, want);
    // The program's own loop sees the quit too.
    EXPECT_EQ(app.Run(), 4);
}

// ---- EndDialog from OnInitDialog, and the same object again ---------------------------

class CQuickDlg : public CDialog {
public:
    CQuickDlg() : CDialog(kInner) {}
    bool m_endAtOnce = true;
    int m_paints = 0;

protected:
    BOOL OnInitDialog() override {
        if (m_endAtOnce)
            EndDialog(9);
        else
            PostMessage(UM_STEP);
        return TRUE;
    }
    afx_msg void OnPaint() {
        ++m_paints;
        CPaintDC dc(this);
    }
    afx_msg LRESULT OnStep(WPARAM, LPARAM) {
        EndDialog(3);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CQuickDlg, CDialog)
ON_WM_PAINT()
ON_MESSAGE(UM_STEP, &CQuickDlg::OnStep)
END_MESSAGE_MAP()

TEST_F(Dialogs, EndDialogInOnInitDialogShowsNothingAndTheObjectRunsAgain) {
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"owner"));
    frame->ShowWindow(SW_SHOW);
    CWinApp app(u"quick");
    app.m_pMainWnd = frame;
    CQuickDlg dlg;
    EXPECT_EQ(dlg.DoModal(), 9);
    cltest::drain();
    EXPECT_EQ(dlg.m_paints, 0);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
    EXPECT_TRUE(frame->IsWindowEnabled());

    dlg.m_endAtOnce = false;
    EXPECT_EQ(dlg.DoModal(), 3);
    EXPECT_GE(dlg.m_paints, 1);
    EXPECT_TRUE(frame->IsWindowEnabled());
    EXPECT_EQ(::GetForegroundWindow(), frame->m_hWnd) << "the owner is active again";
    app.m_pMainWnd = nullptr;
    frame->DestroyWindow();
}

TEST_F(Dialogs, ADialogWithoutItsTemplateOrWithAnUnknownControlClassFailsCleanly) {
    CDialog none(4711u);
    EXPECT_EQ(none.DoModal(), -1);
    const AFX_DLGTEMPLATE bad{
        104, u"Bad", 200, 100, {{1, u"NO_SUCH_CLASS", u"", 0, 40, 10, 10, 0}}};
    CDialog dlg(bad);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

// ---- Keys, the close box and the caption bar ------------------------------------------

// Waits (off the dialog's thread) until a visible window titled `title` is in front.
RECT wait_front(const std::u16string& title) {
    for (int i = 0; i < 2000; ++i) {
        for (auto& w : control::windows())
            if (!w.parent && w.title == title && (w.style & WS_VISIBLE) &&
                ::GetForegroundWindow() == w.hwnd)
                return w.rect;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return RECT{};
}

class CKeysDlg : public CDialog {
public:
    CKeysDlg() : CDialog(kOuter) {}
    bool m_keepOnCancel = false;
    std::atomic<int> m_cancels{0};

protected:
    void OnCancel() override {
        ++m_cancels;
        if (!m_keepOnCancel) CDialog::OnCancel();
    }
};

enum class Way { Enter, Escape, CloseBox };

struct KeyCase {
    const char* name;
    Way way;
    INT_PTR result;
};

class DialogKeys : public Dialogs, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, EndTheDialogWithTheirCommand) {
    CKeysDlg dlg;
    std::thread user([&] {
        RECT r = wait_front(u"Outer");
        switch (GetParam().way) {
            case Way::Enter:
                control::key(VK_RETURN, true);
                control::key(VK_RETURN, false);
                break;
            case Way::Escape:
                control::key(VK_ESCAPE, true);
                control::key(VK_ESCAPE, false);
                break;
            case Way::CloseBox:
                control::tap(r.right - kAfxCaptionHeight / 2, r.top + kAfxCaptionHeight / 2);
                break;
        }
    });
    EXPECT_EQ(dlg.DoModal(), GetParam().result);
    user.join();
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogKeys,
                         ::testing::Values(KeyCase{"enter", Way::Enter, IDOK},
                                           KeyCase{"escape", Way::Escape, IDCANCEL},
                                           KeyCase{"close_box", Way::CloseBox, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogs, AnOverriddenOnCancelKeepsTheDialogOnEscape) {
    CKeysDlg dlg;
    dlg.m_keepOnCancel = true;
    std::thread user([&] {
        wait_front(u"Outer");
        control::key(VK_ESCAPE, true);
        control::key(VK_ESCAPE, false);
        for (int i = 0; i < 2000 && dlg.m_cancels == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control::key(VK_RETURN, true);
        control::key(VK_RETURN, false);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(dlg.m_cancels, 1);
}

// A dialog that moves from a press anywhere, posting the caption's press to itself.
class CDragAnywhereDlg : public CKeysDlg {
protected:
    afx_msg void OnLButtonDown(UINT, CPoint point) {
        PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDragAnywhereDlg, CKeysDlg)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class DialogMoves : public Dialogs, public ::testing::WithParamInterface<bool> {};

TEST_P(DialogMoves, APressWithTheCaptionHitCodeMovesTheDialogWithTheTouch) {
    bool anywhere = GetParam();
    CKeysDlg caption_dlg;
    CDragAnywhereDlg anywhere_dlg;
    CDialog& dlg = anywhere ? static_cast<CDialog&>(anywhere_dlg) : caption_dlg;
    RECT before{}, after{};
    std::thread user([&] {
        before = wait_front(u"Outer");
        int x = before.left + (anywhere ? 200 : 60), y = before.top + (anywhere ? 150 : 12);
        // A finger moves only once the window has taken the press.
        control::touch(control::Touch::Down, x, y);
        for (int i = 0; i < 2000 && !::GetCapture(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int step = 1; step <= 5; ++step)
            control::touch(control::Touch::Move, x + 12 * step, y + 8 * step);
        control::touch(control::Touch::Up, x + 60, y + 40);
        for (int i = 0; i < 2000; ++i) {
            for (auto& w : control::windows())
                if (w.title == u"Outer" && !w.parent) after = w.rect;
            if (after.left == before.left + 60 && after.top == before.top + 40) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        control::key(VK_RETURN, true);
        control::key(VK_RETURN, false);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(after.left - before.left, 60);
    EXPECT_EQ(after.top - before.top, 40);
    EXPECT_EQ(after.right - after.left, 400) << "moved, not resized";
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogMoves, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "press_anywhere" : "caption_bar");
});

// ---- Modeless child dialogs, placement, topmost ---------------------------------------

const AFX_DLGTEMPLATE kPanel{130,
                             u"",
                             200,
                             100,
                             {{1006, u"TESTCTL", u"", 10, 10, 50, 20, WS_VISIBLE},
                              {1007, u"TESTCTL", u"", 10, 40, 50, 20, 0}},
                             WS_CHILD | WS_VISIBLE};

TEST_F(Dialogs, AModelessChildDialogLivesInItsParentAndReportsNoWindowOnceGone) {
    CDialog outer(kOuter);
    ASSERT_TRUE(outer.Create(kOuter, nullptr));
    EXPECT_TRUE(outer.IsWindowVisible());
    CDialog panel(kPanel, &outer);
    ASSERT_TRUE(panel.Create(kPanel, &outer));
    EXPECT_EQ(panel.GetParent(), &outer);
    panel.SetWindowPos(nullptr, 7, 43, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect r;
    panel.GetWindowRect(&r);
    CRect o;
    outer.GetWindowRect(&o);
    EXPECT_EQ(r.TopLeft(), CPoint(o.left + 7, o.top + 43));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(panel.m_hWnd, 1006)));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(panel.m_hWnd, 1007))) << "a hidden control";

    // Topmost on and off, and centring on the screen.
    outer.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(outer.GetExStyle() & WS_EX_TOPMOST);
    outer.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(outer.GetExStyle() & WS_EX_TOPMOST);
    outer.CenterWindow();
    outer.GetWindowRect(&o);
    EXPECT_EQ(o, CRect(200, 90, 600, 390));
    CWinApp app(u"skywatch");
    HICON icon = app.LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(outer.SetIcon(icon, TRUE), nullptr);
    EXPECT_EQ(outer.GetIcon(TRUE), icon);
    // The finder's cursor is accepted and handed back.
    HCURSOR finder = app.LoadCursor(131);
    HCURSOR before = ::SetCursor(finder);
    EXPECT_EQ(::SetCursor(before), finder);

    // A narrowed panel clips its control: only the part inside the panel is drawn.
    outer.MoveWindow(0, 0, 250, 200);
    panel.MoveWindow(7, 100, 40, 100);  // clear of the outer dialog's own control
    cltest::drain();
    auto px = ce::ui::window_pixels(outer.m_hWnd);
    ASSERT_EQ(px.width, 250);
    auto control_pixels = [&](int x0, int x1) {
        int n = 0;
        for (int y = 100 + 10; y < 100 + 30; ++y)
            for (int x = x0; x < x1; ++x)
                n += (px.pixels[y * px.stride + x] & 0xFFFFFF) == 0x5A8CC8;
        return n;
    };
    EXPECT_EQ(control_pixels(17, 47), 30 * 20) << "the part inside the panel";
    EXPECT_EQ(control_pixels(47, 67), 0) << "nothing beyond the panel's edge";
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(panel.m_hWnd, 1006)));
    HWND bar = ::GetDlgItem(outer.m_hWnd, 0xFFFE);
    CRect bar_rect;
    ::GetWindowRect(bar, &bar_rect);
    EXPECT_EQ(bar_rect.Width(), 250) << "the caption bar follows the width";

    outer.DestroyWindow();  // takes the panel with it
    EXPECT_EQ(panel.GetSafeHwnd(), nullptr);
    EXPECT_EQ(outer.GetSafeHwnd(), nullptr);
}

// ---- The profile, written by another process ------------------------------------------

TEST(Profile, WrittenByOneProgramIsReadByAnotherWithDefaultsForMissingAndMismatchedValues) {
    ce::kernel::register_program(helper::kProgramPath, HU_HELPER_PROGRAM);
    std::u16string args = u"profile RQN";
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(helper::kProgramPath, args.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    ASSERT_EQ(code, 0u);

    CWinApp app(helper::kProfileApp);
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"WndName", u"Tarn"), u"Tarn")
        << "nothing is read before the key is set";
    app.SetRegistryKey(u"RQN");
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"WndName", u"Tarn"), u"대상 창");
    EXPECT_EQ(app.GetProfileString(u"FindTarget", u"ClsName", u"TarnClass"), u"TarnClass");
    EXPECT_EQ(app.GetProfileString(u"Path", u"LogFile"), u"\\SDMMC Card\\1.gps");
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"Detail", 0)), 1);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"NMEA", u"BAUD", 1)), -7);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"NMEA", u"COMPORT", -1)), -1);
    // A value of the other type reads as the default.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"TopMost", -1)), -1);
    EXPECT_EQ(app.GetProfileString(u"Path", u"Number", u"none"), u"none");
    // Another registry key is another profile.
    app.SetRegistryKey(u"LUMERA");
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"Option", u"Detail", 0)), 0);
    EXPECT_TRUE(app.WriteProfileInt(u"NMEA", u"COMPORT", 0));
    EXPECT_EQ(static_cast<int>(app.GetProfileInt(u"NMEA", u"COMPORT", -1)), 0);
}

}  // namespace
