// The unit-reg tool, run as a program against this test's unit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "reg_test_util.h"

namespace {

using ToolRun = ce::testing::ProgramRun;

// Runs unit-reg with the arguments, collecting both outputs (it inherits HEADUNIT_ROOT).
ToolRun unit_reg(std::vector<std::string> args) {
    args.insert(args.begin(), UNIT_REG_PATH);
    return ce::testing::run_program(std::move(args));
}

constexpr char kSystemInfo[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";

TEST(UnitReg, SetAndGetPrintValuesInSeedForm) {
    EXPECT_EQ(unit_reg({"set", kSystemInfo, "Sys_Display_GUI_Lang", "dword", "1049"}).status, 0);
    EXPECT_EQ(unit_reg({"set", kSystemInfo, "Pip_Mode", "dword", "0x3"}).status, 0);
    EXPECT_EQ(unit_reg({"set", "HKCU\\Software\\RQN\\fixforge\\FindTarget", "WndName", "sz",
                        "Tarn \"1\""})
                  .status,
              0);
    EXPECT_EQ(unit_reg({"get", kSystemInfo, "sys_display_gui_lang"}).out, "dword:00000419\n");
    EXPECT_EQ(unit_reg({"get", kSystemInfo, "Pip_Mode"}).out, "dword:00000003\n");
    EXPECT_EQ(
        unit_reg({"get", "HKEY_CURRENT_USER\\Software\\RQN\\fixforge\\FindTarget", "WndName"}).out,
        "\"Tarn \\\"1\\\"\"\n");

    // What the tool wrote, this process reads.
    regtest::Key key;
    ASSERT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", key), ERROR_SUCCESS);
    EXPECT_EQ(regtest::read_dword(key, u"Sys_Display_GUI_Lang"), 1049u);
}

TEST(UnitReg, FailuresExitNonZeroWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"get", kSystemInfo, "Nothing"}, 1, "no value \"Nothing\""},
        {{"get", "HKLM\\Nowhere", "x"}, 1, "HKLM\\Nowhere: no such key"},
        {{"set", kSystemInfo, "Sys_Mute", "dword", "-1"}, 1, "not a dword"},
        {{"set", kSystemInfo, "Sys_Mute", "dword", "4294967296"}, 1, "not a dword"},
        {{"set", kSystemInfo, "Sys_Mute", "dword", "12abc"}, 1, "not a dword"},
        {{"set", "HKEY_NOWHERE\\X", "A", "dword", "1"}, 1, "unknown root"},
        {{"delete", "HKEY_LOCAL_MACHINE"}, 1, "a root cannot be deleted"},
        {{"delete", "HKLM\\Nowhere"}, 1, "no such key"},
        {{"delete", kSystemInfo, "Nothing"}, 1, "no such key or value"},
        {{"dump", "HKLM\\Nowhere"}, 1, "no such key"},
        {{"set", kSystemInfo, "A", "qword", "1"}, 2, "usage"},
        {{"frobnicate"}, 2, "usage"},
        {{}, 2, "usage"},
    };
    ASSERT_EQ(unit_reg({"set", kSystemInfo, "Sys_Mute", "dword", "0"}).status, 0);
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        ToolRun run = unit_reg(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(UnitReg, LoadDumpAndDelete) {
    auto good = ce::runtime::root_dir() / "good.reg";
    std::ofstream(good) << "[HKLM\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo]\n\"Radio\"=dword:4\n"
                           "\"BtRemoteName\"=\"Car\"\n";
    ToolRun load = unit_reg({"load", good.string()});
    EXPECT_EQ(load.status, 0);
    EXPECT_NE(load.err.find("2 values loaded"), std::string::npos) << load.err;

    EXPECT_EQ(unit_reg({"dump", "HKLM\\SOFTWARE\\ZAL"}).out,
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo]\n"
              "\"Radio\"=dword:00000004\n"
              "\"BtRemoteName\"=\"Car\"\n\n");
    EXPECT_NE(unit_reg({"dump"}).out.find("\"Radio\"=dword:00000004"), std::string::npos);

    EXPECT_EQ(unit_reg({"delete", "HKLM\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo", "Radio"}).status, 0);
    EXPECT_EQ(unit_reg({"get", "HKLM\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo", "Radio"}).status, 1);
    EXPECT_EQ(unit_reg({"delete", "HKLM\\SOFTWARE"}).status, 0);
    EXPECT_EQ(unit_reg({"dump", "HKLM\\SOFTWARE"}).status, 1);

    auto bad = ce::runtime::root_dir() / "bad.reg";
    std::ofstream(bad) << "[HKLM\\X]\n\"A\"=dword:1\n\"B\"=dword:\n";
    ToolRun failed = unit_reg({"load", bad.string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find(bad.string() + ":3: "), std::string::npos) << failed.err;
}

}  // namespace
