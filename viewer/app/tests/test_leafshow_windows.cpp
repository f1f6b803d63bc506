// The viewer's windows in this process: the slide-time panel in each language (against
// golden pictures; HEADUNIT_UPDATE_GOLDEN=1 rewrites them) and its buttons, and the main
// window's view thread, which never keeps the screen waiting on an animation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "PhotoMainWnd.h"
#include "ViewerTestSupport.h"
#include "PhotoSlideWnd.h"
#include "TCPhotoManager.h"
#include "ViewerMessages.h"
#include "ce/clock.h"
#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

namespace fs = std::filesystem;
using namespace viewertest;

std::vector<MSG> g_seen;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER) {
        g_seen.push_back({h, msg, wp, lp, 0, {}});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

bool Seen(HWND h, UINT msg) {
    for (const MSG& m : g_seen)
        if (m.hwnd == h && m.message == msg) return true;
    return false;
}

// The main window as the program has it, with its thumbnail cache.
struct MainWindow {
    CThumbnailCache cache{u"\\Temp\\_Thumb\\"};
    CPhotoMainWnd window{&cache};
    HWND Create() {
        return window.Create(ZAL_MANUAL, ZAL_MANUAL, WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr,
                             nullptr, nullptr);
    }
};

class ViewerWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        fs::create_directories(ce::runtime::root_dir() / "ZAL/System", ec);
        fs::copy(HU_SKIN_IMG_ROOT, ce::runtime::root_dir() / "ZAL/System/IMG_0",
                 fs::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << ec.message();
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"ViewerHost";
        RegisterClassW(&wc);
        m_hHost = CreateWindowExW(0, u"ViewerHost", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                  nullptr, nullptr, nullptr, nullptr);
        m_hMainMenu = CreateWindowExW(0, u"ViewerHost", ZAL_MAINMENU, WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, nullptr, nullptr);
        g_seen.clear();
    }
    HWND m_hHost = nullptr;
    HWND m_hMainMenu = nullptr;
};

TEST_F(ViewerWindows, TheSlideTimePanelSpeaksTheUnitsLanguage) {
    struct Case {
        DWORD language;
        const char* golden;
    } const cases[] = {{1033, "slide-time-en"}, {1042, "slide-time-ko"}, {1049, "slide-time-ru"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, c.language));
        CPhotoSlideWnd slide;
        ASSERT_NE(slide.Create(nullptr, u"GUI_PHOTO_SLIDEWND", WS_CHILD, 170, 112, 460, 217,
                               m_hHost, nullptr, nullptr),
                  nullptr);
        EXPECT_FALSE(IsWindowVisible(slide.GetHandle()));  // nothing in the viewer shows it
        slide.Show();
        const fs::path golden = fs::path(LEAFSHOW_GOLDEN_DIR) / (std::string(c.golden) + ".png");
        const fs::path file = ce::runtime::root_dir() / "shot.png";
        std::optional<std::string> problem = "no screenshot";
        const bool update = std::getenv("HEADUNIT_UPDATE_GOLDEN") != nullptr;
        if (update) PumpFor(800);  // a rewrite waits for the panel to be painted
        PumpUntil([&] {
            if (!ce::ui::control::shot(file)) return false;
            auto image = ce::gdi::read_png(file);
            if (!image) return false;
            problem = ce::gdi::compare_golden(golden, Crop(*image, {170, 112, 630, 329}),
                                              update ? 0 : 48);
            return !problem;
        });
        EXPECT_FALSE(problem) << *problem;
    }
}

