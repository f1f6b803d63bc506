// The screen's displays: which backend HEADUNIT_DISPLAY chooses, what the server presents
// to the headless one (only changes, composed bottom to top), and input from a display
// reaching windows the way injected input does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "ce/headless_display.h"
#include "ce/testing.h"
#include "ce/ui_server.h"
#include "ce/window_surface.h"
#include "ui_test_util.h"

using namespace uitest;
using ce::ui::server::Screen;

namespace {

TEST(DisplayChoice, HeadunitDisplayNamesABackendOrAFallbackList) {
    // No window system: SDL declines before it opens anything.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    struct Case {
        const char* wanted;
        const char* chosen;  // null: nothing could be opened
    };
    const Case cases[] = {
        {nullptr, "headless"},
        {"", "headless"},
        {"headless", "headless"},
        {"sdl,headless", "headless"},
        {"bogus,headless", "headless"},
        {"sdl", nullptr},
        {"bogus", nullptr},
        {"Headless", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted ? c.wanted : "(unset)");
        auto opened = ce::ui::display::open(c.wanted);
        if (!c.chosen) {
            EXPECT_EQ(opened.display, nullptr);
            continue;
        }
        ASSERT_NE(opened.display, nullptr);
        EXPECT_EQ(opened.backend->name, c.chosen);
    }
}

// A server of this process showing its frames on a headless display: composed into the
// display's own frame, as unit-screen does (true), or composed by the server and presented.
class HeadlessScreen : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        int fd = ce::ui::server::claim_socket(nullptr);
        ASSERT_GE(fd, 0);
        ce::ui::server::Options o;
        auto record = [this](const RECT& r) {
            std::lock_guard guard(mu_);
            changes_.push_back(r);
        };
        if (GetParam()) {
            o.update = [this, record](const RECT& r,
                                      const ce::ui::server::Options::Compose& compose) {
                record(r);
                display_.update(r, compose);
            };
        } else {
            o.present = [this, record](const Screen& s, const RECT& r) {
                record(r);
                display_.present(s, r);
            };
        }
        server_ = std::thread([fd, o] { ce::ui::server::run(fd, o); });
        ASSERT_TRUE(display_.wait_frame(0, 10000)) << "no first frame";
        register_recorder();
    }
    void TearDown() override {
        for (HWND h : windows_) DestroyWindow(h);
        ce::ui::server::stop();
        server_.join();
    }
    HWND window(RECT r) {
        HWND h = make_window(u"shown", r);
        windows_.push_back(h);
        return h;
    }
    // Writes the window's surface directly: `colour(x, y)` for each pixel of `r`.
    template <class F>
    static void paint(HWND h, RECT r, F colour) {
        auto px = ce::ui::window_pixels(h);
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) px.pixels[y * px.stride + x] = colour(x, y);
        ce::ui::pixels_changed(h, r);
    }
    // Waits for a presented frame for which `pred(frame)` holds.
    template <class Pred>
    bool frame_where(Pred pred) {
        for (int i = 0; i < 1000; ++i) {
            uint64_t n = display_.frames();
            auto f = display_.last_frame();
            if (!f.empty() && pred(f)) return true;
            display_.wait_frame(n, 10);
        }
        return false;
    }
    static uint32_t at(const std::vector<uint32_t>& f, int x, int y) {
        return f[size_t(y) * Screen::kWidth + x] & 0xFFFFFF;
    }
    size_t changes() {
        std::lock_guard guard(mu_);
        return changes_.size();
    }
    RECT change(size_t i) {
        std::lock_guard guard(mu_);
        return changes_.at(i);
    }

    ce::ui::display::HeadlessDisplay display_;
    std::thread server_;
    std::mutex mu_;
    std::vector<RECT> changes_;
    std::vector<HWND> windows_;
};

TEST_P(HeadlessScreen, AFrameComesOnlyWithAChangeAndCoversWhatChanged) {
    HWND h = window({100, 50, 300, 250});
    paint(h, {0, 0, 200, 200}, [](LONG, LONG) { return 0x0000FFu; });
    ASSERT_TRUE(frame_where([](auto& f) { return at(f, 150, 100) == 0x0000FF; }));
    // Requests that change nothing on the screen make no frame.
    size_t before = changes();
    for (int i = 0; i < 3; ++i) RegisterWindowMessageW(u"NOTHING_TO_SHOW");
    EXPECT_EQ(FindWindowW(nullptr, u"shown"), h);
    paint(h, {10, 10, 20, 20}, [](LONG, LONG) { return 0xFF0000u; });
    ASSERT_TRUE(frame_where([](auto& f) { return at(f, 115, 65) == 0xFF0000; }));
    ASSERT_GT(changes(), before);
    RECT r = change(before);
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 70);
    EXPECT_EQ(at(display_.last_frame(), 105, 55), 0x0000FFu);
}

