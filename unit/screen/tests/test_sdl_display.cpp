// The SDL display on a real X server (Xvfb): unit-screen opens an 800 x 480 window, and what
// an X screenshot tool sees in it is, pixel for pixel, what `unitctl shot` writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "ce/gdi.h"
#include "ce/runtime.h"
#include "ce/unit_keys.h"
#include "ce/window_surface.h"
#include "ce/pump.h"
#include "ce/winuser.h"
#include "picture.h"
#include "screen_fixture.h"
#include "xvfb_server.h"

using namespace screentest;

namespace {

// An X window dump (xwd's format: a big-endian header, a colour map, then the image).
std::optional<uitest::Picture> read_xwd(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](size_t at) {
        return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
               b[at + 3];
    };
    if (b.size() < 100) return std::nullopt;
    uint32_t header = be32(0), width = be32(16), height = be32(20), order = be32(28);
    uint32_t bpp = be32(44), line = be32(48), ncolors = be32(76);
    uint32_t masks[3] = {be32(56), be32(60), be32(64)};
    uint64_t image = uint64_t(header) + uint64_t(ncolors) * 12;
    if (bpp != 32 || width > 4096 || height > 4096 || line < width * 4 ||
        image + uint64_t(line) * height > b.size())
        return std::nullopt;
    uitest::Picture p;
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.pixels.resize(size_t(width) * height);
    auto channel = [](uint32_t v, uint32_t mask) {
        if (!mask) return 0u;
        while (!(mask & 1)) mask >>= 1, v >>= 1;
        return v & mask & 0xFF;
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* q = &b[image + size_t(y) * line + size_t(x) * 4];
            uint32_t v = order == 0 ? (q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t(q[3]) << 24))
                                    : ((uint32_t(q[0]) << 24) | (q[1] << 16) | (q[2] << 8) | q[3]);
            p.pixels[size_t(y) * width + x] =
                (channel(v, masks[0]) << 16) | (channel(v, masks[1]) << 8) | channel(v, masks[2]);
        }
    return p;
}

// The first pixel where the two differ, as text; empty when they are equal.
std::string difference(const uitest::Picture& a, const uitest::Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                char s[96];
                std::snprintf(s, sizeof s, "at %d,%d: %06x and %06x", x, y, a.at(x, y), b.at(x, y));
                return s;
            }
    return "";
}

// unit-screen on an X server of the test's own, showing its screen in an SDL window.
class SdlDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        auto xvfb = find_tool("Xvfb");
        if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_TRUE(x_.start(*xvfb)) << "Xvfb did not start";
        server_ = start_server({"DISPLAY=" + x_.display(), "HEADUNIT_DISPLAY=sdl"});
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(wait_ready(server_)) << "unit-screen did not come up on the SDL display";
    }
    void TearDown() override { stop_server(server_); }
    Xvfb x_;
    pid_t server_ = -1;
};

TEST_F(SdlDisplay, ShowsTheComposedScreenPixelForPixelInARealXWindow) {
    auto xwd_exe = find_tool("xwd");
    if (!xwd_exe) GTEST_SKIP() << "xwd is not installed (Debian package x11-apps)";
    // A full-screen window of many colours and a half-width one with text over it.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Shown";
    RegisterClassW(&wc);
    HWND back = CreateWindowExW(0, u"Shown", u"BACK", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                nullptr, nullptr, nullptr, nullptr);
    HWND front = CreateWindowExW(0, u"Shown", u"FRONT", WS_POPUP | WS_VISIBLE, 400, 60, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(back && front);
    auto px = ce::ui::window_pixels(back);
    for (int y = 0; y < 480; ++y)
        for (int x2 = 0; x2 < 800; ++x2)
            px.pixels[y * px.stride + x2] = (uint32_t(x2 * 255 / 799) << 16) |
                                            (uint32_t(y * 255 / 479) << 8) | ((x2 ^ y) & 0xFF);
    ce::ui::pixels_changed(back, RECT{0, 0, 800, 480});
    HDC dc = GetDC(front);
    RECT all{0, 0, 400, 300};
    HBRUSH brush = CreateSolidBrush(0x00F0E0D0);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"FM 93.1  Radio text", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    ReleaseDC(front, dc);

    auto ours = ce::runtime::root_dir() / "ours.png";
    auto theirs = (ce::runtime::root_dir() / "theirs.xwd").string();
    std::string dump = *xwd_exe + " -display " + x_.display() + " -name 'Head unit' -silent -out " +
                       theirs + " 2>/dev/null";
    std::string diff = "no picture";
    // The window shows the frame once the SDL loop has drawn it.
    for (int i = 0; i < 500 && !diff.empty(); ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (unitctl("shot " + ours.string()).status != 0 || std::system(dump.c_str()) != 0)
            continue;
        auto a = uitest::read_png(ours);
        auto b = read_xwd(theirs);
        diff = a && b ? difference(*a, *b) : "unreadable picture";
    }
    EXPECT_EQ(diff, "");
    auto b = read_xwd(theirs);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 800);
    EXPECT_EQ(b->height, 480);
    DestroyWindow(front);
    DestroyWindow(back);
}

