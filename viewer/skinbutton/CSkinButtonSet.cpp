#include "CSkinButtonSet.h"

#include <algorithm>

#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

constexpr COLORREF kColourKey = RGB(255, 0, 255);

bool contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

CSkinButtonSet::~CSkinButtonSet() {
    m_buttons.clear();
    m_nCount = 0;
}

BOOL CSkinButtonSet::Init(int count, HWND interfaceManager) {
    if (count <= 0) return FALSE;
    m_buttons.assign(size_t(count), T_SKIN_BUTTON{});
    for (int i = 0; i < count; ++i) {
        m_buttons[size_t(i)].index = i;
        m_buttons[size_t(i)].link = -1;
    }
    m_nCount = count;
    m_nPressed = -1;
    m_hIntMgr = interfaceManager;
    return TRUE;
}

BOOL CSkinButtonSet::AddButton(int i, UINT style, UINT kind, int state, int x, int y, int width,
                               int height, HBITMAP normal, HBITMAP pressed, HBITMAP disabled,
                               UINT transparent, UINT captionFormat, UINT repeatPeriod) {
    if (!valid(i)) return FALSE;
    T_SKIN_BUTTON& b = m_buttons[size_t(i)];
    b.style = style;
    b.kind = kind;
    b.state = state;
    b.rect = RECT{x, y, x + width, y + height};
    b.bitmaps[0] = normal;
    b.bitmaps[1] = pressed;
    b.bitmaps[2] = disabled;
    b.caption[0] = 0;
    b.captionRect = b.rect;
    b.transparent = transparent;
    b.captionFormat = captionFormat;
    b.repeatPeriod = repeatPeriod;
    b.keyFeedback = 1;
    return TRUE;
}

BOOL CSkinButtonSet::SetLink(int i, int partner) {
    if (!valid(i) || (partner != -1 && (!valid(partner) || partner == i))) return FALSE;
    m_buttons[size_t(i)].link = partner;
    return TRUE;
}

T_SKIN_BUTTON* CSkinButtonSet::partner_of(const T_SKIN_BUTTON& b) {
    return valid(b.link) ? &m_buttons[size_t(b.link)] : nullptr;
}

void CSkinButtonSet::key_feedback() const {
    if (m_hIntMgr) PostMessageW(m_hIntMgr, UM_KEY_FEEDBACK_REQ, kKeyFeedbackCode, 0);
}

void CSkinButtonSet::click(int i, LPARAM how) const {
    // Never a post to no window: that would land in this thread's own queue.
    if (m_hPressWnd) PostMessageW(m_hPressWnd, UM_SKINBTN_CLICKED, WPARAM(i), how);
}

void CSkinButtonSet::invalidate(HWND window, const T_SKIN_BUTTON& b) const {
    if (window) InvalidateRect(window, &b.rect, FALSE);
}

int CSkinButtonSet::OnLButtonDown(HWND window, int x, int y, HWND secondWindow) {
    m_hPressWnd = window;
    m_hSecondWnd = secondWindow;
    for (int i = 0; i < m_nCount; ++i) {
        T_SKIN_BUTTON& b = m_buttons[size_t(i)];
        if (b.style != SKINBTN_STYLE_SHOWN || !contains(b.rect, x, y)) continue;
        // The first shown button under the touch decides.
        if (b.state == SKINBTN_NORMAL) {
            if (b.keyFeedback) key_feedback();
            if (T_SKIN_BUTTON* partner = partner_of(b)) {
                partner->state = SKINBTN_NORMAL;
                invalidate(window, *partner);
            }
            if (b.kind == SKINBTN_TOGGLE) click(i, 0);
            m_nPressed = i;
            if (b.kind == SKINBTN_AUTOREPEAT) {
                click(i, 0);
                SetTimer(m_hWnd, kRepeatTimer, kFirstRepeatMs, nullptr);
            } else if (b.kind == SKINBTN_LONGPRESS) {
                m_bLongFired = false;
                SetTimer(m_hWnd, kLongPressTimer, kLongPressMs, nullptr);
            } else if (b.kind == SKINBTN_PRESSONLY) {
                click(i, 0);
            }
            if (b.kind != SKINBTN_STATICPUSH) b.state = SKINBTN_PRESSED;
            invalidate(window, b);
            return i;
        }
        if (b.state == SKINBTN_PRESSED && b.kind != SKINBTN_STATICPUSH) {
            if (b.kind == SKINBTN_TOGGLE) {
                key_feedback();
                b.state = SKINBTN_NORMAL;
                if (T_SKIN_BUTTON* partner = partner_of(b)) {
                    partner->state = SKINBTN_NORMAL;
                    invalidate(window, *partner);
                }
                invalidate(window, b);
            }
            if (b.kind != SKINBTN_PRESSONLY) click(i, 0);
            m_nPressed = i;
            return i;
        }
        if (b.state == SKINBTN_DISABLED && b.kind == SKINBTN_LONGPRESS) {
            key_feedback();
            m_bLongFired = false;
            m_nPressed = i;
            SetTimer(m_hWnd, kLongPressTimer, kLongPressMs, nullptr);
            return i;
        }
        return -1;
    }
    return -1;
}

