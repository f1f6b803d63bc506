// Message maps: each entry kind cracks its parameters for the handler, derived maps come
// before their base's, and what no map takes goes to the default procedure.
#include <gtest/gtest.h>

#include "ce/afxwin.h"

namespace {

// Registered in the fixture: the window system is not to be reached before the test main
// has set up the test's unit.
UINT g_uNamed = 0;
const UINT g_uNever = 0;  // a registration that failed

struct Seen {
    std::vector<std::string> calls;
    CPoint point;
    UINT flags = 0, ch = 0, repeat = 0, key_flags = 0;
    int cx = 0, cy = 0;
    std::string copied;
};
Seen g_seen;

class CBase : public CWnd {
protected:
    afx_msg LRESULT OnShared(WPARAM wp, LPARAM) {
        g_seen.calls.push_back("base shared " + std::to_string(wp));
        return 1;
    }
    afx_msg LRESULT OnBaseOnly(WPARAM, LPARAM) {
        g_seen.calls.push_back("base only");
        return 2;
    }
    afx_msg void OnTimer(UINT_PTR id) {
        g_seen.calls.push_back("base timer " + std::to_string(id));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBase, CWnd)
ON_MESSAGE(WM_USER + 1, &CBase::OnShared)
ON_MESSAGE(WM_USER + 2, &CBase::OnBaseOnly)
ON_WM_TIMER()
END_MESSAGE_MAP()

class CDerived : public CBase {
public:
    void AppAbout() { g_seen.calls.push_back("about"); }

protected:
    afx_msg LRESULT OnShared(WPARAM wp, LPARAM lp) {
        g_seen.calls.push_back("derived shared " + std::to_string(wp) + " " + std::to_string(lp));
        return 10;
    }
    afx_msg LRESULT OnNamed(WPARAM wp, LPARAM) {
        g_seen.calls.push_back("named " + std::to_string(wp));
        return 20;
    }
    afx_msg LRESULT OnNever(WPARAM, LPARAM) {
        g_seen.calls.push_back("never");
        return 0;
    }
    afx_msg void OnLButtonDown(UINT flags, CPoint p) {
        g_seen.flags = flags;
        g_seen.point = p;
    }
    afx_msg void OnKeyDown(UINT ch, UINT repeat, UINT flags) {
        g_seen.ch = ch;
        g_seen.repeat = repeat;
        g_seen.key_flags = flags;
    }
    afx_msg void OnSize(UINT, int cx, int cy) {
        g_seen.cx = cx;
        g_seen.cy = cy;
    }
    afx_msg BOOL OnCopyData(CWnd*, COPYDATASTRUCT* cds) {
        g_seen.copied.assign(static_cast<const char*>(cds->lpData), cds->cbData);
        return TRUE;
    }
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return dc != nullptr ? 7 : 0; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerived, CBase)
ON_MESSAGE(WM_USER + 1, &CDerived::OnShared)
ON_REGISTERED_MESSAGE(g_uNamed, &CDerived::OnNamed)
ON_REGISTERED_MESSAGE(g_uNever, &CDerived::OnNever)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_SIZE()
ON_WM_COPYDATA()
ON_WM_ERASEBKGND()
ON_COMMAND(ID_APP_ABOUT, &CDerived::AppAbout)
END_MESSAGE_MAP()

class MessageMap : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = {};
        g_uNamed = RegisterWindowMessageW(u"CLASSLIB_TEST_NAMED");
        ASSERT_TRUE(w.CreateEx(0, nullptr, u"map", WS_POPUP, CRect(0, 0, 40, 30), nullptr, 0));
    }
    CDerived w;
};

TEST_F(MessageMap, DerivedEntriesComeFirstAndBaseEntriesStillServe) {
    EXPECT_EQ(w.SendMessage(WM_USER + 1, 4, 5), 10);
    EXPECT_EQ(w.SendMessage(WM_USER + 2), 2);
    EXPECT_EQ(w.SendMessage(WM_TIMER, 3), 0);
    std::vector<std::string> want{"derived shared 4 5", "base only", "base timer 3"};
    EXPECT_EQ(g_seen.calls, want);
}

TEST_F(MessageMap, RegisteredMessagesMatchTheirNumberAndAFailedRegistrationMatchesNothing) {
    ASSERT_NE(g_uNamed, 0u);
    EXPECT_EQ(w.SendMessage(g_uNamed, 8), 20);
    w.SendMessage(WM_NULL);
    std::vector<std::string> want{"named 8"};
    EXPECT_EQ(g_seen.calls, want);
}

TEST_F(MessageMap, MouseAndKeyParametersAreCrackedSigned) {
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 300));
    EXPECT_EQ(g_seen.flags, static_cast<UINT>(MK_LBUTTON));
    EXPECT_EQ(g_seen.point, CPoint(-5, 300));
    w.SendMessage(WM_KEYDOWN, VK_RETURN, MAKELPARAM(2, 0x1C));
    EXPECT_EQ(g_seen.ch, static_cast<UINT>(VK_RETURN));
    EXPECT_EQ(g_seen.repeat, 2u);
    EXPECT_EQ(g_seen.key_flags, 0x1Cu);
}

TEST_F(MessageMap, SizeCopyDataAndEraseReachTheirHandlers) {
    w.MoveWindow(0, 0, 120, 80);
    EXPECT_EQ(g_seen.cx, 120);
    EXPECT_EQ(g_seen.cy, 80);
    std::string text = "record";
    COPYDATASTRUCT cds{1, static_cast<DWORD>(text.size()), text.data()};
    EXPECT_EQ(w.SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    EXPECT_EQ(g_seen.copied, "record");
    HDC dc = GetDC(w.m_hWnd);
    EXPECT_EQ(w.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc)), 7);
    ReleaseDC(w.m_hWnd, dc);
}

TEST_F(MessageMap, CommandsRunTheirEntryAndUnknownCommandsAreNotHandled) {
    EXPECT_EQ(w.SendMessage(WM_COMMAND, ID_APP_ABOUT), 1);
    EXPECT_EQ(w.SendMessage(WM_COMMAND, ID_APP_EXIT), 0);
    AFX_CMDHANDLERINFO info{};
    EXPECT_TRUE(w.OnCmdMsg(ID_APP_ABOUT, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(info.pTarget, &w);
    std::vector<std::string> want{"about"};
    EXPECT_EQ(g_seen.calls, want) << "asking for the handler does not run it";
}

TEST_F(MessageMap, WhatNoMapTakesGoesToTheDefaultProcedure) {
    w.SetWindowText(u"renamed");
    CString text;
    w.GetWindowText(text);
    EXPECT_EQ(text, u"renamed");
    EXPECT_EQ(w.GetWindowTextLength(), 7);
}

// A WindowProc override sees every message and passes it on, as the unit's frames do.
class CWatcher : public CBase {
public:
    std::vector<UINT> seen;

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        seen.push_back(message);
        return CBase::WindowProc(message, wp, lp);
    }
};

TEST(WindowProcOverride, SeesCreationFirstAndStillDispatchesThroughTheMap) {
    g_seen = {};
    CWatcher w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"watch", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    ASSERT_GE(w.seen.size(), 2u);
    EXPECT_EQ(w.seen[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(w.seen[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(w.SendMessage(WM_USER + 2), 2);
    EXPECT_EQ(w.seen.back(), static_cast<UINT>(WM_USER + 2));
}

}  // namespace
