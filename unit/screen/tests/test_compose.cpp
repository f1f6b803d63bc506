// The composed screen of several processes: each window shows its own pixels in z-order,
// children and siblings clip each other, and one process's redraw never reaches another
// process's window above it.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "ce/gdi.h"
#include "ce/pump.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "picture.h"
#include "screen_fixture.h"

using ce::testing::Child;
using namespace screentest;

namespace {

COLORREF colorref(uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void fill(HDC dc, RECT r, uint32_t rgb) {
    HBRUSH b = CreateSolidBrush(colorref(rgb));
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Paints its whole client area in the colour kept in its user data.
LRESULT painter_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all{};
        GetClientRect(h, &all);
        fill(dc, all, static_cast<uint32_t>(GetWindowLongPtrW(h, GWL_USERDATA)));
        EndPaint(h, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(h, msg, wp, lp);
}

std::mutex g_lines_mu;
std::deque<std::string> g_lines;

// One command of the parent, answered with "ok" once its pixels are on the surface and
// everything this process told the server before has been handled.
//   window NAME PARENT|- X Y W H RRGGBB    a window, visible
//   repaint NAME RRGGBB [L T R B]          invalidate (a part) and paint it in a colour
//   scribble NAME RRGGBB                   GetDC and fill far beyond the window's bounds
//   raise NAME                             to the top of its z-order
void run_command(const std::string& line, std::map<std::string, HWND>& windows) {
    std::istringstream in(line);
    std::string cmd, name;
    in >> cmd >> name;
    HWND h = windows.count(name) ? windows[name] : nullptr;
    if (cmd == "window") {
        std::string parent;
        int x, y, w, hgt;
        uint32_t rgb;
        in >> parent >> x >> y >> w >> hgt >> std::hex >> rgb;
        HWND p = parent == "-" ? nullptr : windows[parent];
        DWORD style = (p ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
        std::u16string title = ce::from_utf8(name);
        h = CreateWindowExW(0, u"Painter", title.c_str(), style & ~WS_VISIBLE, x, y, w, hgt, p,
                            nullptr, nullptr, nullptr);
        SetWindowLongPtrW(h, GWL_USERDATA, static_cast<LONG_PTR>(rgb));
        ShowWindow(h, SW_SHOW);
        windows[name] = h;
    } else if (cmd == "repaint") {
        uint32_t rgb;
        in >> std::hex >> rgb >> std::dec;
        SetWindowLongPtrW(h, GWL_USERDATA, static_cast<LONG_PTR>(rgb));
        RECT r{};
        bool part = static_cast<bool>(in >> r.left >> r.top >> r.right >> r.bottom);
        InvalidateRect(h, part ? &r : nullptr, FALSE);
        UpdateWindow(h);
    } else if (cmd == "scribble") {
        uint32_t rgb;
        in >> std::hex >> rgb;
        HDC dc = GetDC(h);
        fill(dc, RECT{-1000, -1000, 3000, 3000}, rgb);
        ReleaseDC(h, dc);
    } else if (cmd == "raise") {
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    ce::testing::drain();
    GetForegroundWindow();  // a round trip: the server has seen all of the above
    ce::testing::tell_parent("ok");
}

HU_CHILD_ROLE(painter) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = painter_proc;
    wc.lpszClassName = u"Painter";
    RegisterClassW(&wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PainterMail";
    RegisterClassW(&wc);
    // Lines from the parent arrive on a thread of their own and wake the message loop.
    HWND mail = CreateWindowExW(0, u"PainterMail", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    std::thread([mail] {
        while (auto line = ce::testing::read_parent_line()) {
            {
                std::lock_guard guard(g_lines_mu);
                g_lines.push_back(*line);
            }
            PostMessageW(mail, WM_APP, 0, 0);
        }
        PostMessageW(mail, WM_APP + 1, 0, 0);
    }).detach();
    std::map<std::string, HWND> windows;
    ce::testing::tell_parent("ready");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_APP + 1) break;
        if (m.message != WM_APP) {
            DispatchMessageW(&m);
            continue;
        }
        for (;;) {
            std::string line;
            {
                std::lock_guard guard(g_lines_mu);
                if (g_lines.empty()) break;
                line = g_lines.front();
                g_lines.pop_front();
            }
            run_command(line, windows);
        }
    }
    return 0;
}

class Compose : public UnitScreen {
protected:
    Child painter() {
        Child c = Child::spawn("painter");
        EXPECT_EQ(c.read_line(), "ready");
        return c;
    }
    static void tell(Child& c, const std::string& cmd) {
        ASSERT_TRUE(c.send_line(cmd));
        ASSERT_EQ(c.read_line(), "ok") << cmd;
    }
    uitest::Picture shot() {
        auto file = ce::runtime::root_dir() / "screen.png";
        EXPECT_EQ(unitctl("shot " + file.string()).status, 0);
        auto p = uitest::read_png(file);
        EXPECT_TRUE(p && p->width == 800 && p->height == 480);
        return p ? *p : uitest::Picture{800, 480, std::vector<uint32_t>(800 * 480)};
    }
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    void expect(const uitest::Picture& p, std::initializer_list<Probe> probes) {
        for (const Probe& q : probes)
            EXPECT_EQ(p.at(q.x, q.y), q.rgb) << "at " << q.x << "," << q.y;
    }
};

TEST_F(Compose, TwoProcessesWindowsShowSideBySide) {
    Child a = painter(), b = painter();
    tell(a, "window full - 0 0 800 480 3050A0");
    tell(b, "window half - 400 0 400 480 E0A020");
    expect(shot(), {{0, 0, 0x3050A0},
                    {399, 479, 0x3050A0},
                    {200, 240, 0x3050A0},
                    {400, 0, 0xE0A020},
                    {799, 479, 0xE0A020},
                    {600, 240, 0xE0A020}});
}

TEST_F(Compose, AWindowDoesNotPaintThroughItsSiblingAboveOrItsChild) {
    Child p = painter();
    tell(p, "window top - 0 0 800 480 404040");
    tell(p, "window a top 100 100 400 200 C00000");
    tell(p, "window b top 300 150 200 200 0000C0");  // a sibling above a
    tell(p, "window c a 20 20 60 60 00C000");        // a child of a
    struct Case {
        const char* cmd;
        uint32_t a_now;
    };
    for (const Case& c : {Case{"scribble a FFFFFF", 0xFFFFFF}, Case{"repaint a FFFF00", 0xFFFF00},
                          Case{"repaint a 00FFFF 150 0 350 200", 0x00FFFF}}) {
        SCOPED_TRACE(c.cmd);
        tell(p, c.cmd);
        expect(shot(), {{250, 250, c.a_now},   // a, uncovered
                        {350, 200, 0x0000C0},  // b over a
                        {499, 299, 0x0000C0},
                        {130, 130, 0x00C000},  // c inside a
                        {50, 50, 0x404040},    // top, outside a
                        {550, 250, 0x404040}});
    }
}

TEST_F(Compose, ARedrawUnderARaisedPopupOfAnotherProcessLeavesThePopupIntact) {
    Child app = painter(), popup = painter();
    tell(app, "window app - 0 0 800 480 808080");
    tell(popup, "window popup - 300 180 200 120 2040E0");
    tell(popup, "raise popup");
    for (const char* cmd : {"repaint app 00C000 250 150 550 350", "scribble app C0C000"}) {
        SCOPED_TRACE(cmd);
        tell(app, cmd);
        uint32_t redrawn = std::string(cmd).rfind("repaint", 0) == 0 ? 0x00C000 : 0xC0C000;
        expect(shot(), {{400, 240, 0x2040E0},  // the popup
                        {300, 180, 0x2040E0},
                        {499, 299, 0x2040E0},
                        {260, 160, redrawn},  // the app's redrawn part around it
                        {540, 340, redrawn}});
    }
}

}  // namespace
