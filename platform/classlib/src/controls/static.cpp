// STATIC: a label (left, centred or right) or a picture. A picture without SS_NOTIFY lets a
// touch through to its parent, in the parent's coordinates, as if it were not there.
#include <algorithm>

#include "control.h"

namespace ce::afx::controls {
namespace {

class Static : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case STM_SETIMAGE:
            case STM_SETICON: {
                HANDLE old = m_image;
                m_image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : lp);
                m_imageIsBitmap = msg == STM_SETIMAGE && wp == IMAGE_BITMAP;
                redraw();
                return reinterpret_cast<LRESULT>(old);
            }
            case STM_GETIMAGE:
            case STM_GETICON:
                return reinterpret_cast<LRESULT>(m_image);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
            case WM_MOUSEMOVE:
                return touch(msg, wp, lp);
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    bool picture() const {
        DWORD type = style() & SS_TYPEMASK;
        return type == SS_ICON || type == SS_BITMAP;
    }

    LRESULT touch(UINT msg, WPARAM wp, LPARAM lp) {
        if (style() & SS_NOTIFY) {
            if (msg == WM_LBUTTONUP) notify(STN_CLICKED);
            return 0;
        }
        // Transparent to touch: the parent gets it where it is in its own client area.
        HWND parent = GetParent(m_hWnd);
        if (!parent) return 0;
        POINT p = point_of(lp);
        RECT mine{}, theirs{};
        GetWindowRect(m_hWnd, &mine);
        GetWindowRect(parent, &theirs);
        p.x += mine.left - theirs.left;
        p.y += mine.top - theirs.top;
        return SendMessageW(parent, msg, wp,
                            MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(p.x)),
                                       static_cast<WORD>(static_cast<int16_t>(p.y))));
    }

    void paint(HDC dc, const RECT& r) override {
        theme::fill(dc, r, theme::kFace);
        if (picture()) return paint_picture(dc, r);
        DWORD type = style() & SS_TYPEMASK;
        UINT format = DT_WORDBREAK | (type == SS_CENTER  ? DT_CENTER
                                      : type == SS_RIGHT ? DT_RIGHT
                                                         : DT_LEFT);
        if (style() & SS_CENTERIMAGE)
            format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
        theme::text(dc, text(), r, format, font(), enabled() ? theme::kText : theme::kDisabledText);
    }

    void paint_picture(HDC dc, const RECT& r) {
        if (m_image && m_imageIsBitmap) {
            BITMAP bm{};
            if (GetObjectW(m_image, sizeof bm, &bm)) {
                HDC mem = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(mem, static_cast<HBITMAP>(m_image));
                BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
                SelectObject(mem, old);
                DeleteDC(mem);
                return;
            }
        }
        draw_target(dc, r, enabled());
    }

private:
    HANDLE m_image = nullptr;
    bool m_imageIsBitmap = false;
};

}  // namespace

// Our own picture for an icon: a finder's target, rings and a cross.
void draw_target(HDC dc, const RECT& r, bool enabled) {
    int size = std::min(r.right - r.left, r.bottom - r.top);
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    int rad = size / 2 - 2;
    COLORREF ink = enabled ? theme::kFocus : theme::kDisabledEdge;
    HPEN pen = CreatePen(PS_SOLID, 2, ink);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, cx - rad, cy - rad, cx + rad + 1, cy + rad + 1);
    int inner = rad / 2;
    Ellipse(dc, cx - inner, cy - inner, cx + inner + 1, cy + inner + 1);
    MoveToEx(dc, cx - rad - 1, cy, nullptr);
    LineTo(dc, cx + rad + 2, cy);
    MoveToEx(dc, cx, cy - rad - 1, nullptr);
    LineTo(dc, cx, cy + rad + 2);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

void register_static() {
    register_class(WC_STATIC, &control_proc<Static>);
}

}  // namespace ce::afx::controls
