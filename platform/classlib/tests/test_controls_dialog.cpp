// Controls in a dialog made from a template: DDX_Control binds the members in the base
// OnInitDialog, a person's touches, typing and Enter drive them while DoModal runs, and OK
// brings their values into the members.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ce/afxdlg.h"
#include "ce/afxwin.h"
#include "ce/ui_control.h"

namespace {

namespace control = ce::ui::control;

const AFX_DLGTEMPLATE kPlayer{
    102,
    u"Gps Simulator",
    520,
    300,
    {
        {1003, TRACKBAR_CLASS, nullptr, 10, 50, 320, 36, WS_VISIBLE | WS_TABSTOP},
        {1005, WC_BUTTON, u"저속 무시", 10, 100, 140, 30,
         BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP},
        {1007, WC_EDIT, u"", 10, 140, 200, 32, WS_VISIBLE | WS_TABSTOP},
        {1013, WC_COMBOBOX, nullptr, 10, 180, 200, 32, CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP},
        {1000, WC_BUTTON, u"재 생", 340, 50, 100, 40, WS_VISIBLE | WS_TABSTOP},
    }};

class CPlayerDlg : public CDialog {
public:
    CPlayerDlg() : CDialog(kPlayer) {}
    CSliderCtrl m_speed;
    CComboBox m_port;
    CString m_target = u"Tarn";
    int m_ignoreLow = 1;
    int m_speedPos = 0;
    int m_portSel = 0;
    std::vector<std::string> m_heard;
    std::atomic<int> m_events{0};  // what the person's thread waits for

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_speed.SetRange(10, 3000);
        m_speed.SetPageSize(100);
        m_speed.SetPos(2010);
        for (const char16_t* s : {u"4800", u"9600", u"19200"}) m_port.AddString(s);
        m_port.SetCurSel(1);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 1003, m_speed);
        DDX_Control(dx, 1013, m_port);
        DDX_Text(dx, 1007, m_target);
        DDX_Check(dx, 1005, m_ignoreLow);
        DDX_Slider(dx, 1003, m_speedPos);
        DDX_CBIndex(dx, 1013, m_portSel);
    }
    void OnPlay() { heard("play"); }
    void OnIgnoreLow() { heard("ignore"); }
    void OnTargetFocus() { heard("target"); }
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
        if (bar == &m_speed) heard(std::to_string(code) + " " + std::to_string(pos));
    }
    void heard(std::string what) {
        m_heard.push_back(std::move(what));
        ++m_events;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPlayerDlg, CDialog)
ON_BN_CLICKED(1000, &CPlayerDlg::OnPlay)
ON_BN_CLICKED(1005, &CPlayerDlg::OnIgnoreLow)
ON_CONTROL(EN_SETFOCUS, 1007, &CPlayerDlg::OnTargetFocus)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// Waits until the window server shows the window: the dialog's thread may see it
// visible before the server does, and a touch the server sends nowhere is lost.
RECT wait_for(const char16_t* title) {
    for (int i = 0; i < 5000; ++i) {
        for (const auto& w : control::windows())
            if (w.title == title && (w.style & WS_VISIBLE)) return w.rect;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return RECT{};
}

// Waits until the dialog's thread has heard `n` things in all.
void wait_events(const std::atomic<int>& events, int n) {
    for (int i = 0; i < 5000 && events.load() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(ControlsInADialog, BoundByTheBaseInitDriveByTouchAndReadBackOnOK) {
    InitCommonControls();
    CPlayerDlg dlg;
    std::thread user([&dlg] {
        RECT r = wait_for(u"Gps Simulator");
        // The speed's channel right of the thumb: a page; the check box; the target's name.
        control::tap(r.left + 10 + 310, r.top + 50 + 18);
        wait_events(dlg.m_events, 2);
        control::tap(r.left + 20, r.top + 115);
        wait_events(dlg.m_events, 3);
        control::tap(r.left + 100, r.top + 156);
        wait_events(dlg.m_events, 4);
        control::type(u"On");
        control::tap(r.left + 390, r.top + 70);
        wait_events(dlg.m_events, 5);
        control::key(VK_RETURN, true);
        control::key(VK_RETURN, false);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(dlg.m_heard,
              (std::vector<std::string>{"3 2110", "8 2110", "ignore", "target", "play"}));
    EXPECT_EQ(dlg.m_speedPos, 2110);
    EXPECT_EQ(dlg.m_ignoreLow, 0) << "the tap cleared what the members had checked";
    EXPECT_EQ(dlg.m_target, CString(u"TarnOn"));
    EXPECT_EQ(dlg.m_portSel, 1);
    EXPECT_EQ(dlg.m_speed.GetSafeHwnd(), nullptr) << "the member let go with the window";
}

}  // namespace