int CSkinButtonSet::OnLButtonUp(HWND window, int, int, HWND notifyWindow) {
    if (window != m_hPressWnd) {
        if (notifyWindow) PostMessageW(notifyWindow, UM_SKINBTN_RELEASE, 0, 0);
        m_hPressWnd = nullptr;
        return -1;
    }
    if (!valid(m_nPressed)) {
        m_hPressWnd = nullptr;
        return -1;
    }
    const int i = m_nPressed;
    T_SKIN_BUTTON& b = m_buttons[size_t(i)];
    const bool disabled = b.state == SKINBTN_DISABLED;
    switch (b.kind) {
        case SKINBTN_AUTOREPEAT:
            KillTimer(m_hWnd, kRepeatTimer);
            m_bSkipRepeat = false;
            break;
        case SKINBTN_LONGPRESS:
            KillTimer(m_hWnd, kLongPressTimer);
            if (m_bLongFired) {
                // The long press was reported; the button's state is its owner's.
                m_bLongFired = false;
                m_nPressed = -1;
                return i;
            }
            if (!disabled) click(i, 0);
            break;
        case SKINBTN_TOGGLE:
        case SKINBTN_PRESSONLY:
            break;
        default:
            click(i, 0);
            break;
    }
    if (!disabled && !partner_of(b)) {
        if (b.kind == SKINBTN_PUSH || b.kind == SKINBTN_LONGPRESS || b.kind == SKINBTN_AUTOREPEAT) {
            b.state = SKINBTN_NORMAL;
            invalidate(window, b);
        } else if (b.kind != SKINBTN_TOGGLE) {
            invalidate(window, b);
        }
    }
    m_nPressed = -1;
    m_bLongFired = false;
    m_hPressWnd = nullptr;
    return i;
}

void CSkinButtonSet::OnTimer(UINT id) {
    if (id == kLongPressTimer) {
        KillTimer(m_hWnd, kLongPressTimer);
        if (!valid(m_nPressed)) return;
        key_feedback();
        m_bLongFired = true;
        invalidate(m_hPressWnd, m_buttons[size_t(m_nPressed)]);
        click(m_nPressed, 1);
    } else if (id == kRepeatTimer) {
        KillTimer(m_hWnd, kRepeatTimer);
        if (m_bSkipRepeat) {
            m_bSkipRepeat = false;
            return;
        }
        if (!valid(m_nPressed) || !m_hPressWnd) return;
        HWND front = GetForegroundWindow();
        bool ours = front && (front == m_hPressWnd || front == m_hSecondWnd ||
                              front == FindWindowW(nullptr, u"ZAL_MANUAL"));
        if (ours) {
            key_feedback();
            click(m_nPressed, 0);
            SetTimer(m_hWnd, kRepeatTimer, m_buttons[size_t(m_nPressed)].repeatPeriod, nullptr);
        } else {
            OnLButtonUp(m_hPressWnd, 0, 0, nullptr);
        }
    }
}

void CSkinButtonSet::Paint(HDC hdc) {
    if (!hdc) return;
    for (const T_SKIN_BUTTON& b : m_buttons) {
        if (b.style != SKINBTN_STYLE_SHOWN) continue;
        const int w = b.rect.right - b.rect.left, h = b.rect.bottom - b.rect.top;
        HBITMAP bitmap = b.state >= 0 && b.state < 3 ? b.bitmaps[b.state] : nullptr;
        if (bitmap) {
            if (b.transparent)
                TransparentImage(hdc, b.rect.left, b.rect.top, w, h, bitmap, 0, 0, w, h,
                                 kColourKey);
            else
                DrawBitmap(hdc, b.rect.left, b.rect.top, w, h, bitmap, 0, 0);
        }
        if (b.caption[0]) {
            RECT r = b.captionRect;
            DrawTextW(hdc, b.caption, -1, &r, b.captionFormat);
        }
    }
}

