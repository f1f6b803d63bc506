// Window attributes, geometry, z-order and visibility. Windows of another process are
// reached through the server: their state is read from its directory, and changes are
// sent to the owning thread, which makes them itself.
#include <algorithm>
#include <unistd.h>

#include <cstring>

#include "ce/error.h"
#include "ce/text.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

constexpr uintptr_t kDesktop = 0x10;

bool is_desktop(HWND h) {
    return key(h) == kDesktop;
}

bool is_local(HWND h) {
    std::lock_guard guard(state().mu);
    return find_window(h) != nullptr;
}

// The parent's area a window left when it was hidden, moved or resized needs repainting,
// and so do the lower siblings it uncovered.
void expose(Window& w, const RECT& old_rect) {
    auto parent = find_window(w.parent);
    if (!parent) return;
    parent->update.add(rect_intersect(old_rect, RECT{0, 0, parent->width(), parent->height()}));
    wake_waiters();
    auto& kids = parent->children;
    auto self = std::find(kids.begin(), kids.end(), w.hwnd);
    for (auto it = self == kids.end() ? kids.end() : self + 1; it != kids.end(); ++it) {
        auto s = find_window(*it);
        if (s && (s->style & WS_VISIBLE))
            invalidate_tree(*s, rect_offset(old_rect, -s->rect.left, -s->rect.top), true);
    }
}

void restack_child(Window& w, HWND after) {
    auto parent = find_window(w.parent);
    if (!parent) return;
    auto& kids = parent->children;
    kids.erase(std::remove(kids.begin(), kids.end(), w.hwnd), kids.end());
    auto pos = kids.begin();
    if (after == HWND_BOTTOM) {
        pos = kids.end();
    } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(kids.begin(), kids.end(), after);
        pos = it == kids.end() ? kids.begin() : it + 1;
    }
    kids.insert(pos, w.hwnd);
    if (w.style & WS_VISIBLE) invalidate_tree(w, RECT{0, 0, w.width(), w.height()}, true);
}

void set_visible(Window& w, bool show) {
    bool was = w.style & WS_VISIBLE;
    if (was == show) return;
    if (show) {
        w.style |= WS_VISIBLE;
        invalidate_tree(w, RECT{0, 0, w.width(), w.height()}, true);
    } else {
        w.style &= ~static_cast<DWORD>(WS_VISIBLE);
        expose(w, w.rect);
    }
    sync_server(w);
}

struct PosArgs {
    HWND after;
    int x, y, cx, cy;
    UINT flags;
};

Payload encode(const PosArgs& a) {
    wire::Writer w(wire::Op::Reply);
    w.hwnd(a.after).i32(a.x).i32(a.y).i32(a.cx).i32(a.cy).u32(a.flags);
    auto& f = w.frame();
    return Payload{0, std::vector<uint8_t>(f.begin() + 6, f.end())};
}

bool remote_call(HWND h, UINT msg, WPARAM wp, const Payload* payload, LRESULT* result) {
    return send_message(h, msg, wp, 0, payload, SMTO_NORMAL, clock::kForever, result);
}

}  // namespace

std::optional<wire::WindowInfo> query_remote(HWND h) {
    if (!h) return std::nullopt;
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::QueryWindow);
    w.u64(seq).hwnd(h);
    auto reply = c.request(w, seq);
    if (!reply) return std::nullopt;
    wire::Reader r(*reply);
    if (!r.u8()) return std::nullopt;
    auto info = wire::get_info(r);
    if (!r.ok()) return std::nullopt;
    return info;
}

// Window operations asked by another process, run on the window's thread.
LRESULT run_remote_operation(HWND h, UINT msg, WPARAM wp, const std::vector<uint8_t>& bytes) {
    switch (msg) {
        case kRemoteShow:
            return ShowWindow(h, static_cast<int>(wp));
        case kRemoteEnable:
            return EnableWindow(h, static_cast<BOOL>(wp));
        case kRemotePos: {
            wire::Reader r(bytes);
            PosArgs a{r.hwnd(), r.i32(), r.i32(), r.i32(), r.i32(), r.u32()};
            if (!r.ok()) return FALSE;
            return SetWindowPos(h, a.after, a.x, a.y, a.cx, a.cy, a.flags);
        }
        case kRemoteText: {
            std::u16string text(bytes.size() / 2, u'\0');
            std::memcpy(text.data(), bytes.data(), text.size() * 2);
            return SetWindowTextW(h, text.c_str());
        }
        case kRemoteDescribe:
            return send_description(h, reinterpret_cast<HWND>(wp));
        default:
            return 0;
    }
}

}  // namespace ce::ui

