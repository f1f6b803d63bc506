// The controls' look, checked by eye once and kept as golden pictures: every control in
// each of its states with Korean and Latin texts, the 72-pixel label, and an open
// drop-down list over the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ce/afxwin.h"
#include "ce/gdi_golden.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/window_surface.h"
#include "controls_test_util.h"

namespace {

ce::gdi::Image screen_of(HWND top) {
    auto pb = ce::ui::window_pixels(top);
    return ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride});
}

::testing::AssertionResult matches(const std::string& name, HWND top) {
    ctltest::drain();
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "platform/classlib/tests/golden" / (name + ".png"),
        screen_of(top), 8);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

class Look : public ::testing::Test {
protected:
    void SetUp() override {
        HWND bar = CommandBar_Create(nullptr, host.hwnd(), 1);
        HMENU menu = CreateMenu(), file = CreatePopupMenu(), edit = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 1001, u"E&xit");
        AppendMenuW(edit, MF_STRING, 1101, u"C&lear");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
        CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0);

        make(WC_STATIC, u"왼쪽 Left", SS_LEFT, {10, 40, 250, 64});
        make(WC_STATIC, u"가운데 Centre", SS_CENTER, {10, 66, 250, 90});
        make(WC_STATIC, u"오른쪽 Right", SS_RIGHT, {10, 92, 250, 116});
        EnableWindow(make(WC_STATIC, u"사용 안 함 Disabled", SS_LEFT, {10, 118, 250, 142}), FALSE);

        focusable.push_back(make(WC_BUTTON, u"재 생", BS_PUSHBUTTON, {10, 150, 120, 190}));
        make(WC_BUTTON, u"Play", BS_DEFPUSHBUTTON, {130, 150, 240, 190});
        SendMessageW(make(WC_BUTTON, u"중 지", BS_PUSHBUTTON, {10, 196, 120, 236}), BM_SETSTATE,
                     TRUE, 0);
        EnableWindow(make(WC_BUTTON, u"DR", BS_PUSHBUTTON, {130, 196, 240, 236}), FALSE);
        focusable.push_back(make(WC_BUTTON, u"저속 무시", BS_AUTOCHECKBOX, {10, 244, 130, 272}));
        SendMessageW(make(WC_BUTTON, u"반복", BS_AUTOCHECKBOX, {130, 244, 250, 272}), BM_SETCHECK,
                     BST_CHECKED, 0);
        EnableWindow(make(WC_BUTTON, u"화면전환", BS_AUTOCHECKBOX, {10, 276, 130, 304}), FALSE);
        HWND txt = make(WC_BUTTON, u"1.txt", BS_AUTOCHECKBOX, {130, 276, 250, 304});
        SendMessageW(txt, BM_SETCHECK, BST_CHECKED, 0);
        EnableWindow(txt, FALSE);

        focusable.push_back(make(WC_EDIT, u"Tarn", 0, {10, 312, 250, 344}));
        make(WC_EDIT, u"40", ES_READONLY | ES_RIGHT, {10, 350, 250, 382});
        EnableWindow(make(WC_EDIT, u"TarnClass", 0, {10, 388, 250, 420}), FALSE);
        focus_edit = make(WC_EDIT, u"한글 abc", 0, {10, 426, 250, 458});

        HWND list = make(WC_LISTBOX, nullptr, LBS_NOTIFY, {270, 40, 520, 160});
        for (int i = 0; i < 10; ++i) {
            auto s = ce::from_utf8("$GPGSV,3," + std::to_string(i + 1) + ",12 위성");
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        }
        SendMessageW(list, LB_SETCURSEL, 2, 0);
        focusable.push_back(list);
        combo = make(WC_COMBOBOX, nullptr, CBS_DROPDOWNLIST, {270, 170, 520, 202});
        for (int i = 1; i <= 20; ++i) {
            auto s = ce::from_utf8("COM" + std::to_string(i) + " 포트");
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        }
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
        focusable.push_back(combo);
        HWND baud = make(WC_COMBOBOX, nullptr, CBS_DROPDOWNLIST, {270, 208, 520, 240});
        SendMessageW(baud, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"9600"));
        SendMessageW(baud, CB_SETCURSEL, 0, 0);
        EnableWindow(baud, FALSE);
        for (int i = 0; i < 2; ++i) {
            HWND t = make(TRACKBAR_CLASS, nullptr, 0, {270, 248 + 40 * i, 520, 284 + 40 * i});
            SendMessageW(t, TBM_SETRANGE, FALSE, MAKELPARAM(10, 3000));
            SendMessageW(t, TBM_SETPOS, TRUE, 2010);
            if (i) EnableWindow(t, FALSE);
            if (!i) focusable.push_back(t);
        }
        int at[] = {0, 3, 5};
        for (int i = 0; i < 3; ++i) {
            HWND p = make(PROGRESS_CLASS, nullptr, 0, {270, 332 + 22 * i, 520, 350 + 22 * i});
            SendMessageW(p, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
            SendMessageW(p, PBM_SETPOS, static_cast<WPARAM>(at[i]), 0);
            if (i == 2) EnableWindow(p, FALSE);
        }
        HWND view = make(WC_LISTVIEW, nullptr, LVS_REPORT, {540, 40, 795, 220});
        auto* lv = static_cast<CListCtrl*>(CWnd::FromHandle(view));
        lv->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        lv->InsertColumn(0, u"순번", LVCFMT_RIGHT, 40);
        lv->InsertColumn(1, u"경도", LVCFMT_RIGHT, 70);
        lv->InsertColumn(2, u"위도", LVCFMT_RIGHT, 70);
        lv->InsertColumn(3, u"시간", LVCFMT_RIGHT, 70);
        for (int i = 1; i <= 4; ++i) {
            CString n;
            n.Format(u"%d", i);
            lv->InsertItem(0, n);
            lv->SetItemText(0, 1, u"45678901");
            lv->SetItemText(0, 2, u"13345678");
            lv->SetItemText(0, 3, u"09:05:07");
        }
        LVITEMW sel{};
        sel.stateMask = LVIS_SELECTED;
        sel.state = LVIS_SELECTED;
        SendMessageW(view, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&sel));
        focusable.push_back(view);
        make(WC_STATIC, nullptr, SS_ICON, {540, 230, 580, 270});
        make(WC_STATIC, u"Finder Tool:", SS_LEFT | SS_CENTERIMAGE, {590, 230, 795, 270});

        LOGFONTW lf{};
        lf.lfHeight = -72;
        lf.lfWeight = FW_NORMAL;
        const char16_t face[] = u"굴림";
        std::copy(std::begin(face), std::end(face), lf.lfFaceName);
        big.CreateFontIndirect(&lf);
        HWND speed = make(WC_STATIC, u"12.346 Km/h", SS_RIGHT, {270, 400, 795, 476});
        SendMessageW(speed, WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(big)), TRUE);
        SetFocus(focus_edit);
    }

    HWND make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT r) {
        return host.make(cls, text, style, r, ++next_id);
    }

    ctltest::Host host;
    CFont big;
    HWND combo = nullptr;
    HWND focus_edit = nullptr;
    std::vector<HWND> focusable;
    int next_id = 1000;
};

