// Window objects and their windows: binding at creation, the handle maps, destruction.
#include <gtest/gtest.h>

#include "ce/afxwin.h"
#include "classlib_test_util.h"

namespace {

LRESULT plain_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 9) return 99;  // the class's own answer
    return DefWindowProcW(h, msg, wp, lp);
}

HWND plain_window(const char16_t* title) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"Plain";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"Plain", title, WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr,
                           nullptr);
}

struct Life {
    int created = 0;
    int destroyed = 0;
    int post_nc_destroy = 0;
    int deleted = 0;
    HWND hwnd_at_create = nullptr;
};
Life g_life;

class CTracked : public CWnd {
public:
    ~CTracked() override { ++g_life.deleted; }
    int create_result = 0;

protected:
    void PostNcDestroy() override { ++g_life.post_nc_destroy; }
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        ++g_life.created;
        g_life.hwnd_at_create = m_hWnd;
        return CWnd::OnCreate(cs) == -1 ? -1 : create_result;
    }
    afx_msg void OnDestroy() { ++g_life.destroyed; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTracked, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

class CHeapFrame : public CFrameWnd {
public:
    ~CHeapFrame() override { ++g_life.deleted; }
    int create_result = 0;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        return create_result;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHeapFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

class Windows : public ::testing::Test {
protected:
    void SetUp() override { g_life = {}; }
};

TEST_F(Windows, AWindowMadeElsewhereGetsATemporaryWrapperThatWorks) {
    HWND h = plain_window(u"foreign");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    CWnd* w = CWnd::FromHandle(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_hWnd, h);
    EXPECT_EQ(CWnd::FromHandle(h), w) << "one wrapper per window until the loop idles";
    CString title;
    w->GetWindowText(title);
    EXPECT_EQ(title, u"foreign");
    EXPECT_EQ(w->SendMessage(WM_USER + 9), 99) << "the window keeps its own procedure";
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    DestroyWindow(h);
}

TEST_F(Windows, FindWindowWrapsAWindowOfAnotherKindByTitle) {
    HWND h = plain_window(u"ZAL_POPUPSCREEN");
    CWnd* w = CWnd::FindWindow(nullptr, u"ZAL_POPUPSCREEN");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetSafeHwnd(), h);
    EXPECT_EQ(CWnd::FindWindow(nullptr, u"ZAL_NOBODY"), nullptr);
    DestroyWindow(h);
}

TEST_F(Windows, CreateBindsTheObjectBeforeWmCreateAndDestroyUnbindsIt) {
    CTracked w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, u"t", WS_POPUP, CRect(0, 0, 30, 20), nullptr, 0));
    EXPECT_EQ(g_life.created, 1);
    EXPECT_EQ(g_life.hwnd_at_create, w.m_hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    HWND h = w.m_hWnd;
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_EQ(g_life.destroyed, 1);
    EXPECT_EQ(g_life.post_nc_destroy, 1);
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Windows, TheObjectsEndDestroysItsWindowWithoutCallingBackIntoIt) {
    HWND h = nullptr;
    {
        CTracked w;
        ASSERT_TRUE(w.CreateEx(0, nullptr, u"t", WS_POPUP, CRect(0, 0, 30, 20), nullptr, 0));
        h = w.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(g_life.destroyed, 0) << "the object was already going";
    EXPECT_EQ(g_life.post_nc_destroy, 0);
}

TEST_F(Windows, OnCreateRefusingFailsCreationAndLeavesNoWindow) {
    CTracked w;
    w.create_result = -1;
    EXPECT_FALSE(w.CreateEx(0, nullptr, u"no", WS_POPUP, CRect(0, 0, 30, 20), nullptr, 0));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"no"), nullptr);
    EXPECT_EQ(g_life.post_nc_destroy, 1);
}

TEST_F(Windows, AHeapFrameDeletesItselfWithItsWindow) {
    auto* f = new CHeapFrame;
    ASSERT_TRUE(f->Create(nullptr, u"frame"));
    RECT r;
    f->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN)) << "the default rectangle";
    f->SendMessage(WM_CLOSE);
    EXPECT_EQ(g_life.deleted, 1);
    EXPECT_EQ(FindWindowW(nullptr, u"frame"), nullptr);
}

TEST_F(Windows, AMainFrameThatRefusesCreationIsDeletedAndNoLongerTheMainWindow) {
    CWinApp app;
    auto* f = new CHeapFrame;
    f->create_result = -1;
    app.m_pMainWnd = f;
    EXPECT_FALSE(f->LoadFrame(128));
    EXPECT_EQ(g_life.deleted, 1);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST_F(Windows, ChildrenFindTheirParentObjectAndControlId) {
    CTracked parent, child;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"p", WS_POPUP, CRect(0, 0, 100, 100), nullptr, 0));
    ASSERT_TRUE(child.Create(nullptr, u"c", WS_VISIBLE, CRect(10, 10, 40, 30), &parent, 1001));
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.GetDlgCtrlID(), 1001);
    EXPECT_EQ(parent.GetDlgItem(1001), &child);
    CRect rc;
    child.GetClientRect(&rc);
    EXPECT_EQ(rc, CRect(0, 0, 30, 20));
    child.MoveWindow(0, 0, 50, 60);
    child.GetClientRect(&rc);
    EXPECT_EQ(rc.Size(), CSize(50, 60));
}

TEST_F(Windows, AClassWithItsOwnProcedureIsTakenOverAfterCreation) {
    plain_window(u"warmup");  // registers "Plain"
    CTracked w;
    ASSERT_TRUE(w.CreateEx(0, u"Plain", u"sub", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    EXPECT_EQ(w.SendMessage(WM_USER + 9), 99) << "unhandled messages reach the class's procedure";
    w.DestroyWindow();
    EXPECT_EQ(g_life.destroyed, 1) << "the map sees messages once the object took over";
}

TEST_F(Windows, SetWindowPosTakesTheZOrderObjects) {
    CTracked a;
    ASSERT_TRUE(
        a.CreateEx(0, nullptr, u"a", WS_POPUP | WS_VISIBLE, CRect(0, 0, 10, 10), nullptr, 0));
    EXPECT_TRUE(a.SetWindowPos(&CWnd::wndTopMost, 5, 6, 70, 80, SWP_SHOWWINDOW));
    EXPECT_TRUE(GetWindowLongW(a.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    CRect r;
    a.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(5, 6, 75, 86));
    EXPECT_TRUE(a.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(GetWindowLongW(a.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace
