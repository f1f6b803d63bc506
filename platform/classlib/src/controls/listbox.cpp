// LISTBOX: lines of text, one selected; a scroll bar at the right once the lines overflow
// (a tap beside its thumb pages, the thumb drags). WM_SETREDRAW off lets a program rebuild
// the list without a paint per line.
#include <algorithm>
#include <cstring>

#include "control.h"

namespace ce::afx::controls {
namespace {

class ListBox : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        RECT r = client();
        switch (msg) {
            case LB_ADDSTRING:
            case LB_INSERTSTRING: {
                if (!lp) return LB_ERR;
                std::u16string s(reinterpret_cast<LPCWSTR>(lp));
                int index = msg == LB_ADDSTRING ? m_list.add(std::move(s), style() & LBS_SORT)
                                                : m_list.insert(wp, std::move(s));
                if (index >= 0) redraw();
                return index;  // -1 is LB_ERR
            }
            case LB_DELETESTRING: {
                int left = m_list.remove(wp);
                if (left >= 0) {
                    m_list.clamp_top(r);
                    redraw();
                }
                return left;
            }
            case LB_RESETCONTENT:
                m_list.items.clear();
                m_list.sel = -1;
                m_list.top = 0;
                redraw();
                return 0;
            case LB_GETCOUNT:
                return m_list.count();
            case LB_GETTEXT:
            case LB_GETTEXTLEN: {
                if (!m_list.valid(wp)) return LB_ERR;
                const auto& s = m_list.items[wp];
                if (msg == LB_GETTEXT) {
                    if (!lp) return LB_ERR;
                    auto* out = reinterpret_cast<LPWSTR>(lp);
                    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
                }
                return static_cast<LRESULT>(s.size());
            }
            case LB_SETCURSEL: {
                if (static_cast<int>(static_cast<LONG_PTR>(wp)) == -1) {
                    m_list.sel = -1;
                    redraw();
                    return LB_ERR;
                }
                if (!m_list.valid(wp)) return LB_ERR;
                m_list.sel = static_cast<int>(wp);
                m_list.show(m_list.sel, r);
                redraw();
                return m_list.sel;
            }
            case LB_GETCURSEL:
                return m_list.sel;
            case LB_GETTOPINDEX:
                return m_list.top;
            case LB_SETTOPINDEX:
                if (!m_list.valid(wp)) return LB_ERR;
                m_list.top = static_cast<int>(wp);
                m_list.clamp_top(r);
                redraw();
                return 0;
            case WM_SIZE:
                m_list.clamp_top(r);
                return Control::handle(msg, wp, lp);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                SetFocus(m_hWnd);
                SetCapture(m_hWnd);
                POINT p = point_of(lp);
                if (m_list.press_bar(r, p)) {
                    redraw();
                    return 0;
                }
                select(m_list.line_at(r, p));
                return 0;
            }
            case WM_MOUSEMOVE:
                if (GetCapture() != m_hWnd) return 0;
                if (m_list.dragging()) {
                    m_list.drag_bar(r, point_of(lp));
                    redraw();
                } else if (int i = m_list.line_at(r, point_of(lp)); i >= 0) {
                    select(i);
                }
                return 0;
            case WM_LBUTTONUP:
                m_list.release_bar();
                if (GetCapture() == m_hWnd) ReleaseCapture();
                return 0;
            case WM_KEYDOWN:
                return key(wp, r);
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    LRESULT key(WPARAM vk, const RECT& r) {
        int at = m_list.moved(vk, m_list.visible_lines(r));
        if (at >= 0) select(at);
        return 0;
    }

    void select(int i) {
        if (i < 0 || i == m_list.sel) return;
        m_list.sel = i;
        m_list.show(i, client());
        redraw();
        if (style() & LBS_NOTIFY) notify(LBN_SELCHANGE);
    }

    void paint(HDC dc, const RECT& r) override {
        m_list.paint(dc, r, font(), enabled(), focused());
    }

    std::optional<std::string> value() const override { return m_list.json(); }

private:
    LineList m_list;
};

}  // namespace

void register_listbox() {
    register_class(WC_LISTBOX, &control_proc<ListBox>);
}

}  // namespace ce::afx::controls