TEST_F(Look, EveryControlInEachState) {
    EXPECT_TRUE(matches("controls", host.hwnd()));
}

// One focus at a time: each control with the focus, one under the other.
TEST_F(Look, EachControlWithTheFocus) {
    ce::gdi::Image all;
    all.width = 260;
    for (HWND h : focusable) {
        RECT r{};
        GetWindowRect(h, &r);
        all.height += (r.bottom - r.top) + 4;
    }
    all.pixels.assign(static_cast<size_t>(all.width) * all.height, 0x00FFFFFF);
    int y = 0;
    for (HWND h : focusable) {
        SetFocus(h);
        ctltest::drain();
        auto pb = ce::ui::window_pixels(host.hwnd());
        RECT r{};
        GetWindowRect(h, &r);
        for (int row = r.top; row < r.bottom; ++row)
            for (int x = r.left; x < r.right && x - r.left < all.width; ++x)
                all.pixels[static_cast<size_t>(y + row - r.top) * all.width + (x - r.left)] =
                    pb.pixels[static_cast<size_t>(row) * pb.stride + x] & 0xFFFFFF;
        y += (r.bottom - r.top) + 4;
    }
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "platform/classlib/tests/golden/controls_focused.png", all, 8);
    EXPECT_FALSE(problem) << *problem;
}

TEST_F(Look, AnOpenDropDownListLiesOverTheWindow) {
    ctltest::tap(ctltest::centre(combo));
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    ctltest::drain();
    // The screen as composed: the list is a window of its own over the host.
    auto path =
        std::filesystem::temp_directory_path() / ("hu_drop_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(ce::ui::control::shot(path));
    auto image = ce::gdi::read_png(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(image);
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "platform/classlib/tests/golden/drop_down_open.png", *image, 8);
    EXPECT_FALSE(problem) << *problem;
}

}  // namespace
