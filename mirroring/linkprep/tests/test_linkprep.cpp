// The program as processes (one instance, the question a second start asks) and the watch
// loop's handling of a wait that fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "LinkPrep.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/msgbox.h"
#include "ce/runtime.h"
#include "ce/ui_control.h"

namespace {

// Real time the processes get to reach a state that takes them milliseconds.
constexpr auto kBound = std::chrono::seconds(20);

template <class Pred>
bool eventually(Pred pred) {
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

HANDLE start_linkprep() {
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(u"\\ZAL\\System\\linkprep.exe", nullptr, nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD exit_code(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

// The box a second start shows, answered once it is open.
void answer_second_start(int button) {
    ASSERT_TRUE(eventually([] {
        auto boxes = ce::ui::control::boxes();
        return !boxes.empty() && boxes.back().open;
    }));
    auto box = ce::ui::control::boxes().back();
    EXPECT_EQ(box.text, u"Already running!\r\n");
    EXPECT_EQ(box.caption, u"Warning");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
    EXPECT_TRUE(ce::ui::control::answer_box(button));
}

TEST(Linkprep, ASecondStartAnsweredNoLeavesTheFirstAndYesEndsBoth) {
    ce::kernel::register_program(u"\\ZAL\\System\\linkprep.exe", LINKPREP_PATH);
    ce::ui::control::boxes();  // this unit's window server, for the boxes of the children

    HANDLE first = start_linkprep();
    ASSERT_NE(first, nullptr);
    // The first instance owns the mutex once its terminate event exists.
    ASSERT_TRUE(eventually([] {
        HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, kLinkTermEventName);
        if (e) CloseHandle(e);
        return e != nullptr;
    }));

    HANDLE second = start_linkprep();
    answer_second_start(IDNO);
    EXPECT_EQ(WaitForSingleObject(second, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(exit_code(second), static_cast<DWORD>(static_cast<uint8_t>(-2)));
    EXPECT_EQ(exit_code(first), static_cast<DWORD>(STILL_ACTIVE)) << "No leaves it running";

    HANDLE third = start_linkprep();
    answer_second_start(IDYES);
    EXPECT_EQ(WaitForSingleObject(third, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(exit_code(third), static_cast<DWORD>(static_cast<uint8_t>(-2)));
    EXPECT_EQ(WaitForSingleObject(first, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(exit_code(first), 0u) << "Yes ends the first";
    for (HANDLE h : {first, second, third}) CloseHandle(h);
}

// A wait on a handle that is not one fails at once; the loop says so and pauses before it
// tries again, instead of spinning.
TEST(NcmWatchLoop, AFailingWaitIsToldAndPaused) {
    ce::clock::use_manual();
    const std::string log = (ce::runtime::root_dir() / "linkprep-stderr.txt").string();
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    auto failures = [&] {
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        int n = 0;
        for (size_t at = 0;
             (at = text.find("network monitor wait failed", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };

    HANDLE not_a_handle = reinterpret_cast<HANDLE>(uintptr_t{0x7ffff00});
    std::thread([not_a_handle] { NcmWatchLoop(nullptr, not_a_handle); }).detach();
    // Through the start's pauses (the registry flush's two of 500 ms, two of 1000 ms around
    // the registration) to the first failed wait, and into the pause after it.
    constexpr uint64_t kStartPauses = 3000;
    ASSERT_TRUE(eventually([&] {
        if (ce::clock::now_ms() < kStartPauses && ce::clock::sleepers() > 0)
            ce::clock::advance_settled(500);
        return failures() == 1 && ce::clock::sleepers() == 1;
    }));
    ASSERT_EQ(ce::clock::now_ms(), kStartPauses);
    ASSERT_TRUE(ce::clock::advance_settled(999));
    EXPECT_EQ(failures(), 1) << "nothing is tried again within the pause";
    ce::clock::advance(1);
    EXPECT_TRUE(eventually([&] { return failures() == 2; }));

    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
}

}  // namespace
