#pragma once
// Where a CBrowserWnd element draw goes: the back buffer during a composed draw, else the
// window's client DC (released at the end of the scope).
#include "ce/gdi.h"
#include "skinkit/BrowserWnd.h"

class CBrowserWnd::CTargetDC {
public:
    explicit CTargetDC(const CBrowserWnd& wnd) {
        if (wnd.m_bToBuffer) {
            m_hDC = g_BufferDC.GetSafeHdc();
        } else if (wnd.m_hWnd) {
            m_hWnd = wnd.m_hWnd;
            m_hDC = GetDC(m_hWnd);
        }
    }
    ~CTargetDC() {
        if (m_hWnd && m_hDC) ReleaseDC(m_hWnd, m_hDC);
    }
    CTargetDC(const CTargetDC&) = delete;
    CTargetDC& operator=(const CTargetDC&) = delete;
    HDC dc() const { return m_hDC; }

private:
    HWND m_hWnd = nullptr;
    HDC m_hDC = nullptr;
};
