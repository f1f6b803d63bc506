// The player's frame in this process over a scripted graph, on the manual clock: the
// storage check at start-up, keys, storages coming and going, files that do not open and
// the end of a file. What reaches the graph tells which file the player opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "ClipdeckSkin.h"
#include "FakeGraph.h"
#include "FilterControl.h"
#include "ListWnd.h"
#include "MainFrm.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "MultimediaConfig.h"
#include "PlayerLayouts.h"
#include "StorageMap.h"
#include "ce/clock.h"
#include "ce/evcode.h"
#include "ce/objbase.h"
#include "ce/storage.h"
#include "ce/pump.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

std::vector<UINT> g_menu;

LRESULT MainMenuProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER && msg < 0xC000) {
        g_menu.push_back(msg);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void Touch(std::u16string path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        fake::reset();
        fake::FilterSpec audio;
        audio.name = kAudioRendererName;
        fake::script().filters = {audio};
        CFilterControl::SetGraphFactory(&fake::MakeGraph);
        WNDCLASSW wc{};
        wc.lpfnWndProc = MainMenuProc;
        wc.lpszClassName = u"ClipdeckTestMenu";
        RegisterClassW(&wc);
        m_hMenu = CreateWindowExW(0, u"ClipdeckTestMenu", ZAL_MAINMENU, WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, nullptr, nullptr);
        CreateDirectoryW(u"\\MUL_USB", nullptr);
        CreateDirectoryW(u"\\MUL_USB\\Music", nullptr);
        for (char16_t c : std::u16string(u"abcd"))
            Touch(u"\\MUL_USB\\Music\\" + std::u16string(1, c) + u".mp3");
    }
    void TearDown() override {
        if (m_hFrame && IsWindow(m_hFrame)) {
            SendMessageW(m_hFrame, UM_APP_CLOSE_REQ, 0, 0);
            Pump();
        }
        DestroyWindow(m_hMenu);
        CFilterControl::SetGraphFactory(nullptr);
    }
    void Start() {
        m_pFrame = new CMainFrame;  // deletes itself with its window
        ASSERT_TRUE(m_pFrame->LoadFrame(128, WS_OVERLAPPEDWINDOW));
        m_hFrame = m_pFrame->GetSafeHwnd();
    }
    void Pump() {
        MSG m;
        for (int n = 0; n < 256 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Moves the clock in 50 ms steps, pumping; the play thread's opens come back by message.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 50) {
            ce::clock::advance(50);
            Settle();
        }
    }
    // Lets the play thread finish what it was asked (real time, bounded) and pumps.
    void Settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(6);
        ce::testing::wait_until([&] {
            Pump();
            return std::chrono::steady_clock::now() >= end;
        });
    }
    // Pumps until `done` holds (the play thread's answer has come back); the ten seconds
    // guard against a hang, the manual clock does not move meanwhile.
    bool WaitFor(const std::function<bool()>& done) {
        return ce::testing::pump_until(done, std::chrono::seconds(10), [this] { Pump(); });
    }
    // Until n files were opened and the last open's outcome is shown.
    bool WaitFiles(size_t n) {
        return WaitFor([&] { return fake::renderedFiles().size() >= n && !g_MainScreen.IsBusy(); });
    }
    // Start-up: the storage check auto-plays the first file of USB 1.
    void StartPlaying() {
        Start();
        Run(1000);
        ASSERT_TRUE(WaitFiles(1));
        ASSERT_EQ(fake::renderedFiles()[0], u"\\MUL_USB\\Music\\a.mp3");
        ASSERT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
    }
    // The first file was not played: the second opens 3 s later, not before, and plays.
    void ExpectTheNextFileThreeSecondsOn() {
        Run(2800);
        EXPECT_EQ(fake::renderedFiles().size(), 1u);
        Run(400);
        ASSERT_TRUE(WaitFiles(2));
        EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB\\Music\\b.mp3");
        EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
    }
    // USB 1 and its songs gone, as a pulled stick leaves it.
    void PullUsb1() {
        for (char16_t c : std::u16string(u"abcd"))
            DeleteFileW((u"\\MUL_USB\\Music\\" + std::u16string(1, c) + u".mp3").c_str());
        RemoveDirectoryW(u"\\MUL_USB\\Music");
        RemoveDirectoryW(u"\\MUL_USB");
    }
    HWND m_hMenu = nullptr;
    HWND m_hFrame = nullptr;
    CMainFrame* m_pFrame = nullptr;
};

