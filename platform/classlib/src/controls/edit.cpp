// EDIT, one line: typed characters (Latin or composed Hangul) go in at the caret,
// Backspace and Delete take one out, the arrows, Home and End move the caret, a touch puts
// it under the finger. A read-only edit refuses typing. Every change of the text, typed or
// set, reports EN_CHANGE.
#include <algorithm>

#include "control.h"

namespace ce::afx::controls {
namespace {

class Edit : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_CREATE:
                m_caret = static_cast<int>(text().size());
                return Control::handle(msg, wp, lp);
            case WM_SETTEXT: {
                LRESULT r = Control::handle(msg, wp, lp);
                m_caret = static_cast<int>(text().size());
                if (r) notify(EN_CHANGE);
                return r;
            }
            case EM_SETREADONLY: {
                DWORD s = style();
                s = wp ? (s | ES_READONLY) : (s & ~static_cast<DWORD>(ES_READONLY));
                SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(s));
                redraw();
                return TRUE;
            }
            case EM_LIMITTEXT:
                m_limit = wp ? static_cast<size_t>(wp) : kNoLimit;
                return 0;
            case EM_GETSEL:
                if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(m_caret);
                if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(m_caret);
                return MAKELONG(m_caret, m_caret);
            case EM_SETSEL: {
                // No selection is kept; the caret goes to the end of the range (-1: the end).
                int n = static_cast<int>(text().size());
                int end = static_cast<int>(static_cast<LONG>(lp));
                m_caret = end < 0 || end > n ? n : end;
                redraw();
                return 0;
            }
            case WM_SETFOCUS:
            case WM_KILLFOCUS: {
                Control::handle(msg, wp, lp);
                notify(msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                SetFocus(m_hWnd);
                m_caret = caret_at(point_of(lp).x);
                redraw();
                return 0;
            case WM_KEYDOWN:
                return key(wp);
            case WM_CHAR:
                return type(static_cast<char16_t>(wp));
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    static constexpr size_t kNoLimit = 30000;
    static constexpr int kPad = 6;

    bool read_only() const { return style() & ES_READONLY; }

    LRESULT key(WPARAM vk) {
        std::u16string s = text();
        int n = static_cast<int>(s.size());
        switch (vk) {
            case VK_LEFT:
                m_caret = std::max(0, m_caret - 1);
                break;
            case VK_RIGHT:
                m_caret = std::min(n, m_caret + 1);
                break;
            case VK_HOME:
                m_caret = 0;
                break;
            case VK_END:
                m_caret = n;
                break;
            case VK_DELETE:
                if (read_only() || m_caret >= n) return 0;
                s.erase(static_cast<size_t>(m_caret), 1);
                return change(s, m_caret);
            default:
                return 0;
        }
        redraw();
        return 0;
    }

    LRESULT type(char16_t c) {
        if (read_only()) return 0;
        std::u16string s = text();
        m_caret = std::clamp(m_caret, 0, static_cast<int>(s.size()));
        if (c == VK_BACK) {
            if (m_caret == 0) return 0;
            s.erase(static_cast<size_t>(m_caret - 1), 1);
            return change(s, m_caret - 1);
        }
        // Control characters (Enter, Escape, Tab) are the dialog's, not the text's.
        if (c < 0x20 || c == 0x7F) return 0;
        if ((style() & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
        if (s.size() >= m_limit) return 0;
        s.insert(s.begin() + m_caret, c);
        return change(s, m_caret + 1);
    }

    LRESULT change(const std::u16string& s, int caret) {
        DefWindowProcW(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.c_str()));
        m_caret = caret;
        redraw();
        notify(EN_CHANGE);
        return 0;
    }

    // Where the text starts, for the alignment and so that the caret stays in sight.
    int origin(HDC dc, const std::u16string& s, const RECT& r) const {
        int width = r.right - r.left - 2 * kPad;
        int all = extent(dc, s, static_cast<int>(s.size()));
        DWORD align = style() & (ES_CENTER | ES_RIGHT);
        int x = align == ES_RIGHT ? width - all : align == ES_CENTER ? (width - all) / 2 : 0;
        if (all > width) {
            int at = extent(dc, s, m_caret);
            x = std::min(0, width - at - 2);
        }
        return r.left + kPad + x;
    }

    int extent(HDC dc, const std::u16string& s, int n) const {
        if (n <= 0) return 0;
        HGDIOBJ old = SelectObject(dc, font());
        SIZE sz{};
        GetTextExtentPoint32W(dc, s.data(), n, &sz);
        SelectObject(dc, old);
        return sz.cx;
    }

    int caret_at(int x) const {
        std::u16string s = text();
        HDC dc = GetDC(m_hWnd);
        int o = origin(dc, s, client());
        int best = 0;
        for (int i = 0; i <= static_cast<int>(s.size()); ++i) {
            int at = o + extent(dc, s, i);
            int prev = o + extent(dc, s, best);
            if (std::abs(at - x) < std::abs(prev - x)) best = i;
        }
        ReleaseDC(m_hWnd, dc);
        return best;
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        theme::fill(dc, r,
                    !on           ? theme::kDisabledFace
                    : read_only() ? theme::kReadOnlyField
                                  : theme::kField);
        bool focus = focused() && on;
        theme::frame(dc, r, focus ? theme::kFocusWidth : theme::kEdgeWidth,
                     !on     ? theme::kDisabledEdge
                     : focus ? theme::kFocus
                             : theme::kEdge);
        std::u16string s = text();
        int x = origin(dc, s, r);
        int h = theme::line_height(dc, font());
        int top = (r.top + r.bottom - h) / 2;
        RECT clip{r.left + kPad / 2, r.top + 1, r.right - kPad / 2, r.bottom - 1};
        HGDIOBJ old = SelectObject(dc, font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, on ? theme::kText : theme::kDisabledText);
        ExtTextOutW(dc, x, top, ETO_CLIPPED, &clip, s.data(), static_cast<UINT>(s.size()), nullptr);
        SelectObject(dc, old);
        if (focus && !read_only()) {
            int cx = x + extent(dc, s, m_caret);
            theme::fill(dc, RECT{cx, top, cx + 2, top + h}, theme::kFocus);
        }
    }

    std::optional<std::string> value() const override {
        return JsonObject().add("caret", m_caret).add("readonly", read_only()).str();
    }

private:
    int m_caret = 0;
    size_t m_limit = kNoLimit;
};

}  // namespace

void register_edit() {
    register_class(WC_EDIT, &control_proc<Edit>, CS_DBLCLKS);
}

}  // namespace ce::afx::controls
