// Window classes, creation and destruction, and the window procedure's defaults.
#include <algorithm>
#include <cstring>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/hub.h"
#include "ce/modal.h"
#include "ce/text.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

std::u16string class_key(LPCWSTR name) {
    return fold_case(std::u16string(name ? name : u""));
}

}  // namespace

void send_surface(HWND h, const Surface& s) {
    wire::Writer w(wire::Op::Surface);
    w.hwnd(h).i32(s.width).i32(s.height);
    Connection::get().write(w, s.fd);
}

namespace {

// Asks the server for a handle; it knows every window of the unit.
HWND allocate_handle(HWND parent, HWND owner, DWORD style, DWORD exstyle, const RECT& rect,
                     std::u16string_view cls, std::u16string_view title) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::CreateWnd);
    w.u64(seq).hwnd(parent).u32(style).u32(exstyle).rect(rect).u32(current_tid());
    w.text(cls).text(title).hwnd(owner);
    auto reply = c.request(w, seq);
    if (!reply) return nullptr;
    wire::Reader r(*reply);
    HWND h = r.hwnd();
    return r.ok() ? h : nullptr;
}

void destroy_tree(HWND h);

// Removes a window that is gone from the tables (its children were removed first).
void forget(HWND h) {
    Locked lock;
    auto& s = state();
    auto w = find_window(h);
    if (!w) return;
    if (auto p = find_window(w->parent)) {
        auto& kids = p->children;
        kids.erase(std::remove(kids.begin(), kids.end(), h), kids.end());
        if (really_visible(*w) && really_visible(*p)) invalidate_tree(*p, w->rect, true);
    }
    if (s.capture == h) {
        s.capture = nullptr;
        wire::Writer f(wire::Op::SetCapture);
        f.hwnd(nullptr);
        queue_frame(std::move(f));
    }
    if (auto q = queue_of(w->tid)) {
        if (q->focus == h) q->focus = nullptr;
        auto& t = q->timers;
        t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == h; }),
                t.end());
    }
    if (w->top()) {
        wire::Writer f(wire::Op::DestroyWnd);
        f.hwnd(h);
        queue_frame(std::move(f));
    }
    s.windows.erase(key(h));
}

// WM_DESTROY reaches a window before its children; WM_NCDESTROY after them.
void destroy_tree(HWND h) {
    std::vector<HWND> kids;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w) return;
        w->destroying = true;
        kids = w->children;
    }
    call_proc(h, WM_DESTROY, 0, 0);
    for (HWND k : kids) destroy_tree(k);
    call_proc(h, WM_NCDESTROY, 0, 0);
    forget(h);
}

bool is_within(HWND h, HWND top) {
    for (auto w = find_window(h); w; w = find_window(w->parent))
        if (w->hwnd == top) return true;
    return false;
}

// Under the lock: the touch on `top` is still down, or its moves and release still wait in
// the thread's queue.
bool touch_pending(HWND top) {
    if (state().button_down) return true;
    for (const MSG& m : my_queue().posted)
        if ((m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) && is_within(m.hwnd, top))
            return true;
    return false;
}

// A press on a window's caption: the window follows the touch until it is released. The
// touch is the last one that went down, whatever point the caller passed (and whether it
// sent or posted the message).
void move_by_caption(HWND h) {
    POINT start{};
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w || !w->top() || !touch_pending(h)) return;
        start = state().last_down_pt;
    }
    RECT at{};
    GetWindowRect(h, &at);
    SetCapture(h);
    bool released = false;
    auto follow = [&](const MSG& m) {
        SetWindowPos(h, nullptr, at.left + m.pt.x - start.x, at.top + m.pt.y - start.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    run_modal(
        [&] {
            std::lock_guard guard(state().mu);
            return released || !find_window(h) || !touch_pending(h);
        },
        [&](MSG& m) {
            bool mine = false;
            {
                std::lock_guard guard(state().mu);
                mine = is_within(m.hwnd, h);
            }
            if (!mine || (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP)) return false;
            follow(m);
            released = m.message == WM_LBUTTONUP;
            return true;
        });
    if (GetCapture() == h) ReleaseCapture();
}

}  // namespace
}  // namespace ce::ui