TEST_F(Frame, ThreeSeekPressesStartOnlyTheLastChoiceASecondAfterTheLastPress) {
    StartPlaying();
    for (int i = 0; i < 3; ++i) {
        PostMessageW(m_hFrame, UM_HW_KEY_SEEK, 1, 0);
        Run(300);
    }
    EXPECT_EQ(fake::renderedFiles().size(), 1u);
    Run(650);  // 950 ms after the last press
    EXPECT_EQ(fake::renderedFiles().size(), 1u);
    Run(100);
    ASSERT_TRUE(WaitFiles(2));
    EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB\\Music\\d.mp3");
    Run(2000);
    EXPECT_EQ(fake::renderedFiles().size(), 2u);
    EXPECT_EQ(g_MainScreen.GetCurrentIndex(), 3);
}

TEST_F(Frame, SteeringWheelNextStartsTheChosenFile) {
    StartPlaying();
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_NEXT_TRACK, SWC_KIND_SHORT);
    Run(1100);
    ASSERT_TRUE(WaitFiles(2));
    EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB\\Music\\b.mp3");
}

TEST_F(Frame, StorageIdsAboveFiveAreIgnoredAndAnotherUsbLeavesPlaybackAlone) {
    StartPlaying();
    const BYTE before = m_pFrame->StorageState(2);
    SendMessageW(m_hFrame, UM_STORAGE_DEVICE_CHANGED, 6, 1);
    SendMessageW(m_hFrame, UM_STORAGE_DEVICE_CHANGED, 0x10007, 0);
    EXPECT_EQ(m_pFrame->StorageState(2), before);
    EXPECT_FALSE(g_MsgPopup.IsShown() && g_MsgPopup.Kind() <= 1);

    CreateDirectoryW(u"\\MUL_USB2", nullptr);
    Touch(u"\\MUL_USB2\\other.mp3");
    SendMessageW(m_hFrame, UM_STORAGE_DEVICE_CHANGED, 3, 1);
    Run(1000);
    EXPECT_EQ(fake::renderedFiles().size(), 1u);
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
    // The storage in use is the playing file's once the time bar has ticked.
    EXPECT_EQ(m_pFrame->StorageState(2), STORAGE_IN_USE);
    EXPECT_EQ(m_pFrame->StorageState(3), STORAGE_PRESENT);
    EXPECT_EQ(g_MsgPopup.Kind(), 0);
}

TEST_F(Frame, AFileThatDoesNotOpenStaysStoppedAndTheNextFollowsThreeSecondsLater) {
    fake::script().renderFile = VFW_E_UNSUPPORTED_STREAM;
    Start();
    Run(1000);
    ASSERT_TRUE(WaitFiles(1));
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_STOP);
    EXPECT_EQ(g_MsgPopup.Kind(), 6);
    EXPECT_EQ(fake::graphLog().liveGraphs, 0);  // torn down
    fake::script().renderFile = S_OK;
    ExpectTheNextFileThreeSecondsOn();
}

// A file chosen while an unplayable one shows its popup takes the place of that file's skip:
// the chosen file plays on past the 3 s at which the skip would have moved to the next.
class FrameChoiceOverSkip : public Frame, public ::testing::WithParamInterface<bool> {};

