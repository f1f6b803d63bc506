#include "controls_test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ce/pump.h"

namespace ctltest {
namespace {

LRESULT host_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_COMMAND:
            notes().push_back(Note{msg, LOWORD(wp), HIWORD(wp), 0, reinterpret_cast<HWND>(lp)});
            return 0;
        case WM_HSCROLL:
            notes().push_back(Note{msg, GetDlgCtrlID(reinterpret_cast<HWND>(lp)), LOWORD(wp),
                                   HIWORD(wp), reinterpret_cast<HWND>(lp)});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            notes().push_back(Note{msg, 0, 0, static_cast<int16_t>(LOWORD(lp)), nullptr,
                                   static_cast<int16_t>(HIWORD(lp))});
            return 0;
        case WM_ERASEBKGND: {
            RECT r{};
            GetClientRect(h, &r);
            ce::afx::theme::fill(reinterpret_cast<HDC>(wp), r, ce::afx::theme::kFace);
            return 1;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace

std::vector<Note>& notes() {
    static std::vector<Note> n;
    return n;
}

std::string to_string(const Note& n) {
    char b[128];
    std::snprintf(b, sizeof b, "{msg 0x%x id %d code %u pos %d y %d from %p}", n.msg, n.id, n.code,
                  n.pos, n.y, static_cast<void*>(n.from));
    return b;
}

Host::Host() {
    InitCommonControls();
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = host_proc;
        wc.lpszClassName = u"ControlHost";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    m_hwnd = CreateWindowExW(0, u"ControlHost", u"Control host", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                             480, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(m_hwnd);
    drain();
    notes().clear();
}

Host::~Host() {
    DestroyWindow(m_hwnd);
    drain();
    notes().clear();
}

HWND Host::make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT r, int id) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, m_hwnd,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

void drain() {
    // A round trip to the server first: what it routed before has arrived by its reply.
    GetForegroundWindow();
    for (int round = 0; round < 3; ++round) ce::testing::drain(ce::testing::Translate::yes);
}

POINT at(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return p;
}

POINT centre(HWND h) {
    RECT r{};
    GetClientRect(h, &r);
    return at(h, r.right / 2, r.bottom / 2);
}

void tap(POINT p) {
    ce::ui::control::tap(p.x, p.y);
    drain();
}

void drag(POINT from, POINT to) {
    // As a finger does: the control sees each step (and takes the capture) before the next.
    using ce::ui::control::Touch;
    ce::ui::control::touch(Touch::Down, from.x, from.y);
    drain();
    int steps =
        std::max(1L, (std::max(std::labs(to.x - from.x), std::labs(to.y - from.y)) + 7) / 8);
    for (int i = 1; i <= steps; ++i) {
        ce::ui::control::touch(Touch::Move, static_cast<int>(from.x + (to.x - from.x) * i / steps),
                               static_cast<int>(from.y + (to.y - from.y) * i / steps));
        drain();
    }
    ce::ui::control::touch(Touch::Up, to.x, to.y);
    drain();
}

void key(UINT vk) {
    ce::ui::control::key(vk, true);
    drain();
    ce::ui::control::key(vk, false);
    drain();
}

void type(std::u16string_view text) {
    ce::ui::control::type(text);
    drain();
}

std::vector<Note> take() {
    drain();
    std::vector<Note> out;
    out.swap(notes());
    return out;
}

}  // namespace ctltest
