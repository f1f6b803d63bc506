// msctls_trackbar32, horizontal: a thumb on a channel. Dragging the thumb reports
// TB_THUMBTRACK at each new position and TB_THUMBPOSITION at the release; a tap on the
// channel moves a page towards the finger (TB_PAGEUP to the left, TB_PAGEDOWN to the
// right); the arrows, Page Up/Down, Home and End step likewise. Each ends with TB_ENDTRACK.
// The parent hears each as WM_HSCROLL (code, position) with the trackbar in lParam.
#include <algorithm>

#include "control.h"

namespace ce::afx::controls {
namespace {

constexpr int kThumbHalf = 9;
constexpr int kMargin = kThumbHalf + 4;

class Trackbar : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case TBM_GETPOS:
                return m_pos;
            case TBM_GETRANGEMIN:
                return m_min;
            case TBM_GETRANGEMAX:
                return m_max;
            case TBM_SETRANGE:
                set_range(LOWORD(lp), HIWORD(lp), wp);  // 16-bit; TBM_SETRANGEMIN/MAX for more
                return 0;
            case TBM_SETRANGEMIN:
                set_range(static_cast<int>(lp), m_max, wp);
                return 0;
            case TBM_SETRANGEMAX:
                set_range(m_min, static_cast<int>(lp), wp);
                return 0;
            case TBM_SETPOS:
                m_pos = std::clamp(static_cast<int>(lp), m_min, m_max);
                if (wp) redraw();
                return 0;
            case TBM_SETPAGESIZE: {
                int old = m_page;
                m_page = static_cast<int>(lp);
                return old;
            }
            case TBM_GETPAGESIZE:
                return m_page;
            case TBM_SETLINESIZE: {
                int old = m_line;
                m_line = static_cast<int>(lp);
                return old;
            }
            case TBM_GETLINESIZE:
                return m_line;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                return press(point_of(lp));
            case WM_MOUSEMOVE:
                if (m_dragging) {
                    int p = pos_at(point_of(lp).x - m_grab);
                    if (p != m_pos) {
                        m_pos = p;
                        redraw();
                        report(TB_THUMBTRACK);
                    }
                }
                return 0;
            case WM_LBUTTONUP:
                return release();
            case WM_CAPTURECHANGED:
                m_dragging = m_paging = false;
                return 0;
            case WM_KEYDOWN:
                return key(wp);
            case WM_KEYUP:
                if (wp == VK_LEFT || wp == VK_RIGHT || wp == VK_UP || wp == VK_DOWN ||
                    wp == VK_PRIOR || wp == VK_NEXT || wp == VK_HOME || wp == VK_END)
                    report(TB_ENDTRACK);
                return 0;
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    void set_range(int lo, int hi, WPARAM repaint) {
        m_min = lo;
        m_max = std::max(lo, hi);
        m_pos = std::clamp(m_pos, m_min, m_max);
        if (repaint) redraw();
    }

    int x_of(int pos) const {
        RECT r = client();
        int span = std::max(1, static_cast<int>(r.right - r.left) - 2 * kMargin);
        if (m_max == m_min) return r.left + kMargin;
        return r.left + kMargin +
               static_cast<int>((int64_t(pos) - m_min) * span / (int64_t(m_max) - m_min));
    }

    int pos_at(int x) const {
        RECT r = client();
        int span = std::max(1, static_cast<int>(r.right - r.left) - 2 * kMargin);
        int64_t off = std::clamp<int64_t>(x - r.left - kMargin, 0, span);
        int64_t range = int64_t(m_max) - m_min;
        return static_cast<int>(m_min + (off * range + span / 2) / span);
    }

    RECT thumb() const {
        RECT r = client();
        int x = x_of(m_pos);
        return RECT{x - kThumbHalf, r.top + 3, x + kThumbHalf + 1, r.bottom - 3};
    }

    LRESULT press(POINT p) {
        SetFocus(m_hWnd);
        SetCapture(m_hWnd);
        RECT t = thumb();
        if (inside(t, p)) {
            m_dragging = true;
            m_grab = p.x - x_of(m_pos);
            return 0;
        }
        m_paging = true;
        step(p.x < t.left ? TB_PAGEUP : TB_PAGEDOWN);
        return 0;
    }

    LRESULT release() {
        bool dragged = m_dragging, paged = m_paging;
        m_dragging = m_paging = false;
        if (GetCapture() == m_hWnd) ReleaseCapture();
        if (dragged && !report(TB_THUMBPOSITION)) return 0;
        if (dragged || paged) report(TB_ENDTRACK);
        return 0;
    }

    LRESULT key(WPARAM vk) {
        switch (vk) {
            case VK_LEFT:
            case VK_UP:
                step(TB_LINEUP);
                break;
            case VK_RIGHT:
            case VK_DOWN:
                step(TB_LINEDOWN);
                break;
            case VK_PRIOR:
                step(TB_PAGEUP);
                break;
            case VK_NEXT:
                step(TB_PAGEDOWN);
                break;
            case VK_HOME:
                step(TB_TOP);
                break;
            case VK_END:
                step(TB_BOTTOM);
                break;
            default:
                break;
        }
        return 0;
    }

    void step(UINT code) {
        int64_t p = m_pos;  // a step of any size from any place, clamped without overflow
        switch (code) {
            case TB_LINEUP:
                p -= m_line;
                break;
            case TB_LINEDOWN:
                p += m_line;
                break;
            case TB_PAGEUP:
                p -= m_page;
                break;
            case TB_PAGEDOWN:
                p += m_page;
                break;
            case TB_TOP:
                p = m_min;
                break;
            case TB_BOTTOM:
                p = m_max;
                break;
            default:
                break;
        }
        m_pos = static_cast<int>(std::clamp<int64_t>(p, m_min, m_max));
        redraw();
        report(code);
    }

    bool report(UINT code) {
        return notify_parent(WM_HSCROLL,
                             MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(m_pos)));
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        theme::fill(dc, r, theme::kFace);
        int cy = (r.top + r.bottom) / 2;
        RECT channel{r.left + kMargin - 2, cy - 3, r.right - kMargin + 2, cy + 3};
        theme::fill(dc, channel, on ? theme::kChannel : theme::kDisabledFace);
        theme::frame(dc, channel, 1, on ? theme::kEdge : theme::kDisabledEdge);
        RECT done{channel.left + 1, channel.top + 1, x_of(m_pos), channel.bottom - 1};
        if (on && done.right > done.left) theme::fill(dc, done, theme::kSelection);
        RECT t = thumb();
        theme::fill(dc, t,
                    !on          ? theme::kDisabledFace
                    : m_dragging ? theme::kButtonPressed
                                 : theme::kButtonFace);
        theme::frame(dc, t, 2, on ? theme::kEdge : theme::kDisabledEdge);
        if (focused() && on) theme::frame(dc, r, theme::kFocusWidth, theme::kFocus);
    }

    std::optional<std::string> value() const override {
        return JsonObject()
            .add("pos", m_pos)
            .add("min", m_min)
            .add("max", m_max)
            .add("page", m_page)
            .add("line", m_line)
            .str();
    }

private:
    int m_min = 0, m_max = 100, m_pos = 0, m_page = 20, m_line = 1;
    bool m_dragging = false, m_paging = false;
    int m_grab = 0;
};

}  // namespace

void register_trackbar() {
    register_class(TRACKBAR_CLASS, &control_proc<Trackbar>);
}

}  // namespace ce::afx::controls
