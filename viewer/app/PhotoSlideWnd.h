#pragma once
// The slide-time window "GUI_PHOTO_SLIDEWND": a panel that picks the slide interval (2, 3,
// 5, 10 or 20 s) and confirms it with OK or leaves with Cancel. The viewer only keeps the
// confirmed interval with its state.
#include "CSkinButtonSet.h"
#include "TWnd.h"

class CPhotoSlideWnd : public TWnd {
public:
    static constexpr int kOk = 0, kCancel = 1, kFirstTime = 2, kButtons = 7;
    static constexpr int kTimes[5] = {2, 3, 5, 10, 20};

    ~CPhotoSlideWnd() override;
    HWND Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU menu, HINSTANCE instance);
    void Show();
    void OnButton(int index);

    int m_nChosen = 5;
    int m_nSlideTime = 5;
    DWORD m_dwLanguage = 1033;
    bool m_bShown = false;

protected:
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCreate();
    void OnPaint();
    void Close();

    HBITMAP m_hBack = nullptr;
    HBITMAP m_hOk[2]{}, m_hCancel[2]{}, m_hTime[5][2]{};
    HWND m_hParent = nullptr;
    HFONT m_hFont = nullptr, m_hCaptionFont = nullptr;
    CSkinButtonSet m_Buttons;
};
