// BUTTON: push buttons (the default one framed thicker) and check boxes. A press captures;
// the release inside clicks (BN_CLICKED), as do Space and Enter with the focus and
// BM_CLICK. An automatic check box flips its check before it notifies.
#include <algorithm>

#include "control.h"

namespace ce::afx::controls {
namespace {

class Button : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case BM_GETCHECK:
                return m_check;
            case BM_SETCHECK:
                if (m_check != static_cast<int>(wp & 3)) {
                    m_check = static_cast<int>(wp & 3);
                    redraw();
                }
                return 0;
            case BM_GETSTATE:
                return m_check | (m_pushed ? BST_PUSHED : 0) | (focused() ? BST_FOCUS : 0);
            case BM_SETSTATE:
                m_pushed = wp != 0;
                redraw();
                return 0;
            case BM_SETSTYLE: {
                DWORD s = (style() & ~static_cast<DWORD>(BS_TYPEMASK)) | (wp & BS_TYPEMASK);
                SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(s));
                if (lp) redraw();
                return 0;
            }
            case BM_CLICK:
                if (enabled()) click();
                return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                SetFocus(m_hWnd);
                SetCapture(m_hWnd);
                m_tracking = true;
                m_pushed = true;
                redraw();
                return 0;
            case WM_MOUSEMOVE:
                if (m_tracking) {
                    bool in = inside(client(), point_of(lp));
                    if (in != m_pushed) {
                        m_pushed = in;
                        redraw();
                    }
                }
                return 0;
            case WM_LBUTTONUP: {
                if (!m_tracking) return 0;
                m_tracking = false;
                bool in = inside(client(), point_of(lp));
                m_pushed = false;
                if (GetCapture() == m_hWnd) ReleaseCapture();
                redraw();
                if (in) click();
                return 0;
            }
            case WM_CAPTURECHANGED:
                if (m_tracking && reinterpret_cast<HWND>(lp) != m_hWnd) {
                    m_tracking = m_pushed = false;
                    redraw();
                }
                return 0;
            case WM_KEYDOWN:
                if (wp == VK_SPACE || wp == VK_RETURN) {
                    m_pushed = true;
                    redraw();
                }
                return 0;
            case WM_KEYUP:
                if ((wp == VK_SPACE || wp == VK_RETURN) && m_pushed) {
                    m_pushed = false;
                    redraw();
                    click();
                }
                return 0;
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    DWORD type() const { return style() & BS_TYPEMASK; }
    bool check_box() const { return type() == BS_CHECKBOX || type() == BS_AUTOCHECKBOX; }

    void click() {
        if (type() == BS_AUTOCHECKBOX) {
            m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            redraw();
        }
        notify(BN_CLICKED);
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        COLORREF ink = on ? theme::kText : theme::kDisabledText;
        if (check_box()) {
            theme::fill(dc, r, theme::kFace);
            int box = std::min(r.bottom - r.top - 4, 22);
            RECT b{r.left + 2, (r.top + r.bottom - box) / 2, r.left + 2 + box,
                   (r.top + r.bottom - box) / 2 + box};
            theme::fill(dc, b,
                        !on        ? theme::kDisabledFace
                        : m_pushed ? theme::kButtonFace
                                   : theme::kField);
            theme::frame(dc, b, 2, on ? theme::kEdge : theme::kDisabledEdge);
            if (m_check == BST_CHECKED) {
                RECT mark{b.left + 5, b.top + 5, b.right - 5, b.bottom - 5};
                theme::fill(dc, mark, on ? theme::kCheckMark : theme::kDisabledEdge);
            }
            RECT t{b.right + 6, r.top, r.right, r.bottom};
            theme::text(dc, text(), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, font(), ink);
            if (focused()) theme::frame(dc, r, 1, theme::kFocus);
            return;
        }
        theme::fill(dc, r,
                    !on        ? theme::kDisabledFace
                    : m_pushed ? theme::kButtonPressed
                               : theme::kButtonFace);
        bool def = type() == BS_DEFPUSHBUTTON;
        theme::frame(dc, r, def ? 3 : theme::kEdgeWidth + 1,
                     on ? theme::kEdge : theme::kDisabledEdge);
        if (focused()) {
            RECT f{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
            theme::frame(dc, f, theme::kFocusWidth, theme::kFocus);
        }
        RECT t = r;
        if (m_pushed) {
            t.left += 1;
            t.top += 1;
            t.right += 1;
            t.bottom += 1;
        }
        theme::text(dc, text(), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, font(), ink);
    }

    std::optional<std::string> value() const override {
        if (!check_box()) return std::nullopt;
        return std::to_string(m_check);
    }

private:
    int m_check = BST_UNCHECKED;
    bool m_pushed = false;
    bool m_tracking = false;
};

}  // namespace

void register_button() {
    register_class(WC_BUTTON, &control_proc<Button>, CS_DBLCLKS);
}

}  // namespace ce::afx::controls
