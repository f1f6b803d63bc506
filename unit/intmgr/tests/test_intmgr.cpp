// The interface manager stand-in as a process: the radio's registered message arrives by
// name, and its control channel posts for a test.
#include <gtest/gtest.h>

#include <memory>

#include "ce/winuser.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"

using namespace standin::test;

namespace {

TEST(IntMgrProcess, LogsZalSystemProcPostedByAnotherProcessByName) {
    RegisterWindowMessageW(u"HU_TEST_HOST");  // this process hosts the window server
    auto log = scratch("intmgr.jsonl");
    StandinProcess intmgr(INTMGR_EXE, {"--log", log.string(), "--control"});
    ASSERT_EQ(intmgr.command("ping"), "ok");
    HWND h = FindWindowW(nullptr, ZAL_INTMGR);
    ASSERT_NE(h, nullptr);

    UINT proc = RegisterWindowMessageW(u"ZAL_SYSTEM_PROC");
    ASSERT_TRUE(PostMessageW(h, proc, 7, 1));
    ASSERT_TRUE(PostMessageW(h, proc, 7, 0));
    auto on = wait_for_line(
        log,
        fields_are({{"dir", "in"}, {"msg", "ZAL_SYSTEM_PROC"}, {"wParam", "7"}, {"lParam", "1"}}));
    ASSERT_TRUE(on);
    EXPECT_EQ(json_field(*on, "num"), std::to_string(proc));
    EXPECT_TRUE(wait_for_line(log, fields_are({{"msg", "ZAL_SYSTEM_PROC"}, {"lParam", "0"}})));
    // Sent, it is answered.
    EXPECT_EQ(SendMessageW(h, proc, 7, 1), 1);

    EXPECT_EQ(intmgr.command("post ZAL_INTMGR UM_SWC_HW_KEY 23 1"), "ok");
    EXPECT_TRUE(wait_for_line(
        log,
        fields_are({{"dir", "in"}, {"msg", "UM_SWC_HW_KEY"}, {"wParam", "23"}, {"lParam", "1"}})));
    EXPECT_EQ(intmgr.command("show radio"), "error unknown command");
    EXPECT_EQ(intmgr.command("quit"), "ok");
    EXPECT_EQ(intmgr.wait(), 0);
}

}  // namespace
