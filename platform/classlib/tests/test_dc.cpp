// CDC and the GDI objects: a memory DC over a bitmap, object selection, and the paint DC
// of a window's WM_PAINT.
#include <gtest/gtest.h>

#include "ce/afxwin.h"
#include "classlib_test_util.h"

namespace {

class Buffer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(nullptr, 8, 4));
        old = dc.SelectObject(&bitmap);
    }
    void TearDown() override { dc.SelectObject(old); }
    CDC dc;
    CBitmap bitmap;
    CBitmap* old = nullptr;
};

TEST_F(Buffer, FillSolidRectPaintsExactlyTheRectangle) {
    dc.FillSolidRect(0, 0, 8, 4, RGB(0, 0, 0));
    dc.FillSolidRect(CRect(2, 1, 4, 3), RGB(255, 0, 255));
    EXPECT_EQ(dc.GetPixel(2, 1), RGB(255, 0, 255));
    EXPECT_EQ(dc.GetPixel(3, 2), RGB(255, 0, 255));
    EXPECT_EQ(dc.GetPixel(4, 2), RGB(0, 0, 0)) << "the right edge is outside";
    EXPECT_EQ(dc.GetPixel(1, 1), RGB(0, 0, 0));
    BITMAP bm{};
    EXPECT_GT(bitmap.GetBitmap(&bm), 0);
    EXPECT_EQ(bm.bmWidth, 8);
    EXPECT_EQ(bm.bmHeight, 4);
}

TEST_F(Buffer, SelectObjectReturnsWhatWasSelectedBefore) {
    CBitmap other;
    ASSERT_TRUE(other.CreateCompatibleBitmap(&dc, 2, 2));
    CBitmap* was = dc.SelectObject(&other);
    ASSERT_NE(was, nullptr);
    EXPECT_EQ(was->GetSafeHandle(), bitmap.GetSafeHandle());
    EXPECT_EQ(static_cast<HBITMAP>(*dc.SelectObject(was)), static_cast<HBITMAP>(other));
}

TEST_F(Buffer, BitBltCopiesBetweenWrappedDCs) {
    dc.FillSolidRect(0, 0, 8, 4, RGB(10, 20, 30));
    CDC copy;
    ASSERT_TRUE(copy.CreateCompatibleDC(&dc));
    CBitmap target;
    ASSERT_TRUE(target.CreateCompatibleBitmap(&dc, 8, 4));
    CBitmap* prev = copy.SelectObject(&target);
    EXPECT_TRUE(copy.BitBlt(0, 0, 8, 4, &dc, 0, 0, SRCCOPY));
    EXPECT_EQ(copy.GetPixel(7, 3), RGB(10, 20, 30));
    copy.SelectObject(prev);
}

TEST_F(Buffer, TextCallsTakeACStringAndAFontObject) {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_BOLD;
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    CFont* was = dc.SelectObject(&font);
    CString text(u"FM1");
    CSize size = dc.GetTextExtent(text);
    EXPECT_GT(size.cx, 0);
    EXPECT_GT(size.cy, 0);
    CRect r(0, 0, 8, 4);
    dc.SetBkMode(TRANSPARENT);
    EXPECT_GT(dc.DrawText(text, &r, DT_SINGLELINE), 0);
    dc.SelectObject(was);
}

int g_paints = 0;

class CPainted : public CWnd {
protected:
    afx_msg void OnPaint() {
        CPaintDC dc(this);
        ++g_paints;
        dc.FillSolidRect(0, 0, 4, 4, RGB(0, 255, 0));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPainted, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(PaintDC, APaintHandlerValidatesItsWindowSoItPaintsOncePerInvalidation) {
    CPainted w;
    ASSERT_TRUE(
        w.CreateEx(0, nullptr, u"paint", WS_POPUP | WS_VISIBLE, CRect(0, 0, 4, 4), nullptr, 0));
    cltest::drain();
    int first = g_paints;
    EXPECT_GE(first, 1);
    cltest::drain();
    EXPECT_EQ(g_paints, first);
    w.Invalidate(FALSE);
    cltest::drain();
    EXPECT_EQ(g_paints, first + 1);
    CClientDC client(&w);
    EXPECT_EQ(client.GetPixel(1, 1), RGB(0, 255, 0));
}

}  // namespace