BOOL CSkinButtonSet::SetState(HWND window, int i, int state, BOOL repaint) {
    if (!valid(i)) return FALSE;
    m_buttons[size_t(i)].state = state;
    if (repaint) invalidate(window, m_buttons[size_t(i)]);
    return TRUE;
}

int CSkinButtonSet::GetState(int i) const {
    return valid(i) ? m_buttons[size_t(i)].state : -1;
}

BOOL CSkinButtonSet::SetStyle(HWND, int i, UINT style) {
    if (!valid(i)) return FALSE;
    m_buttons[size_t(i)].style = style;
    return TRUE;
}

BOOL CSkinButtonSet::MoveButton(int i, int x, int y, int width, int height) {
    if (!valid(i)) return FALSE;
    T_SKIN_BUTTON& b = m_buttons[size_t(i)];
    b.rect = RECT{x, y, x + width, y + height};
    b.captionRect = b.rect;
    return TRUE;
}

BOOL CSkinButtonSet::SetBitmaps(HWND window, int i, HBITMAP normal, HBITMAP pressed,
                                HBITMAP disabled) {
    if (!valid(i)) return FALSE;
    T_SKIN_BUTTON& b = m_buttons[size_t(i)];
    b.bitmaps[0] = normal;
    b.bitmaps[1] = pressed;
    b.bitmaps[2] = disabled;
    invalidate(window, b);
    return TRUE;
}

BOOL CSkinButtonSet::SetCaption(HWND window, int i, LPCWSTR text, BOOL repaint) {
    if (!valid(i)) return FALSE;
    T_SKIN_BUTTON& b = m_buttons[size_t(i)];
    size_t n = 0;
    if (text)
        while (n < 259 && text[n]) ++n;
    std::copy(text, text + n, b.caption);
    b.caption[n] = 0;
    if (repaint) invalidate(window, b);
    return TRUE;
}

BOOL CSkinButtonSet::GetCaption(int i, WCHAR* buffer) const {
    if (!valid(i) || !buffer) return FALSE;
    std::copy(std::begin(m_buttons[size_t(i)].caption), std::end(m_buttons[size_t(i)].caption),
              buffer);
    return TRUE;
}

BOOL CSkinButtonSet::SetCaptionFormat(int i, UINT format) {
    if (!valid(i)) return FALSE;
    m_buttons[size_t(i)].captionFormat = format;
    return TRUE;
}

BOOL CSkinButtonSet::SetCaptionRect(int i, int left, int top, int right, int bottom) {
    if (!valid(i)) return FALSE;
    m_buttons[size_t(i)].captionRect = RECT{left, top, right, bottom};
    return TRUE;
}

void CSkinButtonSet::ReleasePress(HWND window) {
    if (window == m_hPressWnd && valid(m_nPressed)) {
        T_SKIN_BUTTON& b = m_buttons[size_t(m_nPressed)];
        if (b.kind == SKINBTN_AUTOREPEAT) KillTimer(m_hWnd, kRepeatTimer);
        if (b.kind == SKINBTN_LONGPRESS) {
            KillTimer(m_hWnd, kLongPressTimer);
            m_bLongFired = false;
        }
        if (b.state != SKINBTN_DISABLED && !partner_of(b) &&
            (b.kind == SKINBTN_PUSH || b.kind == SKINBTN_LONGPRESS || b.kind == SKINBTN_AUTOREPEAT))
            b.state = SKINBTN_NORMAL;
        m_nPressed = -1;
    }
    m_hPressWnd = nullptr;
}

void CSkinButtonSet::StopRepeat() {
    m_bSkipRepeat = true;
    KillTimer(m_hWnd, kRepeatTimer);
}

LRESULT CSkinButtonSet::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) return 1;
    if (msg == WM_TIMER) {
        OnTimer(UINT(wParam));
        return 0;
    }
    return TWnd::ProcessMessage(hwnd, msg, wParam, lParam);
}
