// What the window system paints itself: class backgrounds through DefWindowProc's
// WM_ERASEBKGND, and message boxes with their caption, text and button captions.
#include <gtest/gtest.h>

#include <thread>

#include "ce/gdi.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "picture.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

constexpr COLORREF kGreen = 0x00408020;  // COLORREF is 0x00BBGGRR
// The same green in the order of a surface pixel: red 0x20, green 0x80, blue 0x40.
constexpr uint32_t kGreenXrgb = 0x208040;
constexpr uint32_t kRedXrgb = 0xFF0000;

// Reads one pixel of the window's surface, so x and y must lie inside the window. The stride
// counts pixels, not bytes, and the mask drops the top byte so that the result compares with plain
// XRGB constants.
uint32_t surface_at(HWND h, int x, int y) {
    auto px = ce::ui::window_pixels(h);
    return px.pixels[size_t(y) * px.stride + x] & 0xFFFFFF;
}

class Background : public ::testing::Test {
protected:
    void SetUp() override {
        brush_ = CreateSolidBrush(kGreen);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hbrBackground = brush_;
        wc.lpszClassName = u"Brushed";
        RegisterClassW(&wc);
        // Only the brush and the name change, so a different result for the two classes can come
        // only from the brush.
        wc.hbrBackground = nullptr;
        wc.lpszClassName = u"Bare";
        RegisterClassW(&wc);
    }
    void TearDown() override { DeleteObject(brush_); }
    HBRUSH brush_ = nullptr;
};

TEST_F(Background, DefWindowProcErasesWithTheClassBrushOnlyWhenThereIsOne) {
    struct Case {
        const char16_t* cls;
        LRESULT erased;
        uint32_t pixel;
        BOOL f_erase;  // what BeginPaint then leaves for the window's own paint code
    };
    for (const Case& c : {Case{u"Brushed", 1, kGreenXrgb, FALSE}, Case{u"Bare", 0, 0, TRUE}}) {
        SCOPED_TRACE(ce::to_utf8(c.cls));
        HWND h = CreateWindowExW(0, c.cls, u"bg", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                 nullptr, nullptr, nullptr);
        drain();
        EXPECT_EQ(surface_at(h, 5, 5), c.pixel);
        // The last pixel of the 40 x 30 window: the fill has to reach the far corner.
        EXPECT_EQ(surface_at(h, 39, 29), c.pixel);
        HDC dc = GetDC(h);
        EXPECT_EQ(SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), c.erased);
        ReleaseDC(h, dc);
        // TRUE asks for an erase, which BeginPaint tries through WM_ERASEBKGND; fErase stays set
        // when the window procedure did not do it.
        InvalidateRect(h, nullptr, TRUE);
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EXPECT_EQ(ps.fErase, c.f_erase);
        EndPaint(h, &ps);
        DestroyWindow(h);
    }
}

TEST_F(Background, OnlyTheInvalidatedPartIsErasedAndOnlyWhenAsked) {
    for (BOOL erase : {TRUE, FALSE}) {
        SCOPED_TRACE(erase ? "erase" : "no erase");
        HWND h = CreateWindowExW(0, u"Brushed", u"bg", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                 nullptr, nullptr, nullptr);
        drain();
        HDC dc = GetDC(h);
        HBRUSH red = CreateSolidBrush(0x000000FF);
        RECT all{0, 0, 40, 30};
        // Red everywhere first, so that a later green pixel can only come from an erase.
        FillRect(dc, &all, red);
        DeleteObject(red);
        ReleaseDC(h, dc);
        RECT part{0, 0, 10, 10};
        InvalidateRect(h, &part, erase);
        drain();
        // (5, 5) lies in the invalidated 10 x 10 corner and (20, 20) outside it, so the second
        // point stays red in both rounds.
        EXPECT_EQ(surface_at(h, 5, 5), erase ? kGreenXrgb : kRedXrgb);
        EXPECT_EQ(surface_at(h, 20, 20), kRedXrgb);
        DestroyWindow(h);
    }
}

// The box is centred: 400 x 200 at (200, 140), a 40-pixel caption bar, the buttons 48 high
// 16 above its bottom edge.
constexpr RECT kCaptionBar{216, 146, 584, 174};
// The box spans y 140 to 340, so the caption bar ends at 180 and the buttons begin at 340 - 16 -
// 48 = 276; 188 to 262 keeps clear of both.
constexpr RECT kBody{216, 188, 584, 262};
constexpr RECT kYes{259, 282, 367, 318};  // inside the frames of the two buttons
constexpr RECT kNo{432, 282, 540, 318};

// Pixels counted as text: light ones on the caption bar, dark ones on the body and the buttons.
struct Look {
    int caption_light = 0;
    int body_dark = 0;
    int yes_dark = 0;
    int no_dark = 0;
};

Look look_of(const Picture& p) {
    return Look{p.count(kCaptionBar, is_light), p.count(kBody, is_dark), p.count(kYes, is_dark),
                p.count(kNo, is_dark)};
}

TEST(MessageBoxLook, ShowsItsCaptionItsTextAndItsButtonCaptions) {
    struct Case {
        const char16_t* text;
        bool has_text;
    };
    for (const Case& c : {Case{u"", false}, Case{u"Delete all entries of the phone book?", true}}) {
        SCOPED_TRACE(ce::to_utf8(c.text));
        auto file = ce::runtime::root_dir() / "box.png";
        Look seen;
        // MessageBoxW blocks the test's thread, so a second thread has to look and answer. Only
        // that thread writes `seen` until the join, so it needs no lock.
        std::thread looker([&] {
            // The box paints on its own thread: look until it is complete, then answer.
            auto complete = [&] {
                if (!ce::ui::control::shot(file)) return false;
                auto p = read_png(file);
                if (!p) return false;
                seen = look_of(*p);
                return seen.caption_light > 30 && seen.yes_dark > 20 && seen.no_dark > 20 &&
                       (!c.has_text || seen.body_dark > 60);
            };
            // The tries are bounded and the answer is given even if the box never looks complete:
            // MessageBoxW then returns and the counts below fail, instead of the test hanging.
            for (int i = 0; i < 2000 && !complete(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ce::ui::control::answer_box(IDNO);
        });
        EXPECT_EQ(MessageBoxW(nullptr, c.text, u"Phone book", MB_YESNO), IDNO);
        looker.join();
        EXPECT_GT(seen.caption_light, 30) << "no caption text";
        EXPECT_GT(seen.yes_dark, 20) << "no caption on the Yes button";
        EXPECT_GT(seen.no_dark, 20) << "no caption on the No button";
        // With an empty text, even one dark pixel in the body is an error.
        if (c.has_text)
            EXPECT_GT(seen.body_dark, 60) << "no text";
        else
            EXPECT_EQ(seen.body_dark, 0) << "drew something where no text is";
    }
}

}  // namespace
