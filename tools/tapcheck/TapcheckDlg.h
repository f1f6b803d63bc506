#pragma once
// The touch-accuracy check: a full-screen 10-pixel grid on which every press is marked by a
// cross in a shade of red that darkens with each press and a red ring, every release by a
// green cross and ring, to judge the calibration against the grid.
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"

inline constexpr UINT IDD_TAPCHECK_DIALOG = 102;
inline constexpr UINT IDC_TAPCHECK_EXIT = 1000;
inline constexpr UINT IDC_TAPCHECK_CLEAR = 1001;

class CTapcheckDlg : public CDialog {
public:
    CTapcheckDlg();

    BOOL OnInitDialog() override;
    int PressCount() const { return m_nPress; }

protected:
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnExit();
    afx_msg void OnClear();

    // The cross and the ring of one mark.
    void Mark(CPoint point, COLORREF cross, COLORREF ring);

    int m_nPress = 0;  // 0..254, the red of the next press's cross

    DECLARE_MESSAGE_MAP()
};
