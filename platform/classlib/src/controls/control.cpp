// The controls' shared dispatcher and behaviour, and the line list of list boxes and
// drop-down lists.
#include "control.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "ce/text.h"
#include "ce/ui_control.h"

namespace ce::afx::controls {
namespace {

// Every control of the process by window; only the window's own thread uses an object.
struct Registry {
    std::mutex mu;
    std::map<HWND, std::unique_ptr<Control>> live;
};
Registry& registry() {
    static Registry r;
    return r;
}

bool is_input(UINT msg) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
            return true;
        default:
            return false;
    }
}

}  // namespace

Control* find_control(HWND h) {
    std::lock_guard guard(registry().mu);
    auto it = registry().live.find(h);
    return it == registry().live.end() ? nullptr : it->second.get();
}

LRESULT dispatch(HWND h, UINT msg, WPARAM wp, LPARAM lp, Control* (*make)(HWND)) {
    Control* c = find_control(h);
    if (!c) {
        if (msg != WM_NCCREATE) return DefWindowProcW(h, msg, wp, lp);
        std::lock_guard guard(registry().mu);
        c = make(h);
        registry().live[h].reset(c);
    }
    // A disabled control takes no input; its capture went when it was disabled.
    if (is_input(msg) && !IsWindowEnabled(h)) return 0;
    ++c->m_depth;
    LRESULT r = c->handle(msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // Nothing reaches the object any more; the outermost message still running frees it.
        c->m_dead = true;
        std::lock_guard guard(registry().mu);
        auto it = registry().live.find(h);
        if (it != registry().live.end() && it->second.get() == c) {
            (void)it->second.release();
            registry().live.erase(it);
        }
    }
    if (--c->m_depth == 0 && c->m_dead) delete c;
    return r;
}

LRESULT Control::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETFONT:
            m_font = reinterpret_cast<HFONT>(wp);
            if (lp) redraw();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(m_font);
        case WM_SETREDRAW:
            m_redraw = wp != 0;
            if (m_redraw) InvalidateRect(m_hWnd, nullptr, TRUE);
            return 0;
        case WM_ENABLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            redraw();
            return 0;
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcW(m_hWnd, msg, wp, lp);
            redraw();
            return r;
        }
        case WM_ERASEBKGND:
            return 1;  // the paint covers the whole client area
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(m_hWnd, &ps)) {
                if (m_redraw) paint(dc, client());
                EndPaint(m_hWnd, &ps);
            }
            return 0;
        }
        case WM_CTLVALUE: {
            auto v = value();
            if (!v || !lp) return 0;
            *reinterpret_cast<std::u16string*>(lp) = from_utf8(*v);
            return 1;
        }
        default:
            return DefWindowProcW(m_hWnd, msg, wp, lp);
    }
}

RECT Control::client() const {
    RECT r{};
    GetClientRect(m_hWnd, &r);
    return r;
}

