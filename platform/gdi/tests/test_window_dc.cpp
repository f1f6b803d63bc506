// Window DCs over the window system's surfaces: a child's DC writes at its offset inside
// its top-level surface and only where the child is visible; BeginPaint erases on request.
#include <gtest/gtest.h>

#include "ce/message.h"
#include "ce/window.h"
#include "ce/window_surface.h"
#include "gdi_test_util.h"

namespace {

int g_erases = 0;

LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        ++g_erases;
        RECT r{0, 0, 1000, 1000};
        FillRect(reinterpret_cast<HDC>(wp), &r,
                 reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        return 1;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

class WindowDc : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"GdiTest";
        RegisterClassW(&wc);
        top = CreateWindowExW(0, u"GdiTest", u"GdiTop", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40,
                              nullptr, nullptr, nullptr, nullptr);
        child = CreateWindowExW(0, u"GdiTest", u"", WS_CHILD | WS_VISIBLE, 10, 5, 30, 20, top,
                                nullptr, nullptr, nullptr);
        ASSERT_TRUE(top && child);
        // A sibling above the child covers its right part.
        cover = CreateWindowExW(0, u"GdiTest", u"", WS_CHILD | WS_VISIBLE, 30, 0, 30, 40, top,
                                nullptr, nullptr, nullptr);
    }
    void TearDown() override { DestroyWindow(top); }
    uint32_t at(int x, int y) {
        auto pb = ce::ui::window_pixels(top);
        return pb.pixels[y * pb.stride + x] & 0xFFFFFF;
    }
    HWND top = nullptr, child = nullptr, cover = nullptr;
};

TEST_F(WindowDc, ChildDrawsAtItsOffsetAndOnlyWhereVisible) {
    auto pb = ce::ui::window_pixels(top);
    ASSERT_NE(pb.pixels, nullptr);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    RECT all{-100, -100, 100, 100};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    EXPECT_EQ(at(10, 5), 0xFFFFFFu);
    EXPECT_EQ(at(29, 24), 0xFFFFFFu);
    EXPECT_NE(at(9, 5), 0xFFFFFFu);
    EXPECT_NE(at(10, 4), 0xFFFFFFu);
    EXPECT_NE(at(30, 10), 0xFFFFFFu) << "drew over the sibling above it";
    EXPECT_NE(at(20, 25), 0xFFFFFFu);
}

TEST_F(WindowDc, BeginPaintErasesAndLimitsDrawingToTheUpdateRegion) {
    PAINTSTRUCT ps;
    EndPaint(child, (BeginPaint(child, &ps), &ps));  // take whatever is pending
    RECT part{0, 0, 5, 5};
    InvalidateRect(child, &part, TRUE);
    g_erases = 0;
    HDC dc = BeginPaint(child, &ps);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(g_erases, 1);
    EXPECT_FALSE(ps.fErase);
    EXPECT_EQ(ps.rcPaint.right, 5);
    RECT all{0, 0, 30, 20};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(EndPaint(child, &ps));
    EXPECT_EQ(at(14, 9), 0xFFFFFFu);
    EXPECT_NE(at(15, 9), 0xFFFFFFu) << "painted outside the update region";
}

TEST_F(WindowDc, TheScreenDcMakesCompatibleObjectsAndDrawsNothing) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    EXPECT_NE(mem, nullptr);
    DeleteDC(mem);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
}

}  // namespace