using namespace ce::ui;

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
    std::unique_lock guard(state().mu);
    auto w = find_window(h);
    if (!w) {
        guard.unlock();
        // Another process's window: what the window server knows of it.
        auto info = index == GWL_STYLE || index == GWL_EXSTYLE ? query_remote(h) : std::nullopt;
        if (!info) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return static_cast<LONG>(index == GWL_STYLE ? info->style : info->exstyle);
    }
    switch (index) {
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exstyle);
        case GWL_USERDATA:
            return w->userdata;
        case GWL_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_ID:
            return w->id;
        case GWL_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent);
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
    Locked lock;
    auto w = find_window(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
        case GWL_STYLE: {
            old = static_cast<LONG>(w->style);
            bool shown = !(w->style & WS_VISIBLE) && (value & WS_VISIBLE);
            w->style = static_cast<DWORD>(value);
            if (shown) invalidate_tree(*w, RECT{0, 0, w->width(), w->height()}, true);
            sync_server(*w);
            break;
        }
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exstyle);
            w->exstyle = static_cast<DWORD>(value);
            sync_server(*w);
            break;
        case GWL_USERDATA:
            old = w->userdata;
            w->userdata = value;
            break;
        case GWL_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_ID:
            old = w->id;
            w->id = value;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
    }
    SetLastError(0);
    return old;
}

LONG GetWindowLongW(HWND h, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(h, index));
}

LONG SetWindowLongW(HWND h, int index, LONG value) {
    LONG_PTR v = value;
    // Style words are unsigned bit sets; keep them from sign-extending.
    if (index == GWL_STYLE || index == GWL_EXSTYLE) v = static_cast<DWORD>(value);
    return static_cast<LONG>(SetWindowLongPtrW(h, index, v));
}

HWND GetParent(HWND h) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return w->parent;
    }
    auto info = query_remote(h);
    if (!info) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return info ? info->parent : nullptr;
}

