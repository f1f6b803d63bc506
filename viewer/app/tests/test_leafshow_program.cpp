// leafshow started as a process of its own: this test process holds the window server and
// two stand-ins, "ZAL_MAINMENU" and "ZAL_INTMGR", that record what reaches them; the unit's
// files are the skins and the manual pages the build drew. What the screen shows is checked
// against golden pictures (HEADUNIT_UPDATE_GOLDEN=1 rewrites them; look at them when it does).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "ViewerMessages.h"
#include "ViewerTestSupport.h"
#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/kernel.h"
#include "ce/peer_windows.h"
#include "ce/process.h"
#include "ce/runtime.h"
#include "ce/storage_path.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;

constexpr const char16_t* kViewerPath = u"\\ZAL\\System\\Leafshow.exe";

fs::path root() {
    return ce::runtime::root_dir();
}

class LeafshowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(kViewerPath, HU_LEAFSHOW_PROGRAM);
        std::error_code ec;
        fs::create_directories(root() / "ZAL/System", ec);
        fs::copy(HU_SKIN_IMG_ROOT, root() / "ZAL/System/IMG_0", fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        // One page after the other, so that the folder's own order is the pages' order.
        fs::create_directories(ManualFolder(), ec);
        std::vector<fs::path> pages;
        for (const auto& e : fs::directory_iterator(LEAFSHOW_MANUAL_DIR)) pages.push_back(e.path());
        std::sort(pages.begin(), pages.end());
        ASSERT_EQ(pages.size(), 21u);
        for (const auto& p : pages) fs::copy_file(p, ManualFolder() / p.filename());
        m_hMainMenu = ce::testing::make_peer_window(ZAL_MAINMENU);
        m_hIntMgr = ce::testing::make_peer_window(ZAL_INTMGR);
        ASSERT_NE(m_hMainMenu, nullptr);
        ASSERT_NE(m_hIntMgr, nullptr);
        ce::testing::heard().clear();
    }
    static fs::path ManualFolder() { return root() / "SDMMC Card/User/Manual"; }
    PROCESS_INFORMATION Start() {
        m_last = m_programs.start(kViewerPath);
        EXPECT_NE(m_last.hProcess, nullptr) << GetLastError();
        return m_last;
    }
    bool Ended(const PROCESS_INFORMATION& pi, DWORD* code = nullptr) {
        bool ended =
            PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; });
        if (ended && code) GetExitCodeProcess(pi.hProcess, code);
        return ended;
    }
    size_t Count(HWND h, UINT msg, WPARAM wp, LPARAM lp) const {
        size_t n = 0;
        for (const ce::testing::Heard& note : ce::testing::heard())
            if (note.hwnd == h && note.msg == msg && note.wp == wp && note.lp == lp) ++n;
        return n;
    }
    bool PumpUntilCount(HWND h, UINT msg, WPARAM wp, LPARAM lp, size_t n) {
        return PumpUntil([&] { return Count(h, msg, wp, lp) >= n; });
    }
    // The viewer up: its window there and its activation reported.
    HWND StartViewer(size_t activations = 1) {
        Start();
        HWND h = nullptr;
        if (!PumpUntil([&] { return (h = FindWindowW(nullptr, ZAL_MANUAL)) != nullptr; }))
            return nullptr;
        if (!PumpUntilCount(m_hMainMenu, UM_APP_ACTIVE_REPORT, 0, APP_ID_VIEWER, activations))
            return nullptr;
        return h;
    }
    std::optional<ce::gdi::Image> Shot(int height) {
        const fs::path file = root() / "shot.png";
        Drain();
        if (!ce::ui::control::shot(file)) return std::nullopt;
        auto image = ce::gdi::read_png(file);
        if (!image) return std::nullopt;
        return Crop(*image, {0, 0, image->width, std::min(height, image->height)});
    }
    // Waits until the top `height` rows of the screen show the golden picture `name`. A
    // rewrite of the golden pictures waits `settle_ms` first, for a screen that changes by
    // itself later.
    ::testing::AssertionResult Shows(const std::string& name, int height = 448, int settle_ms = 0) {
        const fs::path golden = fs::path(LEAFSHOW_GOLDEN_DIR) / (name + ".png");
        if (std::getenv("HEADUNIT_UPDATE_GOLDEN")) {
            PumpFor(settle_ms);
            // Written once the screen has settled: two shots alike, a little apart.
            std::optional<ce::gdi::Image> last;
            PumpUntil([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                auto now = Shot(height);
                bool same = now && last && now->pixels == last->pixels;
                last = now;
                return same;
            });
            if (!last) return ::testing::AssertionFailure() << "no screenshot";
            ce::gdi::compare_golden(golden, *last, 0);
            return ::testing::AssertionSuccess();
        }
        std::optional<std::string> problem = std::string("no screenshot");
        PumpUntil([&] {
            auto image = Shot(height);
            problem = image ? ce::gdi::compare_golden(golden, *image, 48)
                            : std::optional<std::string>("no screenshot");
            return !problem;
        });
        if (problem) return ::testing::AssertionFailure() << name << ": " << *problem;
        return ::testing::AssertionSuccess();
    }

    HWND m_hMainMenu = nullptr;
    HWND m_hIntMgr = nullptr;
    ce::testing::StartedPrograms m_programs;
    PROCESS_INFORMATION m_last{};  // the program started last
};