TEST_P(HeadlessScreen, AMovedWindowLeavesNothingWhereItWas) {
    HWND h = window({0, 0, 100, 100});
    paint(h, {0, 0, 100, 100}, [](LONG, LONG) { return 0x00FF00u; });
    ASSERT_TRUE(frame_where([](auto& f) { return at(f, 50, 50) == 0x00FF00; }));
    MoveWindow(h, 300, 0, 100, 100, TRUE);
    paint(h, {0, 0, 100, 100}, [](LONG, LONG) { return 0x00FF00u; });
    ASSERT_TRUE(frame_where([](auto& f) { return at(f, 350, 50) == 0x00FF00; }));
    EXPECT_EQ(at(display_.last_frame(), 50, 50), 0u);
}

TEST_P(HeadlessScreen, AWindowPartlyOffTheScreenShowsTheRightPart) {
    HWND h = window({-50, -30, 50, 70});
    auto code = [](LONG x, LONG y) { return static_cast<uint32_t>((x << 8) | y); };
    paint(h, {0, 0, 100, 100}, code);
    EXPECT_TRUE(frame_where([&](auto& f) {
        return at(f, 49, 69) == code(99, 99) && at(f, 0, 0) == code(50, 30) &&
               at(f, 20, 10) == code(70, 40) && at(f, 50, 10) == 0u;
    }));
}

TEST_P(HeadlessScreen, AWindowAsWideAsTheScreenShowsItsRowsInPlace) {
    // Whole rows of such a window are copied as one block: from the right row of the window.
    HWND h = window({0, -50, 800, 150});
    auto code = [](LONG x, LONG y) { return static_cast<uint32_t>((x << 8) | y); };
    paint(h, {0, 0, 800, 200}, code);
    // The frame composed as the window showed may have read its surface mid-paint: wait for
    // the one that follows the paint.
    EXPECT_TRUE(frame_where([&](auto& f) {
        return at(f, 799, 149) == code(799, 199) && at(f, 0, 0) == code(0, 50) &&
               at(f, 400, 100) == code(400, 150) && at(f, 400, 150) == 0u;
    }));
}

TEST_P(HeadlessScreen, InputFromTheDisplayReachesWindowsAsInjectedInputDoes) {
    HWND h = window({100, 50, 300, 250});
    SetForegroundWindow(h);
    struct Case {
        std::function<void()> input;
        UINT msg;
        WPARAM wparam;
        LPARAM lparam;
    };
    const Case cases[] = {
        {[] { ce::ui::server::input_touch(ce::ui::control::Touch::Down, 130, 70); }, WM_LBUTTONDOWN,
         MK_LBUTTON, MAKELPARAM(30, 20)},
        {[] { ce::ui::server::input_touch(ce::ui::control::Touch::Move, 140, 75); }, WM_MOUSEMOVE,
         MK_LBUTTON, MAKELPARAM(40, 25)},
        {[] { ce::ui::server::input_touch(ce::ui::control::Touch::Up, 140, 75); }, WM_LBUTTONUP, 0,
         MAKELPARAM(40, 25)},
        {[] { ce::ui::server::input_key(VK_RIGHT, true); }, WM_KEYDOWN, VK_RIGHT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        seen().clear();
        c.input();
        ASSERT_TRUE(pump_until([&] {
            for (auto& s : seen())
                if (s.msg == c.msg) return true;
            return false;
        }));
        for (auto& s : seen()) {
            if (s.msg != c.msg) continue;
            EXPECT_EQ(s.hwnd, h);
            EXPECT_EQ(s.wparam, c.wparam);
            EXPECT_EQ(s.lparam, c.lparam);
        }
    }
}

TEST(OwnServer, AProcessThatStopsTheServerItRunsLosesItsConnectionWithoutAnError) {
    // A benchmark's process: the window server on a thread, and a window of its own.
    int fd = ce::ui::server::claim_socket(nullptr);
    ASSERT_GE(fd, 0);
    std::thread server([fd] { ce::ui::server::run(fd); });
    register_recorder();
    EXPECT_NE(make_window(u"own", {0, 0, 10, 10}), nullptr);
    const std::string errors = ce::testing::capture_stderr([&] {
        ce::ui::server::stop();
        server.join();
        // The loop ends once the connection's reader has seen the server go.
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
    EXPECT_EQ(errors.find("connection to the window server lost"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(ComposedInto, HeadlessScreen, ::testing::Bool(), [](const auto& info) {
    return info.param ? "TheDisplaysFrame" : "TheServersFrame";
});

}  // namespace
