#pragma once
// CSkinButtonSet: skinned buttons for windows built on TWnd. The host forwards its touches
// (OnLButtonDown, OnLButtonUp) and paints the set from its own paint handler; the set posts
// UM_SKINBTN_CLICKED to the window that was touched. The set's own zero-size child window
// (created by the host with TWnd::Create before Init) receives its long-press and
// auto-repeat timers, so their ids never meet the host's. Every operation refuses a button
// index outside 0 to count - 1.
#include <vector>

#include "TWnd.h"

enum : UINT {
    UM_SKINBTN_RELEASE = 1124,  // to a touch-up call's notify window: the press went elsewhere
    UM_SKINBTN_CLICKED = 1125,  // wParam the button, lParam 0 a click, 1 a long press
};

#define SKINBTN_STYLE_SHOWN 0x10000000u

enum SKINBTN_KIND : UINT {
    SKINBTN_PUSH = 0,
    SKINBTN_LONGPRESS = 1,
    SKINBTN_AUTOREPEAT = 2,
    SKINBTN_TOGGLE = 3,
    SKINBTN_PRESSONLY = 4,
    SKINBTN_STATICPUSH = 5,
    SKINBTN_SELECTROW = 6,
};

enum SKINBTN_STATE : int {
    SKINBTN_NORMAL = 0,
    SKINBTN_PRESSED = 1,
    SKINBTN_DISABLED = 2,
};

struct T_SKIN_BUTTON {
    int index;
    UINT style;  // SKINBTN_STYLE_SHOWN, or hidden
    UINT kind;
    int state;
    RECT rect;
    HBITMAP bitmaps[3];  // per state; null draws none
    int link;            // partner reset to 0 when this one is pressed; -1 none
    WCHAR caption[260];
    RECT captionRect;
    UINT transparent;  // drawn with the colour key 0xFF00FF
    UINT captionFormat;
    UINT repeatPeriod;  // ms between auto-repeat steps after the first
    UINT keyFeedback;
};

class CSkinButtonSet : public TWnd {
public:
    static constexpr UINT kLongPressTimer = 1, kRepeatTimer = 2;
    static constexpr UINT kLongPressMs = 2000, kFirstRepeatMs = 500;
    static constexpr WPARAM kKeyFeedbackCode = 5;

    CSkinButtonSet() = default;
    ~CSkinButtonSet() override;

    // count buttons (index = position, no partner); 0 for a count of 0 or less.
    BOOL Init(int count, HWND interfaceManager);
    BOOL AddButton(int i, UINT style, UINT kind, int state, int x, int y, int width, int height,
                   HBITMAP normal, HBITMAP pressed, HBITMAP disabled, UINT transparent,
                   UINT captionFormat, UINT repeatPeriod);
    // The partner of button i (-1 none); refused for either index outside the set.
    BOOL SetLink(int i, int partner);

    int OnLButtonDown(HWND window, int x, int y, HWND secondWindow);
    int OnLButtonUp(HWND window, int x, int y, HWND notifyWindow);
    void OnTimer(UINT id);
    void Paint(HDC hdc);

    BOOL SetState(HWND window, int i, int state, BOOL repaint);
    int GetState(int i) const;  // -1 for an index outside the set
    BOOL SetStyle(HWND window, int i, UINT style);
    BOOL MoveButton(int i, int x, int y, int width, int height);
    BOOL SetBitmaps(HWND window, int i, HBITMAP normal, HBITMAP pressed, HBITMAP disabled);
    BOOL SetCaption(HWND window, int i, LPCWSTR text, BOOL repaint);
    BOOL GetCaption(int i, WCHAR* buffer) const;  // 260 characters
    BOOL SetCaptionFormat(int i, UINT format);
    BOOL SetCaptionRect(int i, int left, int top, int right, int bottom);
    void ReleasePress(HWND window);
    void StopRepeat();

    int GetCount() const { return m_nCount; }
    int GetPressed() const { return m_nPressed; }

protected:
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool valid(int i) const { return i >= 0 && i < m_nCount; }
    T_SKIN_BUTTON* partner_of(const T_SKIN_BUTTON& b);
    void key_feedback() const;
    void click(int i, LPARAM how) const;
    void invalidate(HWND window, const T_SKIN_BUTTON& b) const;

    HWND m_hPressWnd = nullptr;
    HWND m_hSecondWnd = nullptr;
    HWND m_hIntMgr = nullptr;
    bool m_bSkipRepeat = false;
    int m_nCount = 0;
    int m_nPressed = -1;
    std::vector<T_SKIN_BUTTON> m_buttons;
    bool m_bLongFired = false;
};
