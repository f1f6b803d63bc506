// CreateProcess through the program table: exit codes, termination, the command line and
// the table file. The programs are this test binary in a child role.
#include <gtest/gtest.h>

#include <ostream>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ce/kernel.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/text.h"

namespace {

// readlink adds no terminating null, so the string is built from the length it returns; a failure
// gives -1 and so an empty string.
std::string self_exe() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::filesystem::path args_file() {
    return ce::runtime::root_dir() / "args.txt";
}

}  // namespace

HU_CHILD_ROLE(exit_with) {
    return std::atoi(argv[1]);
}

HU_CHILD_ROLE(sleep_forever) {
    for (;;) ::pause();
}

// Writes its arguments and its CE path, one a line, for the parent to read.
HU_CHILD_ROLE(echo_args) {
    std::ofstream out(args_file());
    const char* own = std::getenv("HEADUNIT_PROGRAM_PATH");
    out << (own ? own : "(none)") << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    return 0;
}

namespace {

// Owns the two handles of a successful start and closes them in the destructor, which also covers
// a test that an ASSERT leaves early. After a failed start there is nothing to close.
struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION pi{};
    ~Started() {
        if (ok) {
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

// Fills s in place, since a copied Started would close the same handles twice. The command line
// comes by value because CreateProcessW takes a writable buffer, and clearing the last error keeps
// one from an earlier call out of s.error.
void start(Started& s, const char16_t* app, std::u16string command_line) {
    SetLastError(0);
    s.ok = CreateProcessW(app, command_line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, nullptr, &s.pi);
    s.error = GetLastError();
}

class Process : public ::testing::Test {
protected:
    void SetUp() override {
        ce::kernel::register_program(u"\\ZAL\\System\\VuzIvad.exe", self_exe());
    }
};

TEST_F(Process, EndsWithItsExitCodeAndSignalsBothHandles) {
    Started s;
    // The letter case differs from the path in SetUp, and the lookup must ignore that. The role
    // option leads the command line, so exit_with finds "7" in argv[1].
    start(s, u"\\zal\\SYSTEM\\vuzivad.EXE", u"--hu-child=exit_with 7");
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_GT(s.pi.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s.pi.hThread, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(s.pi.hProcess, &code));
    EXPECT_EQ(code, 7u);
}

TEST_F(Process, RunsUntilTerminatedAndThenReportsTheGivenCode) {
    Started s;
    start(s, u"\\ZAL\\System\\VuzIvad.exe", u"--hu-child=sleep_forever");
    ASSERT_TRUE(s.ok) << s.error;
    DWORD code = 0;
    GetExitCodeProcess(s.pi.hProcess, &code);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    EXPECT_TRUE(TerminateProcess(s.pi.hProcess, 1));
    EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
    GetExitCodeProcess(s.pi.hProcess, &code);
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(TerminateProcess(s.pi.hProcess, 2)) << "it has ended already";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

struct CommandLineCase {
    const char* name;
    const char16_t* line;
    std::vector<std::string> args;
};
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

// Process brings the registration in SetUp and already derives from Test, so only the parameter
// interface is added; TestWithParam would bring in a second Test base.
class CommandLine : public Process, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, IsSplitIntoArgumentsAfterTheProgramsName) {
    const auto& c = GetParam();
    Started s;
    start(s, u"\\ZAL\\System\\VuzIvad.exe", u"--hu-child=echo_args " + std::u16string(c.line));
    ASSERT_TRUE(s.ok) << s.error;
    // The child closes args.txt before it exits, so the file is complete once this wait returns.
    WaitForSingleObject(s.pi.hProcess, INFINITE);
    std::ifstream in(args_file());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "\\ZAL\\System\\VuzIvad.exe");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.args);
}

// A run of blanks separates like one blank and leaves no empty argument at either end. Quotes keep
// a blank inside an argument and are dropped, so the QuotedPath line gives two arguments, its
// backslashes untouched; a backslash before a quote makes that quote a plain character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{"ClientToken", u"lIl|I|lI|", {"lIl|I|lI|"}},
                      CommandLineCase{"Empty", u"", {}},
                      CommandLineCase{"ExtraBlanks", u"  /A   /V ", {"/A", "/V"}},
                      CommandLineCase{
                          "QuotedPath", u"\"\\SDMMC Card\\x y\" z", {"\\SDMMC Card\\x y", "z"}},
                      CommandLineCase{"EscapedQuotes", u"say \\\"hi\\\"", {"say", "\"hi\""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramTable, FileEntriesAreFoundWithoutCaseAndTheProgramMayLeadTheCommandLine) {
    auto table = ce::runtime::root_dir() / "programs.txt";
    {
        std::ofstream out(table);
        // The first three lines must be passed over without harm to the entries below, and the
        // blanks around the path and the host program trimmed.
        out << "# programs of the unit\n"
            << "not an entry\n"
            << "\n"
            << "  \\NAND Disk\\Trailsync.exe =  " << self_exe() << "  \n"
            << "\\SDMMC Card\\ZALTunetest.exe = /nonexistent/tunetest\n";
    }
    ::setenv("HEADUNIT_PROGRAMS", table.c_str(), 1);

    Started s;
    // With no application name the program is the first word of the command line, quoted because
    // its path holds a blank; the rest goes to the child, which ends with 5.
    start(s, nullptr, u"\"\\nand disk\\TRAILSYNC.exe\" --hu-child=exit_with 5");
    ASSERT_TRUE(s.ok) << s.error;
    WaitForSingleObject(s.pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(s.pi.hProcess, &code);
    EXPECT_EQ(code, 5u);

    Started missing_host;
    // This path has an entry, but its host program doesn't exist; the caller must see the same
    // error as for the path below, which has no entry at all.
    start(missing_host, u"\\SDMMC Card\\ZALTunetest.exe", u"");
    EXPECT_FALSE(missing_host.ok);
    EXPECT_EQ(missing_host.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Started unknown;
    start(unknown, u"\\ZAL\\System\\Radio.exe", u"");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ::unsetenv("HEADUNIT_PROGRAMS");
}

}  // namespace