TEST_P(FrameChoiceOverSkip, TheChosenFilePlaysOn) {
    const bool fromList = GetParam();
    fake::script().renderFile = VFW_E_UNSUPPORTED_STREAM;
    Start();
    Run(1000);
    ASSERT_TRUE(WaitFiles(1));
    ASSERT_EQ(g_MsgPopup.Kind(), POPUP_BAD_FILE);
    fake::script().renderFile = S_OK;
    Run(1000);
    if (fromList)
        g_MainScreen.SelectIndex(2);  // as a tap on the list's third file
    else
        PostMessageW(m_hFrame, UM_HW_KEY_SEEK, 1, 0);
    Run(1200);
    ASSERT_TRUE(WaitFiles(2));
    const std::u16string chosen =
        fromList ? u"\\MUL_USB\\Music\\c.mp3" : u"\\MUL_USB\\Music\\b.mp3";
    EXPECT_EQ(fake::renderedFiles()[1], chosen);
    Run(3000);
    EXPECT_EQ(fake::renderedFiles().size(), 2u) << "the skip moved on from the chosen file";
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
}

INSTANTIATE_TEST_SUITE_P(SeekKeyOrList, FrameChoiceOverSkip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "List" : "SeekKey"; });

// A graph that gives up on a playing file (EC_ERRORABORT: a filter's error, a sound
// output that failed) or will not run at all: the file is passed over as one that does not
// open is, with the popup, the stopped looks and the next file three seconds later.
class FrameGraphFails : public Frame, public ::testing::WithParamInterface<bool> {};

TEST_P(FrameGraphFails, ThePopupThenTheNextFile) {
    const bool abortWhilePlaying = GetParam();
    if (abortWhilePlaying) {
        StartPlaying();
        fake::queueEvent(EC_ERRORABORT, E_FAIL, 0);
        PostMessageW(m_hFrame, WM_APP + 1, 0, 0);
        Settle();
    } else {
        fake::script().runResult = E_FAIL;
        Start();
        Run(1000);
        ASSERT_TRUE(WaitFiles(1));
    }
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_STOP);
    EXPECT_EQ(g_MsgPopup.Kind(), POPUP_BAD_FILE);
    EXPECT_EQ(g_MainScreen.Wnd().m_info.button[MSB_PLAY].nImage[0][0], CIMG_PLAY_N);
    EXPECT_TRUE(WaitFor([] { return fake::graphLog().liveGraphs == 0; }));
    fake::script().runResult = S_OK;
    ExpectTheNextFileThreeSecondsOn();
    EXPECT_EQ(g_MainScreen.Wnd().m_info.button[MSB_PLAY].nImage[0][0], CIMG_PAUSE_N);
}

INSTANTIATE_TEST_SUITE_P(AbortOrRun, FrameGraphFails, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Aborts" : "WillNotRun"; });

TEST_F(Frame, PlayPastTheTotalEndsTheFile) {
    StartPlaying();
    fake::script().duration = 100.0;
    fake::script().position = 104.3;  // the clock ran past the total between two ticks
    Run(1500);
    ASSERT_TRUE(WaitFiles(2));
    EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB\\Music\\b.mp3");
}

// Repeat one at the end of a file whose graph cannot seek back to 0 (it stays at the end):
// the file is opened again once, not sought and ended again at every tick.
TEST_F(Frame, ARepeatThatCannotRewindOpensTheFileAgain) {
    StartPlaying();
    SendMessageW(m_hFrame, UM_REPEAT_MODE_CHANGE, 0, 0);
    ASSERT_EQ(g_MainScreen.Modes().repeat, 1u);
    fake::script().duration = 100.0;
    fake::script().position = 100.0;
    fake::script().setPositionsResult = E_FAIL;
    const size_t seeks = fake::seeksSoFar().size();
    Run(1300);  // a tick ends the file; 100 ms on, the rewind fails
    ASSERT_TRUE(WaitFiles(2));
    EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB\\Music\\a.mp3");
    EXPECT_EQ(fake::seeksSoFar().size(), seeks + 1);
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
    fake::script().position = 0.0;
}

// Under repeat-one, a seek to the very end or one that lands at the start (the graph reads
// 0 back) plays the file from its start; other seeks, and any without repeat-one, stand.
TEST_F(Frame, SeeksThatRestartUnderRepeatOne) {
    StartPlaying();
    fake::script().duration = 100.0;
    struct Case {
        const char* what;
        bool repeatOne;
        DWORD seconds;
        double readBack;
        bool restarts;
    } cases[] = {
        {"to the end", true, 100, 100.0, true},
        {"landing at the start", true, 40, 0.0, true},
        {"to the middle", true, 40, 40.0, false},
        {"to the start", true, 0, 0.0, false},
        {"to the end without repeat-one", false, 100, 100.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((g_MainScreen.Modes().repeat == 1) != c.repeatOne)
            SendMessageW(m_hFrame, UM_REPEAT_MODE_CHANGE, 0, 0);
        fake::script().position = c.readBack;
        const size_t from = fake::seeksSoFar().size();
        g_MainScreen.Seek(c.seconds);
        const size_t expected = c.restarts ? 2 : 1;
        ASSERT_TRUE(WaitFor([&] { return fake::seeksSoFar().size() >= from + expected; }));
        Settle();
        const auto seeks = fake::seeksSoFar();
        ASSERT_EQ(seeks.size(), from + expected);
        EXPECT_EQ(seeks[from], static_cast<LONGLONG>(c.seconds) * 10'000'000);
        if (c.restarts) {
            EXPECT_EQ(seeks.back(), 0);
        }
    }
}

TEST_F(Frame, RemovingThePlayingStickWithNoOtherEndsInTheNoMediaPopup) {
    StartPlaying();
    PullUsb1();
    SendMessageW(m_hFrame, UM_STORAGE_DEVICE_CHANGED, 2, 0);
    Settle();
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_STOP);
    EXPECT_EQ(g_MsgPopup.Kind(), 9);
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_NULL);
    Run(500);
    EXPECT_EQ(fake::graphLog().liveGraphs, 0);
}

