// The file chooser (by touch and by a remote answer, with the answers it refuses), beeps,
// and the looks of a dialog with its caption, a box with its icon and the chooser.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ce/afxwin.h"
#include "ce/clock.h"
#include "ce/format.h"
#include "ce/gdi_golden.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "ce/thread.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "classlib_test_util.h"

namespace {

namespace control = ce::ui::control;
using control::OpenAnswer;

constexpr const char16_t* kFilter = u"GPS Log File (*.gps;*.txt)|*.gps;*.txt|";

void make_file(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, "x", 1, &n, nullptr);
    CloseHandle(h);
}

class Chooser : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_real();
        CreateDirectoryW(u"\\SDMMC Card", nullptr);
        CreateDirectoryW(u"\\SDMMC Card\\logs", nullptr);
        CreateDirectoryW(u"\\SDMMC Card\\logs\\sub", nullptr);
        make_file(u"\\SDMMC Card\\logs\\a.GPS");
        make_file(u"\\SDMMC Card\\logs\\b.txt");
        make_file(u"\\SDMMC Card\\logs\\c.nmea");
    }
};

// The visible chooser's rectangle, waited for off the chooser's thread.
RECT wait_chooser() {
    for (int i = 0; i < 2000; ++i) {
        for (auto& o : control::opens())
            if (o.open) {
                for (auto& w : control::windows())
                    if (w.hwnd == o.hwnd && (w.style & WS_VISIBLE)) return w.rect;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return RECT{};
}

TEST_F(Chooser, ShowsFoldersAndTheFilesOfTheFilterInAnyCaseAndReturnsTheTouchedFile) {
    CFileDialog dlg(TRUE, u"gps", nullptr, OFN_HIDEREADONLY, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"\\SDMMC Card\\logs";
    std::thread user([] {
        RECT r = wait_chooser();
        // Rows: "..", [sub], a.GPS, b.txt; c.nmea is not shown.
        control::tap(r.left + 100, r.top + 80 + 2 * 32 + 16);
        control::tap(r.left + 396, r.top + 376);  // OK
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(dlg.GetPathName(), u"\\SDMMC Card\\logs\\a.GPS");
    EXPECT_EQ(dlg.GetFileExt(), u"GPS");
    auto asked = control::opens();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().filter, kFilter);
    EXPECT_EQ(asked.back().folder, u"\\SDMMC Card\\logs");
    EXPECT_EQ(asked.back().def_ext, u"gps");
    EXPECT_TRUE(asked.back().chosen);
    EXPECT_FALSE(asked.back().open);
}

TEST_F(Chooser, ScrollsALongFolderAPageAtATime) {
    CreateDirectoryW(u"\\SDMMC Card\\many", nullptr);
    for (int i = 0; i < 12; ++i) {
        WCHAR name[64];
        wsprintfW(name, u"\\SDMMC Card\\many\\f%02d.gps", i);
        make_file(name);
    }
    CFileDialog dlg(TRUE, u"gps", nullptr, OFN_HIDEREADONLY, kFilter);
    dlg.m_ofn.lpstrInitialDir = u"\\SDMMC Card\\many";
    std::thread user([] {
        RECT r = wait_chooser();
        // "..", then twelve files: a page down shows the last eight, f04 to f11.
        control::tap(r.right - 40, r.top + 80 + 6 * 32);  // the lower scroll button
        control::tap(r.left + 100, r.top + 80 + 7 * 32 + 16);
        control::tap(r.left + 396, r.top + 376);  // OK
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    user.join();
    EXPECT_EQ(dlg.GetFileName(), u"f11.gps");
}

struct AnswerCase {
    const char* name;
    const char16_t* path;
    OpenAnswer answer;
};

class ChooserAnswers : public Chooser, public ::testing::WithParamInterface<AnswerCase> {};

// Each refused answer leaves the chooser open; the good one that follows is taken.
TEST_P(ChooserAnswers, AreCheckedAgainstTheRootTheFilterAndTheFiles) {
    CFileDialog dlg(TRUE, u"gps", nullptr, OFN_HIDEREADONLY, kFilter);
    OpenAnswer got = OpenAnswer::NoChooser, then = OpenAnswer::NoChooser;
    std::thread user([&] {
        wait_chooser();
        got = control::answer_open(GetParam().path);
        if (got != OpenAnswer::Taken) then = control::answer_open(u"\\sdmmc card\\LOGS\\b.TXT");
    });
    INT_PTR result = dlg.DoModal();
    user.join();
    EXPECT_EQ(got, GetParam().answer);
    if (GetParam().answer == OpenAnswer::Taken) {
        EXPECT_EQ(result, IDOK);
    } else {
        EXPECT_EQ(then, OpenAnswer::Taken);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dlg.GetPathName(), u"\\sdmmc card\\LOGS\\b.TXT");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserAnswers,
    ::testing::Values(
        AnswerCase{"a_file_of_the_filter", u"\\SDMMC Card\\logs\\a.GPS", OpenAnswer::Taken},
        AnswerCase{"the_default_extension", u"\\SDMMC Card\\logs\\a", OpenAnswer::Taken},
        AnswerCase{"a_host_path", u"/etc/passwd", OpenAnswer::NotFound},
        AnswerCase{"a_drive", u"C:\\logs\\a.gps", OpenAnswer::OutsideRoot},
        AnswerCase{"above_the_root", u"\\..\\..\\a.gps", OpenAnswer::OutsideRoot},
        AnswerCase{"another_type", u"\\SDMMC Card\\logs\\c.nmea", OpenAnswer::NotInFilter},
        AnswerCase{"a_missing_file", u"\\SDMMC Card\\logs\\zz.gps", OpenAnswer::NotFound},
        AnswerCase{"a_folder", u"\\SDMMC Card\\logs\\sub", OpenAnswer::NotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Chooser, CancelGivesNothing) {
    CFileDialog dlg(TRUE, u"gps", nullptr, OFN_HIDEREADONLY, kFilter);
    std::thread user([] {
        wait_chooser();
        control::answer_open(u"");
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    user.join();
    EXPECT_FALSE(control::opens().back().chosen);

    OPENFILENAMEW ofn{};
    WCHAR file[MAX_PATH] = {};
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrFilter = u"All\0*.*\0";
    std::thread touch([] {
        RECT r = wait_chooser();
        control::tap(r.right - 72, r.top + 376);  // Cancel
    });
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    touch.join();
    EXPECT_EQ(file[0], 0);
}

TEST(Beeps, AreRecordedByTheServerInOrder) {
    size_t before = control::beeps().size();
    EXPECT_TRUE(MessageBeep(MB_ICONERROR));
    EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
    auto list = control::beeps();
    ASSERT_EQ(list.size(), before + 2);
    EXPECT_EQ(list[before].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(list[before + 1].type, 0xFFFFFFFFu);
    EXPECT_EQ(list[before].pid, static_cast<uint32_t>(GetCurrentProcessId()));
}

// ---- Looks ---------------------------------------------------------------------------

::testing::AssertionResult matches_golden(const std::string& name, HWND h) {
    auto px = ce::ui::window_pixels(h);
    if (!px.pixels) return ::testing::AssertionFailure() << name << ": no pixels";
    auto image = ce::gdi::image_of(ce::gdi::PixelView{px.pixels, px.width, px.height, px.stride});
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "platform/classlib/tests/golden" / (name + ".png"), image, 48);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

// Runs `step` on this thread's timer, inside whatever modal loop runs then (paints come
// before timers, so what is open has been drawn).
class Ticker {
public:
    explicit Ticker(std::function<bool()> step) : step_(std::move(step)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"TICKER";
        RegisterClassW(&wc);
        h_ = CreateWindowExW(0, u"TICKER", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                             nullptr);
        SetWindowLongPtrW(h_, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(h_, 1, 20, nullptr);
    }
    ~Ticker() { DestroyWindow(h_); }

private:
    static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* t = reinterpret_cast<Ticker*>(GetWindowLongPtrW(h, GWL_USERDATA));
        if (msg == WM_TIMER && t && t->step_ && t->step_()) {
            KillTimer(h, 1);
            t->step_ = nullptr;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    std::function<bool()> step_;
    HWND h_ = nullptr;
};

HWND visible(const char16_t* title) {
    HWND h = FindWindowW(nullptr, title);
    return h && IsWindowVisible(h) ? h : nullptr;
}

const AFX_DLGTEMPLATE kLookDlg{102, u"Gps Simulator", 360, 200, {}};

TEST_F(Chooser, LooksOfTheDialogCaptionTheErrorBoxAndTheChooser) {
    CWinApp app(u"fixforge");
    bool dialog_ok = false, box_ok = false, chooser_ok = false;
    {
        CDialog dlg(kLookDlg);
        Ticker t([&] {
            HWND h = visible(u"Gps Simulator");
            if (!h) return false;
            EXPECT_TRUE(matches_golden("dialog_caption", h));
            dialog_ok = true;
            PostMessageW(h, WM_COMMAND, IDOK, 0);
            return true;
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
    {
        Ticker t([&] {
            HWND h = visible(u"fixforge");
            if (!h) return false;
            EXPECT_TRUE(matches_golden("box_error_icon", h));
            box_ok = true;
            control::answer_box(IDOK);
            return true;
        });
        EXPECT_EQ(AfxMessageBox(u"대상 Window를 찾을 수 없습니다.", MB_ICONERROR), IDOK);
    }
    {
        CFileDialog dlg(TRUE, u"gps", nullptr, OFN_HIDEREADONLY, kFilter);
        dlg.m_ofn.lpstrInitialDir = u"\\SDMMC Card\\logs";
        Ticker t([&] {
            HWND h = visible(u"Open");
            if (!h) return false;
            EXPECT_TRUE(matches_golden("chooser", h));
            chooser_ok = true;
            PostMessageW(h, WM_CLOSE, 0, 0);
            return true;
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    EXPECT_TRUE(dialog_ok && box_ok && chooser_ok) << "each was open and looked at";
}

}  // namespace
