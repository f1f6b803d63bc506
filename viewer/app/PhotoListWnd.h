#pragma once
// The list window "GUI_PHOTO_LISTWND": one folder of a storage device, six rows a page,
// sorted by name without regard to case, with the device tabs, page buttons, a scroll
// thumb, the switch to the thumbnails and a back button.
#include "PhotoBrowseWnd.h"

class CPhotoListWnd : public CPhotoBrowseWnd {
public:
    static constexpr int kRows = 6, kPageUp = 6, kPageDown = 7, kReview = 8, kBack = 9, kTabs = 10,
                         kButtons = 17;
    static constexpr UINT kHideTimer = 100;

    CPhotoListWnd() : CPhotoBrowseWnd(kRows, kTabs, 74, 643) {}
    ~CPhotoListWnd() override;

    HWND Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU menu, HINSTANCE instance, HWND intMgr);
    void Show();
    void Hide();
    void GetDir_N_File(const std::u16string& path);
    BOOL ShowPage(int page) override;
    void ListPath(const std::u16string& path) override { GetDir_N_File(path); }

    int RowType(int row) const { return m_RowType[row]; }

protected:
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    WPARAM OpenCode() const override { return 1; }
    void OnNeighbourChosen(int index) override;
    void OnCreate() override;
    void OnPaint() override;
    void OnButton(int index) override;
    void OnTouchDown(int) override { m_bDownSeen = true; }
    void OnTouchUp(bool released) override;
    HWND SecondWindow() const override { return m_hParent; }

private:
    void OnRow(int row);
    void MarkSelectedRow();

    HBITMAP m_hIcons = nullptr, m_hRowSel = nullptr, m_hReview[2]{};
    int m_RowType[kRows]{};
    int m_nLastRow = -1;
    bool m_bDownSeen = false;
};

extern CPhotoListWnd g_ListWnd;