// USB 2 is in and a file stands where the card's folder would be (a card the factory bits
// allow): pulling the playing USB 1 moves on to USB 2, not to the card.
TEST_F(Frame, RemovingThePlayingStickPlaysTheOtherStickAndNotAFileNamedLikeTheCard) {
    ASSERT_TRUE(WriteSharedDword(REG_KEY_FACTORYINFO, REG_FUNC_INFO, 0x402));
    Touch(u"\\SDMMC Card");
    CreateDirectoryW(u"\\MUL_USB2", nullptr);
    Touch(u"\\MUL_USB2\\other.mp3");
    StartPlaying();
    PullUsb1();
    SendMessageW(m_hFrame, UM_STORAGE_DEVICE_CHANGED, 2, 0);
    Settle();
    EXPECT_EQ(m_pFrame->StorageState(STORAGE_SDCARD), STORAGE_ABSENT);
    EXPECT_NE(g_MsgPopup.Kind(), POPUP_NO_MUSIC);
    Run(1000);
    ASSERT_TRUE(WaitFiles(2));
    EXPECT_EQ(fake::renderedFiles()[1], u"\\MUL_USB2\\other.mp3");
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
    DeleteFileW(u"\\SDMMC Card");
    ASSERT_TRUE(WriteSharedDword(REG_KEY_FACTORYINFO, REG_FUNC_INFO, 0));
}

// The source's reads fail (a stick pulled mid-play): the graph is paused.
TEST_F(Frame, AReadFailureOfTheSourcePausesTheGraph) {
    StartPlaying();
    const int pauses = fake::pausesSoFar();
    PostMessageW(m_hFrame, RegisterWindowMessageW(u"TCC_CDK_DEMUX_FILTER_READ_FAIL"), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return fake::pausesSoFar() > pauses; }));
}

// The speaker pair a person posts reaches the playing graph's output selection filter.
TEST_F(Frame, TheOutputSelectionMessageReachesTheGraphsSelectionFilter) {
    fake::FilterSpec chanselect;
    chanselect.name = u"Chanselect";
    chanselect.answers = {IID_IChanselectControl};
    fake::script().filters.push_back(chanselect);
    StartPlaying();
    PostMessageW(m_hFrame, RegisterWindowMessageW(u"CLIPDECK_OUTPUT_SELECTION"), 2, 0);
    EXPECT_TRUE(WaitFor([] { return !fake::filterLog(u"Chanselect").selections.empty(); }));
    EXPECT_EQ(fake::filterLog(u"Chanselect").selections, std::vector<int>{2});
}

}  // namespace

