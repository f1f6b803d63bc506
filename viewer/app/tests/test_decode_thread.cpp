// The decode-ahead worker armed by a test: the next JPEG, BMP or PNG of a list into frames
// A and B, the owner's timer 1 once the pair is ready, timer 3 when the list has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <functional>
#include <thread>

#include "CDecodeThread.h"
#include "ce/clock.h"
#include "ce/pump.h"
#include "ce/runtime.h"
#include "ce/winuser.h"

namespace {

using ce::testing::pump_for;
using ce::testing::pump_until;

namespace fs = std::filesystem;

struct List : IDecodeFileList {
    std::vector<std::u16string> names;
    std::atomic<int> asked{0};  // names asked for, one a pass
    const WCHAR* GetName(int i) override {
        ++asked;
        return i >= 0 && size_t(i) < names.size() ? names[size_t(i)].c_str() : nullptr;
    }
    int GetLastIndex() override { return int(names.size()) - 1; }
};

std::vector<UINT_PTR> g_timers;
LRESULT owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER) {
        KillTimer(h, wp);
        g_timers.push_back(wp);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

HWND make_owner() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = u"Owner";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"Owner", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

// Arms the worker as the view thread does (no wrap, a slide every 100 ms, the advance mode
// given) and sets its first decode event.
void Start(CDecodeThread& worker, HWND owner, List& list, int advanceMode) {
    {
        auto lock = worker.Lock();
        worker.m_hOwner = owner;
        worker.m_pFileList = &list;
        worker.m_nAdvanceMode = advanceMode;
        worker.m_nSlideInterval = 100;
        worker.m_nWrap = 0;
        worker.m_bActive = true;
    }
    SetEvent(worker.DecodeEventA());
}

bool make(const std::string& args, const std::string& name) {
    std::string command =
        "/usr/bin/convert-im6.q16 " + args + " '" + (ce::runtime::root_dir() / name).string() + "'";
    return std::system(command.c_str()) == 0;
}

TEST(DecodeThread, TheKindComesFromTheNameAnywhereInIt) {
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(u"a.jpg"), 0);
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(u"holiday.JPG.gif"), 0);
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(u"b.BMP"), 1);
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(u"c.png"), 2);
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(u"photo.Jpg"), 3);
    EXPECT_EQ(CDecodeThread::GetFrameDecoderIndex(nullptr), 3);
}

TEST(DecodeThread, AnArmedWorkerDecodesAPairAndReportsTheEnd) {
    if (::access("/usr/bin/convert-im6.q16", X_OK) != 0) GTEST_SKIP() << "ImageMagick is needed";
    ASSERT_TRUE(make("-size 64x48 xc:'#FF0000' -quality 95", "a.jpg"));
    ASSERT_TRUE(make("-size 64x48 xc:'#0000FF' -type TrueColor", "b.bmp"));
    std::filesystem::copy_file(ce::runtime::root_dir() / "a.jpg",
                               ce::runtime::root_dir() / "broken.png");  // no PNG inside
    ce::clock::use_manual();
    HWND owner = make_owner();
    ASSERT_TRUE(owner);

    List list;
    list.names = {u"\\a.jpg", u"\\notes.txt", u"\\broken.png", u"\\b.bmp"};
    CDecodeThread worker(64, 48);
    Start(worker, owner, list, 0);
    ASSERT_TRUE(pump_until([&] {
        auto lock = worker.Lock();
        return worker.m_bSlideTimer;
    }));
    {
        auto lock = worker.Lock();
        EXPECT_FALSE(worker.m_bActive) << "the list has ended";
        EXPECT_EQ(worker.m_nCurIndex, 3);
        // Red and blue as Y (and Cr for red, Cb for blue) in each frame's planes.
        const size_t y = 20 * 64 + 30, u = 64 * 48 + 10 * 32 + 15,
                     v = 64 * 48 * 5 / 4 + 10 * 32 + 15;
        EXPECT_NEAR(worker.m_FrameA[y], 76, 6);
        EXPECT_GT(worker.m_FrameA[v], 230);
        EXPECT_NEAR(worker.m_FrameB[y], 29, 6);
        EXPECT_GT(worker.m_FrameB[u], 230);
    }
    ce::clock::advance(100);
    ASSERT_TRUE(pump_until([&] { return g_timers.size() >= 2; }));
    std::sort(g_timers.begin(), g_timers.end());
    EXPECT_EQ(g_timers,
              (std::vector<UINT_PTR>{CDecodeThread::kSlideTimer, CDecodeThread::kEndTimer}));
    ce::clock::advance(1000);
    pump_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_timers.size(), 2u) << "timer 1 once";
    DestroyWindow(owner);
}

// In the advance mode 1 the next entry is the same one: a picture that cannot be decoded is
// tried once, and the run ends as at the end of the list, instead of the worker decoding it
// again and again under its lock.
TEST(DecodeThread, ADamagedPictureInTheAdvanceModeOneIsGivenUpAfterOneTry) {
    std::FILE* f = std::fopen((ce::runtime::root_dir() / "damaged.jpg").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("\xFF\xD8\xFF\xE0 not a picture past its first marker", f);
    std::fclose(f);
    g_timers.clear();
    ce::clock::use_manual();
    HWND owner = make_owner();
    ASSERT_TRUE(owner);
    List list;
    list.names = {u"\\damaged.jpg", u"\\other.jpg"};
    CDecodeThread worker(64, 48);
    Start(worker, owner, list, 1);
    ASSERT_TRUE(pump_until([&] {
        auto lock = worker.Lock();
        return !worker.m_bActive;
    })) << list.asked
        << " tries";
    EXPECT_EQ(list.asked, 1);
    ce::clock::advance(100);
    ASSERT_TRUE(pump_until([&] { return !g_timers.empty(); }));
    EXPECT_EQ(g_timers, std::vector<UINT_PTR>{CDecodeThread::kEndTimer});
    EXPECT_FALSE(worker.m_bSlideTimer);
    DestroyWindow(owner);
}

}  // namespace
