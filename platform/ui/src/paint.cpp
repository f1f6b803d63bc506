// Update regions and the window surfaces GDI draws into. Each top-level window owns a
// surface of its own size; its children draw into it at their offsets, clipped by their
// ancestors, their higher siblings and their own children.
#include <algorithm>

#include "ce/error.h"
#include "ce/window_surface.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

RECT client_rect(const Window& w) {
    return RECT{0, 0, w.width(), w.height()};
}

// hwnd's offset inside its top-level window's surface, and that top-level window.
std::shared_ptr<Window> top_of(const std::shared_ptr<Window>& w, POINT* offset) {
    POINT o{0, 0};
    auto t = w;
    while (t && !t->top()) {
        o.x += t->rect.left;
        o.y += t->rect.top;
        t = find_window(t->parent);
    }
    if (offset) *offset = o;
    return t;
}

void subtract_visible(Region& region, const std::vector<HWND>& windows, POINT shift) {
    for (HWND h : windows) {
        auto k = find_window(h);
        if (k && (k->style & WS_VISIBLE)) region.subtract(rect_offset(k->rect, shift.x, shift.y));
    }
}

}  // namespace

PixelBuffer window_pixels(HWND hwnd) {
    std::lock_guard guard(state().mu);
    auto w = find_window(hwnd);
    auto t = w ? top_of(w, nullptr) : nullptr;
    if (!t || !t->surface) return {};
    return PixelBuffer{t->surface->pixels, t->surface->width, t->surface->height,
                       t->surface->width};
}

POINT client_origin(HWND hwnd, bool) {
    // Windows of this system have no non-client area: the client area is the whole window.
    std::lock_guard guard(state().mu);
    auto w = find_window(hwnd);
    POINT o{0, 0};
    if (w) top_of(w, &o);
    return o;
}

std::vector<RECT> visible_region(HWND hwnd) {
    std::lock_guard guard(state().mu);
    auto w = find_window(hwnd);
    if (!w || !really_visible(*w)) return {};
    Region region;
    region.add(client_rect(*w));
    // Children, then at each level up the higher siblings, and the ancestor's bounds.
    subtract_visible(region, w->children, POINT{0, 0});
    POINT shift{0, 0};  // from the current level's parent coordinates to hwnd's
    auto cur = w;
    while (!cur->top()) {
        auto parent = find_window(cur->parent);
        if (!parent) return {};
        shift.x -= cur->rect.left;
        shift.y -= cur->rect.top;
        auto& kids = parent->children;
        std::vector<HWND> higher(kids.begin(), std::find(kids.begin(), kids.end(), cur->hwnd));
        subtract_visible(region, higher, shift);
        region.intersect(rect_offset(client_rect(*parent), shift.x, shift.y));
        cur = parent;
    }
    return region.rects();
}

UpdateTake take_update_region(HWND hwnd) {
    std::lock_guard guard(state().mu);
    UpdateTake take;
    auto w = find_window(hwnd);
    if (!w) return take;
    w->update.intersect(client_rect(*w));
    take.region = w->update.rects();
    take.bounds = w->update.bounds();
    take.erase = w->erase;
    w->update.clear();
    w->erase = false;
    return take;
}

void pixels_changed(HWND hwnd, const RECT& rect) {
    HWND top = nullptr;
    RECT r{};
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(hwnd);
        POINT o{};
        auto t = w ? top_of(w, &o) : nullptr;
        if (!t) return;
        top = t->hwnd;
        r = rect_offset(rect, o.x, o.y);
    }
    wire::Writer f(wire::Op::Damage);
    f.hwnd(top).rect(r);
    Connection::get().write(f);
}

}  // namespace ce::ui

using namespace ce::ui;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Locked lock;
    if (!hwnd) {
        // Every window of this process.
        for (auto& [k, w] : state().windows)
            if (w->top()) invalidate_tree(*w, client_rect(*w), erase);
        return TRUE;
    }
    auto w = find_window(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT r = rect ? rect_intersect(*rect, client_rect(*w)) : client_rect(*w);
    if (rect_empty(r)) return TRUE;
    w->update.add(r);
    w->erase = w->erase || erase;
    wake_waiters();
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard guard(state().mu);
    auto w = find_window(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rect) {
        w->update.subtract(*rect);
    } else {
        w->update.clear();
    }
    if (w->update.empty()) w->erase = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    std::lock_guard guard(state().mu);
    auto w = find_window(hwnd);
    if (!w) return FALSE;
    w->update.intersect(client_rect(*w));
    if (rect) *rect = w->update.bounds();
    return w->update.empty() ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    bool dirty = false;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        dirty = !w->update.empty() && really_visible(*w);
    }
    // The paint happens now, not when the queue is next empty.
    if (dirty) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}
