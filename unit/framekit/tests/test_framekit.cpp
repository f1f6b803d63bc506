// TWnd's creation, binding and message routing, and the three DrawBitmap forms.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "TWnd.h"
#include "ce/clock.h"
#include "ce/gdi_image.h"
#include "ce/ui_control.h"
#include "ce/pump.h"
#include "ce/winuser.h"

namespace {

using ce::ui::control::Touch;

// Pumps this thread's messages until pred() holds; the limit is only a safety net.
bool pump_until(const std::function<bool()>& pred, int limit_ms = 10000) {
    ce::testing::drain(ce::testing::Translate::yes);
    return ce::testing::pump_until(pred, std::chrono::milliseconds(limit_ms),
                                   ce::testing::Translate::yes);
}

struct Recorder : TWnd {
    std::vector<UINT> messages;
    HWND handle_at_create = nullptr;
    LRESULT create_answer = 0;

    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
        messages.push_back(msg);
        if (msg == WM_CREATE) {
            handle_at_create = GetHandle();
            return create_answer;
        }
        return TWnd::ProcessMessage(hwnd, msg, wp, lp);
    }
    bool saw(UINT msg) const {
        return std::find(messages.begin(), messages.end(), msg) != messages.end();
    }
};

TEST(TWnd, CreateRegistersTheDefaultClassAndBindsTheObjectBeforeWmCreate) {
    Recorder w;
    HWND h = w.Create(nullptr, u"PLAIN", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    EXPECT_EQ(w.GetHandle(), h);
    EXPECT_EQ(w.handle_at_create, h) << "bound before WM_CREATE";
    EXPECT_EQ(TWnd::FromHandle(h), &w);
    WNDCLASSW wc{};
    ASSERT_TRUE(GetClassInfoW(nullptr, TWnd::kDefaultClass, &wc));
    EXPECT_TRUE(wc.style & CS_DBLCLKS);
    EXPECT_EQ(FindWindowW(nullptr, u"PLAIN"), h);

    // A named class is registered once and serves the next object too.
    Recorder a, b;
    ASSERT_TRUE(a.Create(u"ZAL_TEST", u"A", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
    ASSERT_TRUE(b.Create(u"ZAL_TEST", u"B", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr));
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(a.Create(u"ZAL_TEST", u"A2", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr),
              nullptr)
        << "one window per object";
}

TEST(TWnd, AWindowWhoseCreateRefusesGivesZero) {
    Recorder w;
    w.create_answer = -1;
    EXPECT_EQ(w.Create(nullptr, u"NO", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(w.GetHandle(), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"NO"), nullptr);
}

TEST(TWnd, DestroyingPostsNoQuitAndUnbinds) {
    Recorder w;
    HWND h = w.Create(nullptr, u"GONE", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_TRUE(w.saw(WM_DESTROY));
    EXPECT_EQ(w.GetHandle(), nullptr);
    EXPECT_EQ(TWnd::FromHandle(h), nullptr);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no WM_QUIT";

    // The object's end destroys a window still there, without calling back into it.
    auto later = std::make_unique<Recorder>();
    HWND h2 = later->Create(nullptr, u"END", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h2);
    later.reset();
    EXPECT_FALSE(IsWindow(h2));
}

TEST(TWnd, DoubleTapsAreDelivered) {
    ce::clock::use_manual();
    Recorder w;
    ASSERT_TRUE(w.Create(nullptr, u"TAPS", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr,
                         nullptr));
    ce::ui::control::touch(Touch::Down, 100, 100);
    ce::ui::control::touch(Touch::Up, 100, 100);
    ce::clock::advance(100);
    ce::ui::control::touch(Touch::Down, 100, 100);
    EXPECT_TRUE(pump_until([&] { return w.saw(WM_LBUTTONDBLCLK); }));
}

// A 32-bit DIB section of w x h pixels and its bits.
struct Dib {
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    Dib(int w, int h) {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
    }
    ~Dib() { DeleteObject(bitmap); }
};

TEST(DrawBitmap, WholeStretchedAndFromASourceOffset) {
    // Source 4 x 2: pixel (x, y) is 0x10 x + y + 1.
    Dib source(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) source.bits[y * 4 + x] = uint32_t(0x10 * x + y + 1);
    Dib target(8, 8);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target.bitmap);
    auto at = [&](int x, int y) { return target.bits[y * 8 + x] & 0xFFFFFFu; };
    auto clear = [&] {
        for (int i = 0; i < 64; ++i) target.bits[i] = 0;
    };

    ASSERT_TRUE(DrawBitmap(dc, 1, 2, source.bitmap));
    EXPECT_EQ(at(1, 2), 0x01u);
    EXPECT_EQ(at(4, 3), 0x32u);
    EXPECT_EQ(at(5, 3), 0u) << "the whole bitmap and no more";

    clear();
    ASSERT_TRUE(DrawBitmap(dc, 0, 0, 8, 4, source.bitmap));
    EXPECT_EQ(at(0, 0), 0x01u);
    EXPECT_EQ(at(7, 3), 0x32u) << "stretched to 8 x 4";
    EXPECT_EQ(at(0, 4), 0u);

    clear();
    ASSERT_TRUE(DrawBitmap(dc, 5, 5, 2, 1, source.bitmap, 2, 1));
    EXPECT_EQ(at(5, 5), 0x22u);
    EXPECT_EQ(at(6, 5), 0x32u);
    EXPECT_EQ(at(5, 6), 0u);

    EXPECT_FALSE(DrawBitmap(dc, 0, 0, nullptr));
    EXPECT_FALSE(DrawBitmap(nullptr, 0, 0, 4, 2, source.bitmap));
    SelectObject(dc, old);
    DeleteDC(dc);
}

}  // namespace