TEST_F(ViewerWindows, TheSlideTimeIsConfirmedOnlyByOk) {
    CPhotoSlideWnd slide;
    ASSERT_NE(slide.Create(nullptr, u"GUI_PHOTO_SLIDEWND", WS_CHILD, 170, 112, 460, 217, m_hHost,
                           nullptr, nullptr),
              nullptr);
    slide.Show();
    slide.OnButton(CPhotoSlideWnd::kFirstTime + 3);  // 10 s
    slide.OnButton(CPhotoSlideWnd::kCancel);
    EXPECT_EQ(slide.m_nSlideTime, 5);
    slide.OnButton(CPhotoSlideWnd::kFirstTime + 4);  // 20 s
    slide.OnButton(CPhotoSlideWnd::kOk);
    EXPECT_EQ(slide.m_nSlideTime, 20);
    EXPECT_FALSE(slide.m_bShown);
    ASSERT_TRUE(PumpUntil([&] { return Seen(m_hHost, UM_SLIDETIME_CLOSED); }));
    EXPECT_TRUE(Seen(m_hMainMenu, UM_KEY_TOUCH_NOTIFY));
}

TEST_F(ViewerWindows, AnAnimationsFrameDelayNeverHoldsUpTheNextPictureOrTheEnd) {
    ASSERT_TRUE(MakePicture("-delay 50 -size 40x30 xc:red xc:blue", "anim.gif"));
    ASSERT_TRUE(MakePicture("-size 40x30 xc:green", "still.bmp"));
    ce::clock::use_manual();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        MainWindow main;
        CPhotoMainWnd& window = main.window;
        ASSERT_NE(main.Create(), nullptr);
        // The view thread's steps each begin with a 1 ms pause: the clock moves a little
        // at a time, never near the frame's 500 ms.
        auto step_until = [&](const std::function<bool()>& done) {
            for (int i = 0; i < 200 && !done(); ++i) {
                Drain();
                ce::clock::advance(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        };
        window.OpenFile(u"\\anim.gif");
        ASSERT_EQ(window.FrameCount(), 2);
        ASSERT_TRUE(step_until([&] { return window.DecodedType() == DECODER_TCC_GIF; }));
        // The view thread now waits out the frame's delay; the next picture cuts it short.
        window.OpenFile(u"\\still.bmp");
        EXPECT_TRUE(step_until([&] { return window.DecodedType() == DECODER_TCC_BMP; }));
        // A picture that is not there shows nothing: the still picture's frame count stays,
        // and the view thread's step on it closes the decoders.
        window.OpenFile(u"\\missing.jpg");
        EXPECT_EQ(window.FrameCount(), 1);
        EXPECT_TRUE(step_until([&] { return window.FrameCount() == 0; }));
        EXPECT_EQ(window.DecodedType(), -1);
        window.OpenFile(u"\\anim.gif");
        ASSERT_TRUE(step_until([&] { return window.DecodedType() == DECODER_TCC_GIF; }));
        DestroyWindow(window.GetHandle());  // joins the view thread, mid-delay
        EXPECT_EQ(window.GetThreadHandle(), nullptr);
    }
    destroy_shared_renderer();
}

TEST_F(ViewerWindows, APictureWhoseDecodeFailsIsClosed) {
    ASSERT_TRUE(MakePicture("-size 300x200 gradient:red-blue", "whole.png"));
    const fs::path root = ce::runtime::root_dir();
    fs::copy_file(root / "whole.png", root / "cut.png");
    fs::resize_file(root / "cut.png", fs::file_size(root / "whole.png") / 3);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        MainWindow main;
        CPhotoMainWnd& window = main.window;
        ASSERT_NE(main.Create(), nullptr);
        {
            // Its header reads: the open succeeds, the decode is what fails.
            CTCPhotoManager probe;
            int frames = 0;
            EXPECT_EQ(probe.OpenImage(u"\\cut.png", 800, 480, 0, &frames, 0), 1);
            EXPECT_EQ(frames, 1);
            EXPECT_NE(probe.Decode(0, 0), 1);
        }
        window.OpenFile(u"\\cut.png");
        EXPECT_TRUE(PumpUntil([&] { return window.FrameCount() == 0; }));
        EXPECT_EQ(window.DecodedType(), -1);
        window.OpenFile(u"\\whole.png");
        EXPECT_TRUE(PumpUntil([&] { return window.DecodedType() == DECODER_TCC_PNG; }));
        DestroyWindow(window.GetHandle());
    }
    destroy_shared_renderer();
}

}  // namespace