using namespace ce::ui;

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(state().mu);
    auto& classes = state().classes;
    auto k = class_key(wc->lpszClassName);
    if (classes.count(k)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->wc = *wc;
    c->name = std::u16string(wc->lpszClassName);
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    classes.emplace(k, c);
    // Atoms of local classes only need to be non-zero and distinct.
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
    std::lock_guard guard(state().mu);
    if (state().classes.erase(class_key(class_name)) == 0) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR class_name, WNDCLASSW* wc) {
    std::lock_guard guard(state().mu);
    auto it = state().classes.find(class_key(class_name));
    if (it == state().classes.end() || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = it->second->wc;
    return TRUE;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    std::shared_ptr<WndClass> cls;
    bool child = style & WS_CHILD;
    {
        std::lock_guard guard(state().mu);
        auto it = state().classes.find(class_key(class_name));
        if (it == state().classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        cls = it->second;
        // A child lives in its parent's process; the owner of a top-level window (its
        // parent argument) is kept by the window server, which keeps it behind what it owns.
        if (child && !find_window(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    const HWND owner = child ? nullptr : parent;
    if (!child) parent = nullptr;
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : GetSystemMetrics(SM_CXSCREEN);
        height = child ? 0 : GetSystemMetrics(SM_CYSCREEN);
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    RECT rect{x, y, x + width, y + height};
    std::u16string title(window_name ? window_name : u"");
    DWORD initial = style & ~static_cast<DWORD>(WS_VISIBLE);
    const Surface* surface = nullptr;
    // A top-level window is named only once it is in this process's table: a window found
    // by its title before that would drop what is posted to it.
    HWND h = allocate_handle(parent, owner, initial, ex_style, rect, cls->name,
                             child ? std::u16string_view(title) : std::u16string_view());
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        Locked lock;  // sends the name, if any, when the block ends
        auto w = std::make_shared<Window>();
        w->hwnd = h;
        w->cls = cls;
        w->proc = cls->wc.lpfnWndProc;
        w->style = initial;
        w->exstyle = ex_style;
        w->id = child ? reinterpret_cast<LONG_PTR>(menu) : 0;
        w->instance = instance;
        w->parent = parent;
        w->rect = rect;
        w->title = title;
        w->tid = current_tid();
        my_queue();
        if (!child) w->surface = Surface::make(width, height);
        if (auto p = find_window(parent)) p->children.insert(p->children.begin(), h);
        state().windows[key(h)] = w;
        if (!child && !title.empty()) sync_server(*w);
        // The surface lives as long as the window; it is only replaced on this thread.
        if (w->surface) surface = w->surface.get();
    }
    if (surface) send_surface(h, *surface);
    // The server handles one connection's frames in order: once this round trip returns,
    // the name is known to every other process, as it would be had it come with the handle.
    if (!child && !title.empty()) GetForegroundWindow();
    CREATESTRUCTW cs{param,
                     instance,
                     menu,
                     parent,
                     height,
                     width,
                     y,
                     x,
                     static_cast<LONG>(style),
                     window_name,
                     cls->name.c_str(),
                     ex_style};
    if (!call_proc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        forget(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (call_proc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(h)) return nullptr;  // destroyed by its own WM_CREATE
    call_proc(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    call_proc(h, WM_MOVE, 0, MAKELPARAM(x, y));
    if (style & WS_VISIBLE) ShowWindow(h, child ? SW_SHOWNA : SW_SHOW);
    return h;
}

BOOL DestroyWindow(HWND h) {
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the window's own thread may destroy it.
        if (w->tid != current_tid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying) return TRUE;
    }
    ShowWindow(h, SW_HIDE);
    destroy_tree(h);
    return TRUE;
}

LRESULT DefWindowProcW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wp == HTCAPTION) move_by_caption(h);
            return 0;
        case WM_PAINT: {
            // Validates the window; BeginPaint has the background erased when asked.
            PAINTSTRUCT ps;
            if (BeginPaint(h, &ps)) EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // The class brush over the client area (the DC clips it to what needs it).
            HBRUSH brush = nullptr;
            {
                std::lock_guard guard(state().mu);
                auto w = find_window(h);
                if (w) brush = w->cls->wc.hbrBackground;
            }
            RECT r{};
            if (!brush || !wp || !GetClientRect(h, &r)) return 0;
            return FillRect(reinterpret_cast<HDC>(wp), &r, brush) ? 1 : 0;
        }
        case WM_SETTEXT: {
            Locked lock;
            auto w = find_window(h);
            if (!w) return FALSE;
            w->title = lp ? std::u16string(reinterpret_cast<LPCWSTR>(lp)) : std::u16string();
            sync_server(*w);
            return TRUE;
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard guard(state().mu);
            auto w = find_window(h);
            return w ? static_cast<LRESULT>(w->title.size()) : 0;
        }
        case WM_GETTEXT: {
            std::lock_guard guard(state().mu);
            auto w = find_window(h);
            auto* out = reinterpret_cast<LPWSTR>(lp);
            if (!w || !out || wp == 0) return 0;
            size_t n = std::min<size_t>(w->title.size(), wp - 1);
            std::copy_n(w->title.data(), n, out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return proc ? proc(h, msg, wp, lp) : 0;
}