TEST_F(LeafshowProgram, StartsOnTheFirstPageAndASecondStartShowsTheRunningOne) {
    HWND viewer = StartViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(Shows("page-1-bars"));

    PROCESS_INFORMATION second = Start();
    DWORD code = 0;
    ASSERT_TRUE(Ended(second, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(FindWindowW(nullptr, ZAL_MANUAL), viewer);
    EXPECT_TRUE(IsWindowVisible(viewer));

    // Without a touch the bars leave the picture alone on the screen.
    EXPECT_TRUE(Shows("page-1-alone", 480, 7000));
}

TEST_F(LeafshowProgram, TouchesAskForKeyFeedbackAndARestartReopensThePage) {
    ASSERT_NE(StartViewer(), nullptr);
    ASSERT_TRUE(Shows("page-1-bars"));
    ce::ui::control::tap(150, 410);  // next
    ASSERT_TRUE(PumpUntilCount(m_hIntMgr, UM_KEY_FEEDBACK_REQ, 5, 0, 1));
    EXPECT_TRUE(Shows("page-2-bars"));

    PostMessageW(FindWindowW(nullptr, ZAL_MANUAL), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntilCount(m_hMainMenu, UM_APP_INACTIVE_REPORT, 0, APP_ID_VIEWER, 1));
    DWORD code = 99;
    ASSERT_TRUE(Ended(m_last, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(fs::file_size(root() / "Nand Flash/ManualInfo.cfg"), 1060u);
    EXPECT_EQ(fs::file_size(root() / "Nand Flash/ManualPath.cfg"), 520u);

    ASSERT_NE(StartViewer(2), nullptr);
    EXPECT_TRUE(Shows("page-2-bars"));
}

TEST_F(LeafshowProgram, TheCardTakenAwayClosesThePictureAndLeavingDeletesTheState) {
    HWND viewer = StartViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(Shows("page-1-bars"));
    fs::rename(ManualFolder(), root() / "SDMMC Card/User/Elsewhere");
    // Within a poll: no picture, and previous, next and zoom disabled.
    EXPECT_TRUE(Shows("card-removed"));
    // Closed once: the polls after it leave a window the home screen hid alone.
    ShowWindow(viewer, SW_HIDE);
    PumpFor(2500);
    EXPECT_FALSE(IsWindowVisible(viewer));

    PostMessageW(viewer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntilCount(m_hMainMenu, UM_APP_INACTIVE_REPORT, 0, APP_ID_VIEWER, 1));
    ASSERT_TRUE(Ended(m_last));
    EXPECT_FALSE(fs::exists(root() / "Nand Flash/ManualInfo.cfg"));
    EXPECT_FALSE(fs::exists(root() / "Nand Flash/ManualPath.cfg"));
}

TEST_F(LeafshowProgram, AZoomedPageDragsOnlyAsFarAsItsEdges) {
    ASSERT_NE(StartViewer(), nullptr);
    ASSERT_TRUE(Shows("page-1-bars"));
    ce::ui::control::tap(348, 410);  // zoom in: 200 %
    ASSERT_TRUE(Shows("page-1-zoomed"));
    ce::ui::control::drag(200, 200, 790, 370);
    EXPECT_TRUE(Shows("page-1-zoomed-dragged"));
}

TEST_F(LeafshowProgram, TheBrowsingWindowsComeOnlyWhenAskedFor) {
    std::error_code ec;
    fs::create_directories(root() / "MUL_USB", ec);
    HWND viewer = StartViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(Shows("page-1-bars"));
    PostMessageW(viewer, UM_VIEWER_SWITCH_VIEW, 0, 0);
    EXPECT_TRUE(Shows("list"));
    // The list's own view button switches to the thumbnails: 22 entries, "1/2".
    ce::ui::control::tap(750, 410);
    EXPECT_TRUE(Shows("thumbnails"));

    // The page's 17 pictures went into the thumbnail cache, its index written at the end.
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Ended(m_last));
    auto cache = ce::storage::resolve_path(u"\\Temp\\_Thumb\\map.txt");
    ASSERT_TRUE(cache && cache->exists);
    std::ifstream index(cache->path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(index)), {});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
    auto first = ce::storage::resolve_path(u"\\Temp\\_Thumb\\0");
    ASSERT_TRUE(first && first->exists);
    std::ifstream bmp(first->path, std::ios::binary);
    char magic[2]{};
    bmp.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
}

}  // namespace
