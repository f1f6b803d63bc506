#include "TapcheckDlg.h"

#include "ToolApp.h"
#include "ce/debug.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kGrid = 10;
constexpr int kMark = 4;  // half the size of a cross and its ring

const AFX_DLGTEMPLATE kTemplate{
    IDD_TAPCHECK_DIALOG,
    u"tapcheck",
    kWidth,
    kHeight,
    {
        {IDC_TAPCHECK_CLEAR, WC_BUTTON, u"CLEAR", 600, 420, 90, 40, WS_VISIBLE},
        {IDC_TAPCHECK_EXIT, WC_BUTTON, u"EXIT", 700, 420, 90, 40, WS_VISIBLE},
    },
    WS_POPUP | WS_VISIBLE};
const AfxDialogResource kTemplateRes(kTemplate);

}  // namespace

CTapcheckDlg::CTapcheckDlg() : CDialog(IDD_TAPCHECK_DIALOG) {}

BEGIN_MESSAGE_MAP(CTapcheckDlg, CDialog)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_BN_CLICKED(IDC_TAPCHECK_EXIT, &CTapcheckDlg::OnExit)
ON_BN_CLICKED(IDC_TAPCHECK_CLEAR, &CTapcheckDlg::OnClear)
END_MESSAGE_MAP()

BOOL CTapcheckDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetToolIcons(*this);
    MoveWindow(0, 0, kWidth, kHeight);
    return TRUE;
}

void CTapcheckDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    CPen black(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&black);
    for (int y = 0; y < kHeight; y += kGrid) {
        dc.MoveTo(0, y);
        dc.LineTo(kWidth, y);
    }
    for (int x = 0; x < kWidth; x += kGrid) {
        dc.MoveTo(x, 0);
        dc.LineTo(x, kHeight);
    }
    dc.SelectObject(old);
}

void CTapcheckDlg::Mark(CPoint point, COLORREF cross, COLORREF ring) {
    CClientDC dc(this);
    CPen line(PS_SOLID, 1, cross);
    CPen* old = dc.SelectObject(&line);
    dc.MoveTo(point.x - kMark, point.y);
    dc.LineTo(point.x + kMark, point.y);
    dc.MoveTo(point.x, point.y - kMark);
    dc.LineTo(point.x, point.y + kMark);
    CPen circle(PS_SOLID, 2, ring);
    dc.SelectObject(&circle);
    CGdiObject* old_brush = dc.SelectStockObject(NULL_BRUSH);
    dc.Ellipse(point.x - kMark, point.y - kMark, point.x + kMark, point.y + kMark);
    dc.SelectObject(static_cast<HGDIOBJ>(old_brush->m_hObject));
    dc.SelectObject(old);
}

void CTapcheckDlg::OnLButtonDown(UINT flags, CPoint point) {
    CString line;
    line.Format(u"nFlags : %d, %d, %d\r\n", flags, point.x, point.y);
    OutputDebugString(line);
    Mark(point, RGB(m_nPress, 0, 0), RGB(255, 0, 0));
    m_nPress = m_nPress >= 254 ? 0 : m_nPress + 1;
}

// A quick second press comes as a double click; it is a press like any other here.
void CTapcheckDlg::OnLButtonDblClk(UINT flags, CPoint point) {
    OnLButtonDown(flags, point);
}

void CTapcheckDlg::OnLButtonUp(UINT, CPoint point) {
    Mark(point, RGB(0, 255, 0), RGB(0, 255, 0));
}

void CTapcheckDlg::OnExit() {
    PostQuitMessage(0);
}

void CTapcheckDlg::OnClear() {
    Invalidate();
    UpdateWindow();
}