namespace {

void PutRecord(T_MULTIMEDIA_CONFIG& cfg, int k, std::u16string_view path, int index, DWORD pos) {
    T_RESUME_POINT& r = cfg.resume[k];
    r = {};
    std::copy(path.begin(), path.end(), r.szPath);
    r.nIndex = index;
    r.dwPosition = pos;
}

TEST_F(Frame, ResumeAfterARestartPlaysTheSavedFileFromItsPosition) {
    T_MULTIMEDIA_CONFIG cfg{};
    PutRecord(cfg, RESUME_USB_MUSIC, u"\\MUL_USB\\Music\\c.mp3", 2, 42);
    cfg.byStorage[STORAGE_USB1] = STORAGE_IN_USE;
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    ASSERT_TRUE(SaveMultimediaConfig(cfg));
    Start();
    Run(1500);
    ASSERT_TRUE(WaitFiles(1));
    EXPECT_EQ(fake::renderedFiles()[0], u"\\MUL_USB\\Music\\c.mp3");
    Settle();
    const auto seeks = fake::seeksSoFar();
    ASSERT_FALSE(seeks.empty());
    EXPECT_EQ(seeks.back(), 420000000LL);
}

// A record that does not name a listed file of the storage resumed starts its first file.
class FrameResumeFallback : public Frame,
                            public ::testing::WithParamInterface<std::pair<const char16_t*, int>> {
};

TEST_P(FrameResumeFallback, StartsTheFirstFile) {
    T_MULTIMEDIA_CONFIG cfg{};
    PutRecord(cfg, RESUME_USB_MUSIC, GetParam().first, GetParam().second, 42);
    cfg.byStorage[STORAGE_USB1] = STORAGE_IN_USE;
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    ASSERT_TRUE(SaveMultimediaConfig(cfg));
    Start();
    Run(1500);
    ASSERT_TRUE(WaitFiles(1));
    EXPECT_EQ(fake::renderedFiles()[0], u"\\MUL_USB\\Music\\a.mp3");
}

INSTANTIATE_TEST_SUITE_P(
    Records, FrameResumeFallback,
    ::testing::Values(std::make_pair(u"\\MUL_USB2\\Music\\c.mp3", 2),   // another stick
                      std::make_pair(u"\\MUL_USB\\Music\\c.mp3", 5),    // past the files
                      std::make_pair(u"\\MUL_USB\\Music\\x.mp3", 2)));  // another name

TEST_F(Frame, SleepPausesAndSavesTheResumePointOfThePlayingFile) {
    StartPlaying();
    fake::script().position = 12.6;
    Run(1100);
    SendMessageW(m_hFrame, UM_SLEEP, 1, 0);
    Settle();
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PAUSE);
    T_MULTIMEDIA_CONFIG cfg;
    ASSERT_TRUE(LoadMultimediaConfig(&cfg));
    EXPECT_EQ(std::u16string(cfg.resume[RESUME_USB_MUSIC].szPath), u"\\MUL_USB\\Music\\a.mp3");
    EXPECT_EQ(cfg.resume[RESUME_USB_MUSIC].dwPosition, 12u);
    EXPECT_EQ(cfg.resume[RESUME_USB_MUSIC].nIndex, 0);
    EXPECT_EQ(cfg.resume[RESUME_CARD_MUSIC].szPath[0], 0);
    // Waking plays on.
    SendMessageW(m_hFrame, UM_SLEEP, 0, 0);
    Settle();
    EXPECT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
}

}  // namespace

