// Document/view: a template of a document, a frame and a view, made from an empty command
// line; the view fills the frame and is its active view; closing the frame ends the loop
// and frees all three.
#include <gtest/gtest.h>

#include "ce/afxwin.h"
#include "ce/clock.h"
#include "classlib_test_util.h"

namespace {

struct Counts {
    int docs = 0, frames = 0, views = 0;
    int doc_gone = 0, frame_gone = 0, view_gone = 0;
    int initial_updates = 0;
    int draws = 0;
};
Counts g;

class CTestDoc : public CDocument {
    DECLARE_DYNCREATE(CTestDoc)

public:
    CTestDoc() { ++g.docs; }
    ~CTestDoc() override { ++g.doc_gone; }
};
IMPLEMENT_DYNCREATE(CTestDoc, CDocument)

class CTestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CTestFrame)

public:
    CTestFrame() { ++g.frames; }
    ~CTestFrame() override { ++g.frame_gone; }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        SetWindowText(u"DOCVIEW");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

class CTestView : public CView {
    DECLARE_DYNCREATE(CTestView)

public:
    CTestView() { ++g.views; }
    ~CTestView() override { ++g.view_gone; }
    void OnInitialUpdate() override { ++g.initial_updates; }
    void OnDraw(CDC*) override { ++g.draws; }
};
IMPLEMENT_DYNCREATE(CTestView, CView)

class CDocApp : public CWinApp {
public:
    BOOL InitInstance() override {
        AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc),
                                              RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView)));
        CCommandLineInfo info;
        ParseCommandLine(info);
        return ProcessShellCommand(info);
    }
};

class DocView : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        g = {};
    }
};

TEST_F(DocView, AnEmptyCommandLineMakesOneDocumentFrameAndViewAndClosingFreesThem) {
    CDocApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(g.docs, 1);
    EXPECT_EQ(g.frames, 1);
    EXPECT_EQ(g.views, 1);
    EXPECT_EQ(g.initial_updates, 1);

    auto* frame = dynamic_cast<CTestFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr) << "the frame is the main window";
    EXPECT_TRUE(frame->IsWindowVisible());
    CView* view = frame->GetActiveView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsKindOf(RUNTIME_CLASS(CTestView)));
    EXPECT_EQ(view->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(frame->GetDlgItem(AFX_IDW_PANE_FIRST), view);
    EXPECT_EQ(view->GetParentFrame(), frame);
    ASSERT_NE(view->GetDocument(), nullptr);
    EXPECT_TRUE(view->GetDocument()->IsKindOf(RUNTIME_CLASS(CTestDoc)));
    cltest::drain();
    EXPECT_GE(g.draws, 1) << "the view drew once the frame was shown";

    // The view fills the frame's client area, also after the frame is resized.
    CRect client, pane;
    frame->GetClientRect(&client);
    view->GetClientRect(&pane);
    EXPECT_EQ(pane, client);
    frame->MoveWindow(10, 20, 300, 200);
    view->GetClientRect(&pane);
    EXPECT_EQ(pane, CRect(0, 0, 300, 200));

    frame->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(g.view_gone, 1);
    EXPECT_EQ(g.doc_gone, 1);
    EXPECT_EQ(g.frame_gone, 1);
}

TEST_F(DocView, ACommandLineFileIsOpenedAndFlagsAreLeftToTheProgram) {
    CDocApp app;
    std::u16string line = u"/silent \"\\NAND Flash\\a b.txt\" -x";
    app.m_lpCmdLine = line.data();
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_strFileName, u"\\NAND Flash\\a b.txt");
    app.AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc),
                                              RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CTestView)));
    ASSERT_TRUE(app.ProcessShellCommand(info));
    auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetActiveView()->GetDocument()->GetPathName(), u"\\NAND Flash\\a b.txt");
    frame->DestroyWindow();
    EXPECT_EQ(g.view_gone + g.doc_gone + g.frame_gone, 3);
}

// A frame whose view class cannot be made fails to start, and nothing is left behind.
class CNotAView : public CDocument {
    DECLARE_DYNCREATE(CNotAView)
};
IMPLEMENT_DYNCREATE(CNotAView, CDocument)

TEST_F(DocView, ATemplateWhoseViewCannotBeMadeMakesNothingAndLeaksNothing) {
    CDocApp app;
    app.AddDocTemplate(new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc),
                                              RUNTIME_CLASS(CTestFrame), RUNTIME_CLASS(CNotAView)));
    CCommandLineInfo info;
    EXPECT_FALSE(app.ProcessShellCommand(info));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(g.docs, g.doc_gone);
    EXPECT_EQ(g.frames, g.frame_gone);
}

TEST_F(DocView, AFrameCreatedWithoutAContextHasNoView) {
    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"plain"));
    EXPECT_EQ(frame->GetActiveView(), nullptr);
    EXPECT_EQ(::GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST), nullptr);
    frame->DestroyWindow();
}

}  // namespace