std::u16string Control::text() const {
    int n = GetWindowTextLengthW(m_hWnd);
    std::u16string s(static_cast<size_t>(n) + 1, u'\0');
    int got = GetWindowTextW(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

void Control::redraw() {
    if (m_redraw) InvalidateRect(m_hWnd, nullptr, FALSE);
}

bool Control::notify(UINT code) {
    HWND parent = GetParent(m_hWnd);
    int id = GetDlgCtrlID(m_hWnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                     reinterpret_cast<LPARAM>(m_hWnd));
    return !m_dead;
}

bool Control::notify_parent(UINT msg, WPARAM wp) {
    if (HWND parent = GetParent(m_hWnd))
        SendMessageW(parent, msg, wp, reinterpret_cast<LPARAM>(m_hWnd));
    return !m_dead;
}

HWND open_popup(LPCWSTR cls, const RECT& r, LPVOID param) {
    HWND h =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls, nullptr, WS_POPUP, r.left, r.top,
                        r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, param);
    if (!h) return nullptr;
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SetCapture(h);
    return h;
}

void close_popup(HWND& popup) {
    HWND h = popup;
    popup = nullptr;
    if (!h) return;
    if (GetCapture() == h) ReleaseCapture();
    DestroyWindow(h);
}

JsonArray json_list(const std::vector<std::u16string>& items) {
    JsonArray out;
    for (const auto& item : items) out.add(to_utf8(item));
    return out;
}

// ---- LineList ----------------------------------------------------------------------------

int LineList::add(std::u16string s, bool sorted) {
    auto at = items.end();
    if (sorted)
        at = std::upper_bound(items.begin(), items.end(), s, [](const auto& a, const auto& b) {
            return fold_case(a) < fold_case(b);
        });
    int index = static_cast<int>(at - items.begin());
    items.insert(at, std::move(s));
    if (sel >= index) ++sel;
    return index;
}

int LineList::insert(WPARAM index, std::u16string s) {
    int at = static_cast<int>(static_cast<LONG_PTR>(index));
    if (at == -1) at = count();
    if (at < 0 || at > count()) return -1;
    items.insert(items.begin() + at, std::move(s));
    if (sel >= at) ++sel;
    return at;
}

int LineList::remove(WPARAM index) {
    if (!valid(index)) return -1;
    int at = static_cast<int>(index);
    items.erase(items.begin() + at);
    if (sel == at)
        sel = -1;
    else if (sel > at)
        --sel;
    return count();
}

int LineList::moved(WPARAM vk, int page) const {
    int n = count();
    if (n == 0) return -2;
    int at = sel;
    switch (vk) {
        case VK_UP:
            at = at < 0 ? 0 : at - 1;
            break;
        case VK_DOWN:
            at = at + 1;
            break;
        case VK_PRIOR:
            at = at - page;
            break;
        case VK_NEXT:
            at = at + page;
            break;
        case VK_HOME:
            at = 0;
            break;
        case VK_END:
            at = n - 1;
            break;
        default:
            return -2;
    }
    return std::clamp(at, 0, n - 1);
}

int LineList::visible_lines(const RECT& client) const {
    return std::max(1, (client.bottom - client.top) / theme::kItemHeight);
}

void LineList::clamp_top(const RECT& client) {
    top = std::clamp(top, 0, std::max(0, count() - visible_lines(client)));
}

void LineList::show(int index, const RECT& client) {
    if (index < 0) return;
    int n = visible_lines(client);
    if (index < top) top = index;
    if (index >= top + n) top = index - n + 1;
    clamp_top(client);
}

int LineList::line_at(const RECT& client, POINT p) const {
    RECT lines = client;
    if (overflows(client)) lines.right -= theme::kScrollBarWidth;
    if (!inside(lines, p)) return -1;
    int i = top + (p.y - client.top) / theme::kItemHeight;
    return i < count() ? i : -1;
}

RECT LineList::bar(const RECT& client) const {
    if (!overflows(client)) return RECT{};
    return RECT{client.right - theme::kScrollBarWidth, client.top, client.right, client.bottom};
}

RECT LineList::thumb(const RECT& client) const {
    RECT b = bar(client);
    if (b.right <= b.left) return b;
    int track = b.bottom - b.top;
    int n = visible_lines(client);
    int h = std::max(theme::kScrollBarWidth, track * n / std::max(1, count()));
    int range = std::max(1, count() - n);
    int y = b.top + (track - h) * top / range;
    return RECT{b.left + 2, y, b.right - 2, y + h};
}

bool LineList::press_bar(const RECT& client, POINT p) {
    RECT b = bar(client);
    if (!inside(b, p)) return false;
    RECT t = thumb(client);
    int n = visible_lines(client);
    if (p.y < t.top) {
        top -= n;  // a tap above the thumb: a page back
    } else if (p.y >= t.bottom) {
        top += n;
    } else {
        m_drag = true;
        m_dragOffset = p.y - t.top;
    }
    clamp_top(client);
    return true;
}

void LineList::drag_bar(const RECT& client, POINT p) {
    if (!m_drag) return;
    RECT b = bar(client);
    RECT t = thumb(client);
    int free = (b.bottom - b.top) - (t.bottom - t.top);
    int range = std::max(0, count() - visible_lines(client));
    if (free <= 0 || range == 0) return;
    int y = std::clamp(p.y - m_dragOffset - b.top, 0, free);
    top = (y * range + free / 2) / free;
    clamp_top(client);
}

void LineList::paint(HDC dc, const RECT& client, HFONT font, bool enabled, bool focused) const {
    RECT lines = client;
    bool scroll = overflows(client);
    if (scroll) lines.right -= theme::kScrollBarWidth;
    theme::fill(dc, lines, enabled ? theme::kField : theme::kDisabledFace);
    int n = visible_lines(client);
    for (int i = top; i < count() && i < top + n + 1; ++i) {
        int y = client.top + (i - top) * theme::kItemHeight;
        RECT line{lines.left, y, lines.right, y + theme::kItemHeight};
        bool chosen = i == sel;
        if (chosen) theme::fill(dc, line, enabled ? theme::kSelection : theme::kDisabledEdge);
        RECT t{line.left + 6, line.top, line.right - 4, line.bottom};
        theme::text(dc, items[static_cast<size_t>(i)], t,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, font,
                    !enabled ? theme::kDisabledText
                    : chosen ? theme::kSelectionText
                             : theme::kText);
    }
    if (scroll) {
        RECT b = bar(client);
        theme::fill(dc, b, theme::kChannel);
        theme::fill(dc, thumb(client), enabled ? theme::kButtonPressed : theme::kDisabledEdge);
    }
    theme::frame(dc, client, focused ? theme::kFocusWidth : theme::kEdgeWidth,
                 !enabled  ? theme::kDisabledEdge
                 : focused ? theme::kFocus
                           : theme::kEdge);
}

std::string LineList::json() const {
    return JsonObject()
        .add("count", count())
        .add("sel", sel)
        .add("top", top)
        .add("items", json_list(items))
        .str();
}

}  // namespace ce::afx::controls