BOOL IsWindow(HWND h) {
    if (!h) return FALSE;
    if (is_desktop(h)) return TRUE;
    {
        std::lock_guard guard(state().mu);
        if (find_window(h)) return TRUE;
    }
    return query_remote(h) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND h) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return really_visible(*w);
    }
    auto info = query_remote(h);
    return info && (info->style & WS_VISIBLE) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND h) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return !(w->style & WS_DISABLED);
    }
    auto info = query_remote(h);
    return info && !(info->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
    bool was_disabled = false;
    bool changed = false;
    {
        Locked lock;
        auto w = find_window(h);
        if (!w) {
            lock.release();
            LRESULT r = 0;
            remote_call(h, kRemoteEnable, enable, nullptr, &r);
            return static_cast<BOOL>(r);
        }
        was_disabled = w->style & WS_DISABLED;
        changed = was_disabled == static_cast<bool>(enable);
        if (enable)
            w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            w->style |= WS_DISABLED;
        if (changed) sync_server(*w);
        if (changed && !enable && state().capture == h) {
            state().capture = nullptr;
            wire::Writer f(wire::Op::SetCapture);
            f.hwnd(nullptr);
            queue_frame(std::move(f));
        }
    }
    if (changed) SendMessageW(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
}

BOOL ShowWindow(HWND h, int command) {
    bool was = false;
    bool top = false;
    {
        Locked lock;
        auto w = find_window(h);
        if (!w) {
            lock.release();
            LRESULT r = 0;
            if (!remote_call(h, kRemoteShow, static_cast<WPARAM>(command), nullptr, &r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            return static_cast<BOOL>(r);
        }
        was = w->style & WS_VISIBLE;
        top = w->top();
    }
    bool show = command != SW_HIDE && command != SW_MINIMIZE;
    if (was != show) call_proc(h, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    {
        Locked lock;
        if (auto w = find_window(h)) set_visible(*w, show);
    }
    // Showing a top-level window the ordinary way brings it to the front and activates it.
    bool activate = command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE ||
                    command == SW_SHOWMAXIMIZED;
    if (show && top && activate) SetForegroundWindow(h);
    return was ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
    bool moved = false;
    bool sized = false;
    const Surface* new_surface = nullptr;
    RECT now{};
    {
        Locked lock;
        auto w = find_window(h);
        if (!w) {
            lock.release();
            Payload p = encode(PosArgs{after, x, y, cx, cy, flags});
            LRESULT r = 0;
            if (!remote_call(h, kRemotePos, 0, &p, &r)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            return static_cast<BOOL>(r);
        }
        RECT old = w->rect;
        RECT r = old;
        if (!(flags & SWP_NOMOVE))
            r = RECT{x, y, x + (old.right - old.left), y + (old.bottom - old.top)};
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(cx, 0);
            r.bottom = r.top + std::max(cy, 0);
        }
        moved = r.left != old.left || r.top != old.top;
        sized = (r.right - r.left) != (old.right - old.left) ||
                (r.bottom - r.top) != (old.bottom - old.top);
        if (moved || sized) {
            if (w->style & WS_VISIBLE) expose(*w, old);
            w->rect = r;
            if (sized && w->top()) {
                w->surface = Surface::make(w->width(), w->height());
                new_surface = w->surface.get();
            }
            if (w->style & WS_VISIBLE)
                invalidate_tree(*w, RECT{0, 0, w->width(), w->height()}, true);
        }
        if (!(flags & SWP_NOZORDER)) {
            if (w->top()) {
                if (after == HWND_TOPMOST) w->exstyle |= WS_EX_TOPMOST;
                if (after == HWND_NOTOPMOST) w->exstyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
                sync_server(*w);
                wire::Writer f(wire::Op::ZOrder);
                f.hwnd(h).hwnd(after);
                queue_frame(std::move(f));
            } else {
                restack_child(*w, after);
            }
        }
        if (flags & SWP_SHOWWINDOW) set_visible(*w, true);
        if (flags & SWP_HIDEWINDOW) set_visible(*w, false);
        sync_server(*w);
        now = w->rect;
    }
    if (new_surface) send_surface(h, *new_surface);
    if (sized)
        call_proc(h, WM_SIZE, SIZE_RESTORED,
                  MAKELPARAM(now.right - now.left, now.bottom - now.top));
    if (moved) call_proc(h, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
    return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(h, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL BringWindowToTop(HWND h) {
    return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND h, LPRECT rect) {
    if (!rect) return FALSE;
    if (is_desktop(h)) {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) {
            POINT o = screen_origin(*w);
            *rect = RECT{o.x, o.y, o.x + w->width(), o.y + w->height()};
            return TRUE;
        }
    }
    auto info = query_remote(h);
    if (!info || info->parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = info->rect;
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect) {
    RECT r{};
    if (!rect || !GetWindowRect(h, &r)) return FALSE;
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT p) {
    RECT r{};
    if (!p || !GetWindowRect(h, &r)) return FALSE;
    p->x += r.left;
    p->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT p) {
    RECT r{};
    if (!p || !GetWindowRect(h, &r)) return FALSE;
    p->x -= r.left;
    p->y -= r.top;
    return TRUE;
}

BOOL SetWindowTextW(HWND h, LPCWSTR text) {
    if (is_local(h))
        return static_cast<BOOL>(SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
    std::u16string s(text ? text : u"");
    Payload p;
    p.bytes.resize(s.size() * 2);
    std::memcpy(p.bytes.data(), s.data(), p.bytes.size());
    LRESULT r = 0;
    if (!remote_call(h, kRemoteText, 0, &p, &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(r);
}

namespace {
int copy_out(const std::u16string& s, LPWSTR buffer, int max_count) {
    if (!buffer || max_count <= 0) return 0;
    size_t n = std::min<size_t>(s.size(), static_cast<size_t>(max_count - 1));
    std::copy_n(s.data(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
}
}  // namespace

int GetWindowTextW(HWND h, LPWSTR buffer, int max_count) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return copy_out(w->title, buffer, max_count);
    }
    auto info = query_remote(h);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        if (buffer && max_count > 0) buffer[0] = 0;
        return 0;
    }
    return copy_out(info->title, buffer, max_count);
}

int GetWindowTextLengthW(HWND h) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return static_cast<int>(w->title.size());
    }
    auto info = query_remote(h);
    return info ? static_cast<int>(info->title.size()) : 0;
}

int GetClassNameW(HWND h, LPWSTR buffer, int max_count) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) return copy_out(w->cls->name, buffer, max_count);
    }
    auto info = query_remote(h);
    if (!info) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return copy_out(info->cls, buffer, max_count);
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD process_id) {
    {
        std::lock_guard guard(state().mu);
        if (auto w = find_window(h)) {
            if (process_id) *process_id = static_cast<DWORD>(::getpid());
            return static_cast<DWORD>(w->tid);
        }
    }
    auto info = query_remote(h);
    if (process_id) *process_id = info ? info->pid : 0;
    return info ? info->tid : 0;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard guard(state().mu);
    auto p = find_window(parent);
    if (!p) return nullptr;
    for (HWND c : p->children) {
        auto w = find_window(c);
        if (w && w->id == id) return c;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    return static_cast<int>(GetWindowLongPtrW(h, GWL_ID));
}

HWND GetDesktopWindow() {
    return reinterpret_cast<HWND>(kDesktop);
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return 800;
        case SM_CYSCREEN:
            return 480;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 2 * kDoubleClickSlop;
        default:
            return 0;
    }
}
