// The GPS shell stand-in as a process: its shared fix record filled from a script, the
// logging flag set and cleared by the registered message, and a bad script refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/message.h"
#include "ce/testing.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/GpsShell.h"

using namespace standin::test;

namespace {

// The stream is a temporary that closes at the end of its statement, so the text is on disk before
// a process is started with the path.
std::filesystem::path Script(const std::string& name, const std::string& text) {
    auto path = scratch(name);
    std::ofstream(path) << text;
    return path;
}

// Runs the real program and looks at it from outside, as a client would: the window is found by
// its title, the record is read through a mapping of its own, and the flag is changed by a
// message. The order matters, because each "step" uses up one of the two records.
TEST(GpsShellProcess, WritesTheScriptIntoTheSharedRecordAndFollowsTheLoggingMessage) {
    RegisterWindowMessageW(u"HU_TEST_HOST");
    auto log = scratch("gpsshell.jsonl");
    auto script = Script("fixes.jsonl",
                         "# two fixes\n"
                         "{\"status\":\"V\",\"year\":2024,\"month\":3,\"day\":17,\"hour\":9,"
                         "\"minute\":5,\"second\":7.25,\"quality\":0,\"used\":4,\"hdop\":1.25}\n"
                         "\n"
                         "{\"status\":\"A\",\"lat\":37.5,\"lon\":127.25,\"kmh\":12.3456}\n");
    StandinProcess shell(GPSSHELL_EXE,
                         {"--script", script.string(), "--log", log.string(), "--control"});
    ASSERT_EQ(shell.command("clock manual"), "ok");  // the script moves on "step" only
    HWND h = FindWindowW(nullptr, ZAL_GPS_SHELL);
    ASSERT_NE(h, nullptr);
    // Opened, not created, so this fails unless the shell has already made the mapping under that
    // name.
    HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, kGpsBasicInfoMapping);
    ASSERT_NE(map, nullptr);
    auto* info = static_cast<const T_GPS_BASIC_INFO*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(info, nullptr);
    HANDLE reg = OpenFileMappingW(FILE_MAP_READ, FALSE, kGpsRegisterMapping);
    EXPECT_NE(reg, nullptr);

    // The first record is the script's second line: the comment above it is not a record.
    ASSERT_EQ(shell.command("step"), "ok");
    EXPECT_EQ(info->cStatus, 'V');
    EXPECT_EQ(info->lYear, 2024);
    EXPECT_EQ(info->bMinute, 5);
    EXPECT_DOUBLE_EQ(info->dSecond, 7.25);
    EXPECT_EQ(info->bSatsUsed, 4);
    EXPECT_DOUBLE_EQ(info->dHdop, 1.25);

    UINT control = RegisterWindowMessageW(kGpsShellControlMsgName);
    // The 1 returned is the shell's answer to the message, not the new flag; sending 0 below also
    // returns 1.
    EXPECT_EQ(SendMessageW(h, control, 1, 0), 1);
    EXPECT_EQ(info->bLogging, 1);
    // This step copies a whole new record over the old one while logging is on, which is what puts
    // the kept flag to the test.
    ASSERT_EQ(shell.command("step"), "ok");
    EXPECT_EQ(info->cStatus, 'A');
    EXPECT_DOUBLE_EQ(info->dSpeedKmh, 12.3456);
    EXPECT_EQ(info->bLogging, 1);  // the flag is the shell's, not the script's
    EXPECT_EQ(SendMessageW(h, control, 0, 0), 1);
    EXPECT_EQ(info->bLogging, 0);
    // The blank line between the two fixes made no record either, so the third step finds the
    // script at its end.
    EXPECT_EQ(shell.command("step"), "error the script has no more records");
    EXPECT_TRUE(
        wait_for_line(log, fields_are({{"msg", "ZAL_CONTROL_GPS_SHELL_MSG"}, {"wParam", "1"}})));
    // Record 2 is the second write, as the log counts from 1.
    EXPECT_TRUE(wait_for_line(log, fields_are({{"event", "write"}, {"record", "2"}})));

    UnmapViewOfFile(info);
    CloseHandle(map);
    if (reg) CloseHandle(reg);
    EXPECT_EQ(shell.command("quit"), "ok");
    EXPECT_EQ(shell.wait(), 0);
}

// A bad script ends the program with status 2 before any window is made, so the status and the
// error text are all there is to check.
TEST(GpsShellProcess, ABadScriptLineIsNamedByItsNumber) {
    auto script = Script("bad.jsonl", "{\"status\":\"A\"}\n# fine\n{\"kmh\":fast}\n");
    auto run = ce::testing::run_program({GPSSHELL_EXE, "--script", script.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("script line 3: a value is not a number"), std::string::npos) << run.err;
    // Here the number reads well enough but the status is neither A nor V, a separate way out of
    // ParseLine.
    auto status = Script("status.jsonl", "{\"status\":\"X\"}\n");
    run = ce::testing::run_program({GPSSHELL_EXE, "--script", status.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("script line 1"), std::string::npos) << run.err;
}

// Three refusals at different points: the log cannot be opened, it opens but gives no record, and
// two sources are given at once.
TEST(GpsShellProcess, AnNmeaLogWithoutAFixIsRefused) {
    auto script = Script("fixes.jsonl", "{\"status\":\"A\"}\n");
    // GSV tells of satellites in view and is neither GGA nor RMC, so the log is readable and still
    // has no fix.
    auto sky = Script("sky.log", "$GPGSV,1,1,01,10,63,137,17*4B\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--nmea", "/no/such.log"}, "cannot read the NMEA log"},
        {{"--nmea", sky.string()}, "no fix"},
        {{"--nmea", sky.string(), "--script", script.string()}, "exclude each other"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{GPSSHELL_EXE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = ce::testing::run_program(argv);
        EXPECT_EQ(run.status, 2) << c.says;
        // All cases end with status 2, so the text is what tells them apart.
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
