// COMBOBOX, the drop-down list: a field showing the chosen line (also its window text) and
// a list that opens over everything below it (above when the screen ends first), with a
// scroll bar when the lines do not fit. A touch on a line, or Enter on the highlighted
// one, chooses it (CBN_SELCHANGE when the choice changed); a touch outside or Escape closes
// the list unchanged. With the list closed, the arrow keys step through the lines.
#include <algorithm>
#include <cstring>

#include "control.h"

namespace ce::afx::controls {
namespace {

constexpr char16_t kDropClass[] = u"HU_ComboDropList";
constexpr int kMaxDropLines = 8;
constexpr int kArrowWidth = 28;

class ComboBox;

// The open list: a top-level window over the screen, holding the capture while open.
class DropList : public Control {
public:
    using Control::Control;

    ComboBox* owner = nullptr;
    LineList view;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void paint(HDC dc, const RECT& r) override {
        view.paint(dc, r, font(), true, false);
        theme::frame(dc, r, 2, theme::kEdge);
    }

private:
    bool m_pressed = false;
};

class ComboBox : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case CB_ADDSTRING:
            case CB_INSERTSTRING: {
                if (!lp) return CB_ERR;
                std::u16string s(reinterpret_cast<LPCWSTR>(lp));
                return msg == CB_ADDSTRING ? m_list.add(std::move(s), style() & CBS_SORT)
                                           : m_list.insert(wp, std::move(s));  // -1 is CB_ERR
            }
            case CB_DELETESTRING: {
                bool chosen = m_list.valid(wp) && static_cast<int>(wp) == m_list.sel;
                int left = m_list.remove(wp);
                if (chosen) set_selection(-1);
                return left;
            }
            case CB_RESETCONTENT:
                close();
                m_list.items.clear();
                set_selection(-1);
                return CB_OKAY;
            case CB_GETCOUNT:
                return m_list.count();
            case CB_GETCURSEL:
                return m_list.sel;
            case CB_SETCURSEL: {
                if (static_cast<int>(static_cast<LONG_PTR>(wp)) == -1) {
                    set_selection(-1);
                    return CB_ERR;
                }
                if (!m_list.valid(wp)) return CB_ERR;
                set_selection(static_cast<int>(wp));
                return m_list.sel;
            }
            case CB_GETLBTEXT:
            case CB_GETLBTEXTLEN: {
                if (!m_list.valid(wp)) return CB_ERR;
                const auto& s = m_list.items[wp];
                if (msg == CB_GETLBTEXT) {
                    if (!lp) return CB_ERR;
                    std::memcpy(reinterpret_cast<LPWSTR>(lp), s.c_str(),
                                (s.size() + 1) * sizeof(WCHAR));
                }
                return static_cast<LRESULT>(s.size());
            }
            case CB_SHOWDROPDOWN:
                if (wp)
                    open();
                else
                    close();
                return TRUE;
            case CB_GETDROPPEDSTATE:
                return m_drop != nullptr;
            case WM_SETTEXT: {
                // A drop-down list shows only its lines: the text chooses a line by name.
                if (!lp) return CB_ERR;
                std::u16string s(reinterpret_cast<LPCWSTR>(lp));
                auto it = std::find(m_list.items.begin(), m_list.items.end(), s);
                if (it == m_list.items.end()) return CB_ERR;
                set_selection(static_cast<int>(it - m_list.items.begin()));
                return TRUE;
            }
            case WM_KILLFOCUS:
                close();
                return Control::handle(msg, wp, lp);
            case WM_ENABLE:
                if (!wp) close();
                return Control::handle(msg, wp, lp);
            case WM_DESTROY:
                close(false);  // the parent may be going too
                return Control::handle(msg, wp, lp);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                SetFocus(m_hWnd);
                if (m_drop)
                    close();
                else
                    open();
                return 0;
            case WM_KEYDOWN:
                return key(wp);
            default:
                return Control::handle(msg, wp, lp);
        }
    }

    // The list chose line `i` (or -1: closed without a choice).
    void chosen(int i) {
        close();
        if (i < 0 || i == m_list.sel || !alive()) return;
        set_selection(i);
        notify(CBN_SELCHANGE);
    }

    // Closes the list; `tell`: with CBN_CLOSEUP.
    void close(bool tell = true) {
        if (!m_drop) return;
        close_popup(m_drop);
        redraw();
        if (tell && alive()) notify(CBN_CLOSEUP);
    }

    const LineList& list() const { return m_list; }