struct Seen {
    UINT msg;
    WPARAM wparam;
    int x, y;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK recorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg >= WM_MOUSEMOVE && msg <= WM_LBUTTONUP) || msg == WM_KEYDOWN || msg == WM_KEYUP)
        g_seen.push_back(
            {msg, wp, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))});
    return DefWindowProcW(h, msg, wp, lp);
}

// A full-screen window that records what reaches it.
HWND recording_window() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = recorder;
    wc.lpszClassName = u"Recorded";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"Recorded", u"RECORDED", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                           nullptr, nullptr, nullptr, nullptr);
}

// Runs the command (xdotool) from a clean record and takes the messages until `done`.
bool play(const std::string& cmd, const std::function<bool()>& done) {
    g_seen.clear();
    if (std::system(cmd.c_str()) != 0) return false;
    return ce::testing::pump_until(done);
}

TEST_F(SdlDisplay, TheHostMouseIsTheTouchScreenAndHostKeysAreTheUnitsKeys) {
    auto xdotool = find_tool("xdotool");
    if (!xdotool) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    HWND h = recording_window();
    ASSERT_NE(h, nullptr);
    // A hover is no touch; a press, a drag and a release are; the Right key is seek-up.
    std::string cmd = "DISPLAY=" + x_.display() + " " + *xdotool +
                      " search --sync --name 'Head unit' mousemove --window %1 100 100"
                      " mousemove --window %1 300 200 mousedown 1 mousemove --window %1 320 210"
                      " mouseup 1 key Right >/dev/null 2>&1";
    auto has_key = [] {
        for (auto& s : g_seen)
            if (s.msg == WM_KEYUP) return true;
        return false;
    };
    // On a loaded machine the X server may take the first pointer events before SDL's window
    // has the pointer; the whole gesture is then played again, from a clean record.
    for (int attempt = 0; attempt < 3; ++attempt) {
        play(cmd, has_key);
        if (g_seen.size() >= 4u && g_seen.front().msg == WM_LBUTTONDOWN) break;
        std::printf("gesture attempt %d saw %zu events; playing it again\n", attempt + 1,
                    g_seen.size());
    }
    ASSERT_GE(g_seen.size(), 4u);
    EXPECT_EQ(g_seen.front().msg, static_cast<UINT>(WM_LBUTTONDOWN)) << "a hover became a touch";
    EXPECT_EQ(g_seen.front().x, 300);
    EXPECT_EQ(g_seen.front().y, 200);
    size_t up = 0;
    while (up < g_seen.size() && g_seen[up].msg != WM_LBUTTONUP) ++up;
    ASSERT_LT(up, g_seen.size());
    EXPECT_EQ(g_seen[up].x, 320);
    EXPECT_EQ(g_seen[up].y, 210);
    EXPECT_EQ(g_seen[up - 1].msg, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(g_seen[up - 1].x, 320);
    EXPECT_EQ(g_seen[up - 1].y, 210);
    ASSERT_GE(g_seen.size(), up + 3);
    EXPECT_EQ(g_seen[up + 1].msg, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(g_seen[up + 1].wparam, static_cast<WPARAM>(ce::ui::keys::by_name("seek-up")->vk));
    EXPECT_EQ(g_seen[up + 2].msg, static_cast<UINT>(WM_KEYUP));
    DestroyWindow(h);
}

// The keys a frequency is typed with in the number pad: the digits of either row, and
// Backspace.
TEST_F(SdlDisplay, TheHostDigitsAndBackspaceAreTheNumberPadsKeys) {
    auto xdotool = find_tool("xdotool");
    if (!xdotool) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
    HWND h = recording_window();
    ASSERT_NE(h, nullptr);
    using ce::ui::keys::by_name;
    const std::vector<WPARAM> wanted{by_name("digit9")->vk, by_name("digit8")->vk,
                                     by_name("digit0")->vk, by_name("delete")->vk,
                                     by_name("digit7")->vk, by_name("preset1")->vk};
    std::string cmd = "DISPLAY=" + x_.display() + " " + *xdotool +
                      " search --sync --name 'Head unit' windowfocus --sync %1"
                      " key 9 8 0 BackSpace KP_7 KP_1 >/dev/null 2>&1";
    std::vector<WPARAM> downs;
    auto collect = [&] {
        downs.clear();
        for (auto& s : g_seen)
            if (s.msg == WM_KEYDOWN) downs.push_back(s.wparam);
        return downs.size() >= wanted.size();
    };
    // A key pressed before SDL's window has the focus is lost: played again.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (play(cmd, collect) && downs == wanted) break;
    EXPECT_EQ(downs, wanted);
    DestroyWindow(h);
}

}  // namespace