namespace {

fake::FilterSpec VideoRenderer() {
    fake::FilterSpec f;
    f.name = kVideoRendererName;
    f.answers = {IID_ITCVideoRendererMode, IID_ITCFrameResize, IID_ITCChromaKey};
    return f;
}

class VideoFrame : public Frame {
protected:
    void StartVideo(std::vector<fake::FilterSpec> extra = {}) {
        CreateDirectoryW(u"\\MUL_USB\\Movies", nullptr);
        Touch(u"\\MUL_USB\\Movies\\v.mp4");
        T_MULTIMEDIA_CONFIG cfg{};
        cfg.dwSource = 1;
        CreateDirectoryW(u"\\NAND FLASH", nullptr);
        ASSERT_TRUE(SaveMultimediaConfig(cfg));
        fake::FilterSpec audio;
        audio.name = kAudioRendererName;
        fake::script().filters = {VideoRenderer(), audio};
        for (fake::FilterSpec& f : extra) fake::script().filters.push_back(std::move(f));
        Start();
        Run(1000);
        ASSERT_TRUE(WaitFiles(1));
        ASSERT_EQ(fake::renderedFiles()[0], u"\\MUL_USB\\Movies\\v.mp4");
        ASSERT_EQ(g_MainScreen.GetPlayStatus(), PLAY_STATUS_PLAY);
        ASSERT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_WINDOW);
    }
    size_t Reports(UINT msg) const {
        size_t n = 0;
        for (UINT m : g_menu) n += m == msg;
        return n;
    }
};

TEST_F(VideoFrame, WindowThenFullScreenAndTheDrivingLock) {
    StartVideo();
    Run(5600);  // the automatic full screen
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_FULL);

    const size_t reports = Reports(UM_VIDEO_SHOW_REPORT);
    SendMessageW(m_hFrame, UM_SAFE_DRIVE_MODE, 1, 0);
    Settle();
    EXPECT_TRUE(g_MainScreen.IsVideoLocked());
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_WINDOW);
    EXPECT_GT(Reports(UM_VIDEO_SHOW_REPORT), reports);
    Run(6000);  // no automatic full screen while locked
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_WINDOW);
    RECT rc{};
    GetWindowRect(g_MainScreen.VideoWnd(), &rc);
    EXPECT_EQ(rc.top, 73);
    EXPECT_EQ(rc.bottom - rc.top, 267);

    SendMessageW(m_hFrame, UM_SAFE_DRIVE_MODE, 0, 0);
    Settle();
    EXPECT_FALSE(g_MainScreen.IsVideoLocked());
    Run(5600);
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_FULL);
}

// Random switched on over repeat-one ends repeat-one as a press of Repeat does: a
// full-screen video goes back to its window, and to full screen again a while later.
TEST_F(VideoFrame, RandomOverRepeatOneTakesTheVideoOutOfFullScreenForAWhile) {
    StartVideo();
    SendMessageW(m_hFrame, UM_REPEAT_MODE_CHANGE, 0, 0);
    ASSERT_EQ(g_MainScreen.Modes().repeat, 1u);
    Run(5600);
    ASSERT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_FULL);
    EXPECT_EQ(g_MainScreen.ToggleRandom(), 1);
    EXPECT_EQ(g_MainScreen.Modes().repeat, 0u);
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_WINDOW);
    Run(5600);
    EXPECT_EQ(g_MainScreen.GetScreenMode(), MODE_VIDEO_FULL);
}

fake::FilterSpec CaptionRenderer() {
    fake::FilterSpec f;
    f.name = u"Caption Renderer";
    f.answers = {IID_ITCCaptionRenderer};
    return f;
}

// The captions show from the first picture on, whether that picture comes while the graph
// is still being built (during its preroll) or after the open is done; before it, none.
TEST_F(VideoFrame, CaptionsShowWhenTheFirstFrameComesDuringTheBuild) {
    fake::script().onRendered = [this] {
        fake::queueEvent(EC_USER_DRAW_FIRST_VIDEOFRAME, 0, 0);
        PostMessageW(m_hFrame, WM_APP + 1, 0, 0);
    };
    StartVideo({CaptionRenderer()});
    fake::script().onRendered = nullptr;
    Settle();
    EXPECT_TRUE(g_MainScreen.IsPictureShown());
    const auto& keys = fake::filterLog(u"Caption Renderer").captionKeys;
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), PlayerKeyColor());
}