protected:
    void set_selection(int i) {
        m_list.sel = i;
        std::u16string s = i >= 0 ? m_list.items[static_cast<size_t>(i)] : std::u16string();
        DefWindowProcW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
        redraw();
    }

    void open() {
        if (m_drop || !alive()) return;
        if (!notify(CBN_DROPDOWN)) return;
        RECT me{};
        GetWindowRect(m_hWnd, &me);
        int lines = std::clamp(m_list.count(), 1, kMaxDropLines);
        int h = lines * theme::kItemHeight + 4;
        int w = me.right - me.left;
        int screen_h = GetSystemMetrics(SM_CYSCREEN);
        int y = me.bottom;
        if (y + h > screen_h) y = std::max(0, me.top - h);
        int x = std::clamp(static_cast<int>(me.left), 0,
                           std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
        m_drop = open_popup(kDropClass, RECT{x, y, x + w, y + h}, this);
        if (!m_drop) return;
        SendMessageW(m_drop, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
        redraw();
    }

    LRESULT key(WPARAM vk) {
        if (m_drop) return SendMessageW(m_drop, WM_KEYDOWN, vk, 0);
        int n = m_list.count();
        if (vk == VK_F1 + 3 || vk == VK_SPACE) {  // F4 or Space open the list
            open();
            return 0;
        }
        // Closed, the list steps a line at a time; a page is all of it.
        int at = m_list.moved(vk, n);
        if (at < 0) return 0;
        if (at != m_list.sel) {
            set_selection(at);
            notify(CBN_SELCHANGE);
        }
        return 0;
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        bool focus = focused() && on;
        theme::fill(dc, r, on ? theme::kField : theme::kDisabledFace);
        RECT arrow{r.right - kArrowWidth, r.top, r.right, r.bottom};
        theme::fill(dc, arrow,
                    !on      ? theme::kDisabledFace
                    : m_drop ? theme::kButtonPressed
                             : theme::kButtonFace);
        // The arrow: a small triangle pointing down.
        int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2;
        for (int i = 0; i < 6; ++i)
            theme::fill(dc, RECT{cx - 6 + i, cy - 3 + i, cx + 6 - i, cy - 2 + i},
                        on ? theme::kText : theme::kDisabledText);
        RECT t{r.left + 6, r.top, arrow.left - 2, r.bottom};
        theme::text(dc, text(), t,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, font(),
                    on ? theme::kText : theme::kDisabledText);
        theme::frame(dc, r, focus ? theme::kFocusWidth : theme::kEdgeWidth,
                     !on     ? theme::kDisabledEdge
                     : focus ? theme::kFocus
                             : theme::kEdge);
    }

    std::optional<std::string> value() const override {
        return JsonObject()
            .add("count", m_list.count())
            .add("sel", m_list.sel)
            .add("dropped", m_drop)
            .add("items", json_list(m_list.items))
            .str();
    }

private:
    LineList m_list;
    HWND m_drop = nullptr;
};

LRESULT DropList::handle(UINT msg, WPARAM wp, LPARAM lp) {
    RECT r = client();
    RECT lines{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    POINT p = point_of(lp);
    p.x -= 2;
    p.y -= 2;
    RECT inner{0, 0, lines.right - lines.left, lines.bottom - lines.top};
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
            owner = static_cast<ComboBox*>(cs->lpCreateParams);
            if (owner) {
                view.items = owner->list().items;
                view.sel = owner->list().sel;
            }
            view.show(std::max(view.sel, 0), inner);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!inside(inner, p)) {
                if (owner) owner->chosen(-1);  // a touch outside closes the list
                return 0;
            }
            m_pressed = true;
            if (!view.press_bar(inner, p)) {
                if (int i = view.line_at(inner, p); i >= 0) view.sel = i;
            }
            redraw();
            return 0;
        case WM_MOUSEMOVE:
            if (!m_pressed) return 0;
            if (view.dragging())
                view.drag_bar(inner, p);
            else if (int i = view.line_at(inner, p); i >= 0)
                view.sel = i;
            redraw();
            return 0;
        case WM_LBUTTONUP: {
            if (!m_pressed) return 0;
            m_pressed = false;
            if (view.dragging()) {
                view.release_bar();
                return 0;
            }
            int i = view.line_at(inner, p);
            if (i >= 0 && owner) owner->chosen(i);
            return 0;
        }
        case WM_KEYDOWN: {
            if (wp == VK_RETURN || wp == VK_ESCAPE) {
                if (owner) owner->chosen(wp == VK_RETURN ? view.sel : -1);
                return 0;
            }
            int at = view.moved(wp, view.visible_lines(inner));
            if (at < 0) return 0;
            view.sel = at;
            view.show(view.sel, inner);
            redraw();
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(m_hWnd, &ps)) {
                theme::frame(dc, r, 2, theme::kEdge);
                // The lines inside the frame: shift the DC's origin by drawing at an offset.
                HDC mem = CreateCompatibleDC(dc);
                HBITMAP bmp = CreateCompatibleBitmap(dc, inner.right, inner.bottom);
                HGDIOBJ old = SelectObject(mem, bmp);
                view.paint(mem, inner, font(), true, false);
                BitBlt(dc, lines.left, lines.top, inner.right, inner.bottom, mem, 0, 0, SRCCOPY);
                SelectObject(mem, old);
                DeleteObject(bmp);
                DeleteDC(mem);
                EndPaint(m_hWnd, &ps);
            }
            return 0;
        }
        case WM_CTLVALUE:
            return 0;
        default:
            return Control::handle(msg, wp, lp);
    }
}

}  // namespace

void register_combobox() {
    register_class(WC_COMBOBOX, &control_proc<ComboBox>);
    register_class(kDropClass, &control_proc<DropList>);
}

}  // namespace ce::afx::controls