TEST_F(VideoFrame, CaptionsShowWhenTheFirstFrameComesAfterTheOpen) {
    StartVideo({CaptionRenderer()});
    Settle();
    const auto& keys = fake::filterLog(u"Caption Renderer").captionKeys;
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 0u);  // no picture yet
    fake::queueEvent(EC_USER_DRAW_FIRST_VIDEOFRAME, 0, 0);
    PostMessageW(m_hFrame, WM_APP + 1, 0, 0);
    Settle();
    EXPECT_EQ(keys.back(), PlayerKeyColor());
}

TEST_F(VideoFrame, PictureInPictureModesPlaceTheFrameAndTheVideo) {
    StartVideo();
    struct Case {
        WPARAM mode;
        RECT frame;
        int videoLeft;
    } cases[] = {
        {1, {400, 0, 800, 480}, 400},
        {2, {192, 0, 800, 480}, 192},
        {3, {0, 0, 800, 480}, 0},
    };
    for (const Case& c : cases) {
        SendMessageW(m_hFrame, UM_M2A_PIP_MODE_SET, c.mode, 0);
        Settle();
        RECT rc{};
        GetWindowRect(m_hFrame, &rc);
        EXPECT_EQ(rc.left, c.frame.left) << c.mode;
        EXPECT_EQ(rc.right, c.frame.right) << c.mode;
        EXPECT_EQ(m_pFrame->DisplayMode(), static_cast<int>(c.mode));
        EXPECT_EQ(g_MainScreen.GetPipMode(), static_cast<int>(c.mode));
        const auto& modes = fake::filterLog(kVideoRendererName).modes;
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.back().x, c.videoLeft) << c.mode;
        EXPECT_EQ(modes.back().x + modes.back().width, 800) << c.mode;
    }
    const size_t before = Reports(UM_A2M_PIP_MODE_REPORT);
    SendMessageW(m_hFrame, UM_M2A_PIP_MODE_SET, 5, 0);
    Settle();
    EXPECT_EQ(Reports(UM_A2M_PIP_MODE_REPORT), before);
    EXPECT_EQ(g_MainScreen.GetPipMode(), 3);
}

}  // namespace

namespace {

size_t CountEntries(const char* dir) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST_F(Frame, AHundredNextTrackCyclesKeepGraphsThreadsAndDescriptorsFlat) {
    StartPlaying();
    PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_NEXT_TRACK, SWC_KIND_SHORT);
    Run(1100);
    ASSERT_TRUE(WaitFiles(2));
    const size_t fds = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 100; ++i) {
        PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_NEXT_TRACK, SWC_KIND_SHORT);
        Settle();
        ce::clock::advance(1050);  // one step: the chosen file starts
        ASSERT_TRUE(WaitFiles(3 + i)) << i;
        ASSERT_LE(fake::graphLog().liveGraphs, 1) << i;
    }
    EXPECT_EQ(fake::renderedFiles().back(),
              u"\\MUL_USB\\Music\\" + std::u16string(1, u"abcd"[101 % 4]) + u".mp3");
    EXPECT_LE(CountEntries("/proc/self/fd"), fds + 2);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

// Random play at two starts: rand() begins in the same state in every new process, so
// only the player's seeding from the clock at each draw can make the two orders differ.
TEST_F(Frame, TwoStartsWithRandomOnPlayDifferentOrders) {
    for (char16_t c : std::u16string(u"efghijkl"))
        Touch(u"\\MUL_USB\\Music\\" + std::u16string(1, c) + u".mp3");
    StartPlaying();
    // Each start plays a.mp3 first (the draws avoid the playing file), then random goes on.
    auto playOrder = [&] {
        const int back = (12 - g_MainScreen.GetCurrentIndex()) % 12;
        for (int i = 0; i < back; ++i) {
            PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_NEXT_TRACK, SWC_KIND_SHORT);
            Settle();
        }
        Run(1100);
        EXPECT_TRUE(WaitFor([] { return !g_MainScreen.IsBusy(); }));
        EXPECT_EQ(g_MainScreen.GetCurrentIndex(), 0);
        g_MainScreen.ToggleRandom();
        EXPECT_EQ(g_MainScreen.Modes().random, 1u);
        srand(1);  // where rand() stands in a process just started
        const size_t from = fake::renderedFiles().size();
        for (size_t i = 1; i <= 6; ++i) {
            PostMessageW(m_hFrame, UM_SWC_HW_KEY, SWC_KEY_NEXT_TRACK, SWC_KIND_SHORT);
            Run(1100);
            EXPECT_TRUE(WaitFiles(from + i)) << i;
        }
        g_MainScreen.ToggleRandom();
        const auto files = fake::renderedFiles();
        return std::vector<std::u16string>(files.begin() + static_cast<std::ptrdiff_t>(from),
                                           files.end());
    };
    const auto first = playOrder();
    ce::clock::advance(7300);  // the second start, later on the clock
    const auto second = playOrder();
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    EXPECT_NE(first, second);
}

}  // namespace

namespace {

TEST_F(VideoFrame, TheLockHoldsWhileTheSharedSettingSaysDriving) {
    StartVideo();
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SAFE_DRIVE_MODE, 1));
    SendMessageW(m_hFrame, UM_SAFE_DRIVE_MODE, 0, 0);  // the message alone says stopped
    Settle();
    EXPECT_TRUE(g_MainScreen.IsVideoLocked());
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SAFE_DRIVE_MODE, 0));
    SendMessageW(m_hFrame, UM_SAFE_DRIVE_MODE, 0, 0);
    Settle();
    EXPECT_FALSE(g_MainScreen.IsVideoLocked());
}

}  // namespace

namespace {

// BuyerInfo 30's list draws the selected row's text dark on its light selection image; a
// listing without that image (a folder reached by folder-up that is not the playing one)
// keeps the text light on the dark list.
TEST_F(Frame, TheDarkSelectionTextOfCustomer30GoesWithTheSelectionImage) {
    ASSERT_TRUE(WriteSharedDword(REG_KEY_FACTORYINFO, REG_BUYER_INFO, 30));
    CreateDirectoryW(u"\\MUL_USB\\Music\\Sub", nullptr);
    CreateDirectoryW(u"\\MUL_USB\\Music\\Sub\\Deeper", nullptr);
    StartPlaying();
    SendMessageW(m_hFrame, UM_LIST_TOGGLE, 0, 0);
    ASSERT_TRUE(g_ListWnd.IsShown());
    const T_BROWSER_ROWSTYLE& selected = g_ListWnd.Wnd().m_info.list.style[1];
    const struct {
        UINT msg;
        WPARAM wp;
        const char16_t* folder;
        COLORREF text;
        int image;
    } steps[] = {
        {UM_LIST_SELECT, 1, u"\\MUL_USB\\Music\\Sub", 0xCCCCCC, -1},  // ".." then "Sub"
        {UM_LIST_SELECT, 1, u"\\MUL_USB\\Music\\Sub\\Deeper", 0xCCCCCC, -1},
        {UM_LIST_BUTTON_UP, LSB_FOLDER_UP, u"\\MUL_USB\\Music\\Sub", 0xCCCCCC, -1},
        {UM_LIST_BUTTON_UP, LSB_FOLDER_UP, u"\\MUL_USB\\Music", 0, CIMG_LIST_SEL},  // playing
    };
    for (const auto& s : steps) {
        SendMessageW(m_hFrame, s.msg, s.wp, 0);
        Settle();
        EXPECT_EQ(g_ListWnd.CurrentFolder(), s.folder);
        EXPECT_EQ(selected.crText, s.text) << ce::to_utf8(s.folder);
        EXPECT_EQ(selected.nImage, s.image) << ce::to_utf8(s.folder);
    }
    ASSERT_TRUE(WriteSharedDword(REG_KEY_FACTORYINFO, REG_BUYER_INFO, 0));
    RemoveDirectoryW(u"\\MUL_USB\\Music\\Sub\\Deeper");
    RemoveDirectoryW(u"\\MUL_USB\\Music\\Sub");
}

}  // namespace
