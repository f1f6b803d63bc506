// Every tool and program as a person runs it from a shell: a table of invocations, each with
// the exit status it gives and what it says. Files are made here: a good one for each tool,
// a missing path, a folder, an empty file, random bytes and a text file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ce/runtime.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line with its outputs kept apart.
Ran Shell(const std::string& line, const fs::path& scratch) {
    const fs::path out = scratch / "stdout", err = scratch / "stderr";
    const std::string cmd =
        "(" + line + ") </dev/null >'" + out.string() + "' 2>'" + err.string() + "'";
    Ran r;
    const int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

std::string Q(const std::string& s) {
    return "'" + s + "'";
}

size_t Lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// The files the table names: {good-rds}, {good-reg}, {good-wav}, {missing}, {dir}, {empty},
// {random}, {text}.
struct Fixtures {
    fs::path dir;
    std::vector<std::pair<std::string, std::string>> names;

    Fixtures() {
        dir = ce::runtime::root_dir() / "tool-table";
        fs::create_directories(dir / "a-folder");
        auto put = [&](const char* name, const std::string& bytes) {
            std::ofstream(dir / name, std::ios::binary) << bytes;
            return (dir / name).string();
        };
        // A station sending its PI and name: group 0A, the four segments of "TOOLTEST".
        std::string rds = "<recorded by hand>\n";
        const char* ps = "TOOLTEST";
        for (int lap = 0; lap < 20; ++lap) {
            for (int seg = 0; seg < 4; ++seg) {
                char line[64];
                std::snprintf(line, sizeof line, "D3C2 %04X E0E1 %02X%02X\n", 0x0400 | seg,
                              ps[seg * 2], ps[seg * 2 + 1]);
                rds += line;
            }
        }
        names.emplace_back("{good-rds}", put("station.spy", rds));
        names.emplace_back("{good-reg}",
                           put("seed.reg",
                               "[HKLM\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo]\n\"Radio\"=dword:4\n"
                               "\"BtRemoteName\"=\"Car\"\n"));
        names.emplace_back("{good-wav}", put("tone.wav", Wave()));
        names.emplace_back("{missing}", (dir / "no-such-file").string());
        names.emplace_back("{dir}", (dir / "a-folder").string());
        names.emplace_back("{empty}", put("empty.bin", ""));
        std::string random;
        uint32_t x = 2463534242u;
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            random += static_cast<char>(i % 7 == 0 ? 0xFF : x & 0xFF);  // never UTF-8
        }
        names.emplace_back("{random}", put("random.bin", random));
        names.emplace_back("{text}", put("notes.txt", "These are notes,\nnot a recording.\n"));
    }

    // One second of 8 kHz 16-bit mono silence.
    static std::string Wave() {
        auto le = [](uint32_t v, int n) {
            std::string s;
            for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
            return s;
        };
        const uint32_t data = 16000;
        return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
               le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) +
               std::string(data, '\0');
    }

    std::string Fill(std::string s) const {
        for (const auto& [key, value] : names) {
            for (size_t at; (at = s.find(key)) != std::string::npos;)
                s.replace(at, key.size(), value);
        }
        return s;
    }
};

struct Row {
    std::string program;  // the built program, or the project's script
    std::string args;     // shell words; {names} are the fixtures
    int status;
    std::string out;  // in standard output ("" for anything)
    std::string err;  // in standard error
    int lines = -1;   // lines of standard output, -1 for any number
};

class ToolTable : public ::testing::Test {
protected:
    void Check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const std::string line = Q(row.program) + " " + fx_.Fill(row.args);
            SCOPED_TRACE(line);
            const Ran r = Shell(line, fx_.dir);
            EXPECT_EQ(r.status, row.status) << "stdout: " << r.out << "\nstderr: " << r.err;
            EXPECT_NE(r.out.find(fx_.Fill(row.out)), std::string::npos) << r.out;
            EXPECT_NE(r.err.find(fx_.Fill(row.err)), std::string::npos) << r.err;
            if (row.lines >= 0) {
                EXPECT_EQ(Lines(r.out), static_cast<size_t>(row.lines)) << r.out;
            }
        }
    }
    Fixtures fx_;
};

TEST_F(ToolTable, Rdsreplay) {
    const char* p = HU_RDSREPLAY;
    Check({
        {p, "{good-rds}", 0, "\"pi\":\"D3C2\",\"ps\":\"TOOLTEST\"", "", 1},
        {p, "{missing}", 1, "", "rdsreplay: ERROR: {missing}: no such file", 0},
        {p, "{dir}", 1, "", "{dir}: is a directory, not an RDS log", 0},
        {p, "{empty}", 1, "", "{empty}: empty file, not an RDS log", 0},
        {p, "{random}", 1, "", "{random}: not an RDS log (0 group lines", 0},
        {p, "{text}", 1, "", "{text}: not an RDS log (0 group lines, 2 other lines)", 0},
        // Every file is done, in order; the run ends with 1 for the one that was no log.
        {p, "{good-rds} {text} {good-rds}", 1, "{good-rds}\",\"pi\":\"D3C2\"", "{text}", 2},
        {p, "--realtime {empty}", 1, "", "empty file", 0},
        {p, "--bogus {good-rds}", 2, "", "rdsreplay: unknown option --bogus\nusage: rdsreplay", 0},
        {p, "", 2, "", "no FILE given\nusage: rdsreplay", 0},
        {p, "--help", 0, "usage: rdsreplay [--realtime] FILE...", ""},
    });
}

TEST_F(ToolTable, UnitReg) {
    const char* p = HU_UNIT_REG;
    Check({
        {p, "load {good-reg}", 0, "", "{good-reg}: 2 values loaded", 0},
        {p, "get 'HKLM\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo' Radio", 0, "dword:00000004\n", ""},
        {p, "load {missing}", 1, "", "ERROR: {missing}: cannot open: No such file", 0},
        {p, "load {dir}", 1, "", "ERROR: {dir}: is a directory", 0},
        {p, "load {empty}", 1, "", "ERROR: {empty}: empty file, nothing to load", 0},
        {p, "load {random}", 1, "", "ERROR: {random}:1: not UTF-8 text", 0},
        {p, "load {text}", 1, "", "ERROR: {text}:1: expected a [key] header", 0},
        {p, "get 'HKLM\\SOFTWARE\\Nobody' X", 1, "", "no such key", 0},
        {p, "get 'HKLM\\SOFTWARE'", 2, "", "get takes 2 arguments, not 1\nusage: unit-reg", 0},
        {p, "frobnicate", 2, "", "unknown command frobnicate\nusage: unit-reg", 0},
        {p, "--bogus", 2, "", "unit-reg: unknown option --bogus\nusage: unit-reg", 0},
        {p, "--help", 0, "usage: unit-reg load FILE", ""},
    });
}

TEST_F(ToolTable, Clipinfo) {
    const char* p = HU_CLIPINFO;
    Check({
        {p, "{good-wav}", 0, "\"formatName\":\"WAVE\"", "", 1},
        {p, "{good-wav}", 0, "\"audioCodec\":1,\"audioCodecName\":\"PCM\"", "", 1},
        {p, "{missing}", 2, "", "cannot open {missing}: No such file or directory", 0},
        {p, "{dir}", 2, "", "cannot open {dir}: Is a directory", 0},
        {p, "{empty}", 1, "\"reason\":\"the file is empty\"", "{empty}: not recognised", 1},
        {p, "{random}", 1, "\"readersLooked\":[\"image\"", "{random}: not recognised by any reader",
         1},
        {p, "{text}", 1, "\"closest\":\"\"", "no reader's signature: it begins \"These ar\"", 1},
        {p, "'\\Storage Card\\song.mp3'", 2, "",
         "(the host path " + ce::runtime::root_dir().string() + "/Storage Card/song.mp3)", 0},
        {p, "{good-wav} {missing} {good-wav}", 2, "", "{missing}", 2},
        {p, "--bogus {good-wav}", 2, "", "clipinfo: unknown option --bogus\nusage: clipinfo", 0},
        {p, "", 2, "", "no FILE given", 0},
        {p, "--help", 0, "usage: clipinfo [--art DIR] FILE...", ""},
    });
}

// unitctl against a window server of this test's own unit.
TEST_F(ToolTable, Unitctl) {
    const char* p = HU_UNITCTL;
    // No unit yet: it says where it looked.
    Check({
        {p, "windows", 3, "", "no window server runs for " + ce::runtime::runtime_dir().string(),
         0},
        {p, "--help", 0, "key NAME|HOSTKEY|0xVK [down|up]", ""},
        {p, "--bogus", 2, "", "unitctl: unknown option --bogus\nusage: unitctl", 0},
        {p, "frobnicate", 2, "", "unknown command frobnicate", 0},
    });
    pid_t server = 0;
    std::string exe = HU_UNIT_SCREEN;
    char* argv[] = {exe.data(), nullptr};
    ASSERT_EQ(posix_spawn(&server, argv[0], nullptr, nullptr, argv, environ), 0);
    bool up = false;
    for (int i = 0; i < 250 && !up; ++i) {
        up = Shell(Q(p) + " boxes", fx_.dir).status == 0;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << "unit-screen did not come up";
    Check({
        {p, "windows", 0, "HANDLE", "", 1},
        {p, "shot {dir}", 1, "", ""},
        {p, "shot {missing}/screen.png", 1, "", ""},
        {p, "tap 700 400", 1, "nothing there", ""},
        {p, "key preset2", 1, "nothing there", ""},  // no window in front to take it
        {p, "key NoSuchKey", 2, "", "no unit key \"NoSuchKey\"", 0},
        {p, "key 2 sideways", 2, "", "a key goes down or up", 0},
        {p, "tap 1", 2, "", "usage: unitctl tap X Y", 0},
        // A storage without a main menu: the link is made and gone, the player untold.
        {p, "storage insert 9 {dir}", 2, "", "no storage 9", 0},
        {p, "storage eject 2", 2, "", "usage: unitctl storage insert ID DIR", 0},
        {p, "storage insert 4 {dir}", 1, "", "the media player was not told (no main menu)", 0},
        {p, "storage insert 4 {dir}", 1, "", "is there already", 0},
        {p, "storage remove 4", 1, "", "removed, but the media player was not told", 0},
        {p, "storage remove 4", 1, "", "is not there", 0},
        {p, "stroke 700,400 710,400", 1, "nothing there", ""},
        {p, "stroke 700,400", 2, "", "usage: unitctl stroke X,Y X,Y ...", 0},
        {p, "stroke 700,400 710:400", 2, "", "usage: unitctl stroke X,Y X,Y ...", 0},
    });
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// A program of the unit given --help says how it is started and starts nothing: its unit's
// runtime folder stays empty.
TEST_F(ToolTable, ProgramsOfTheUnitSayHowTheyAreStarted) {
    const fs::path fresh = fx_.dir / "fresh-runtime";
    const std::string env = "HEADUNIT_RUNTIME=" + Q(fresh.string()) + " ";
    struct Program {
        const char* path;
        const char* usage;
    };
    const Program programs[] = {
        {HU_RADIO, "usage: radio"},
        {HU_MAINMENU, "usage: mainmenu"},
        {HU_POPUPSCREEN, "usage: popupscreen"},
        {HU_INTMGR, "usage: intmgr"},
        {HU_UNIT_DEVICES, "usage: unit-devices"},
        {HU_UNIT_SCREEN, "usage: unit-screen"},
        {HU_UNIT_HOME, "usage: unit-home"},
        {HU_UNIT_LAUNCH, "usage: ./headunit run"},
        {HU_COMREG, "usage: comreg"},
        {HU_FIXREADER, "usage: fixreader"},
        {HU_DRILLBOT, "usage: drillbot"},
        {HU_ZONEPICK, "usage: zonepick"},
        {HU_LOADER, "usage: loader"},
        {HU_TAPPROBE, "usage: tapprobe"},
        {HU_LEAFSHOW, "usage: leafshow"},
        {HU_CLIPDECK, "usage: clipdeck"},
        {HU_BLUETOOTH, "usage: bluetooth"},
        {HU_LINKPREP, "usage: linkprep"},
        {HU_MICOMHOST, "usage: micomhost"},
        {HU_GPSSHELL, "usage: gpsshell"},
        {HU_MIRRORCLIENT, "usage: mirrorclient"},
        {HU_NAVIGATION, "usage: navigation"},
        {HU_RAREZIVED, "usage: rarezived"},
        {HU_FIXFORGE, "usage: fixforge"},
        {HU_SKYWATCH, "usage: skywatch"},
        {HU_SYSREFRESH, "usage: sysrefresh"},
        {HU_MAKE_UPDATE_CARD, "usage: make-update-card"},
        {HU_RAMPROBE, "usage: ramprobe"},
        {HU_TAPCHECK, "usage: tapcheck"},
        {HU_VOICEPROBE, "usage: voiceprobe"},
        {HU_WHEELKEYS, "usage: wheelkeys"},
        {HU_UNIT_EXERCISE, "usage: ./headunit exercise"},
        {HU_EXERCISE_PROBE, "usage: exercise-probe"},
    };
    for (const Program& prog : programs) {
        SCOPED_TRACE(prog.path);
        Ran help = Shell(env + Q(prog.path) + " --help", fx_.dir);
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind(prog.usage, 0), 0u) << help.out;  // the usage and nothing else
        EXPECT_EQ(help.err, "");
        Ran bad = Shell(env + Q(prog.path) + " --bogus", fx_.dir);
        EXPECT_EQ(bad.status, 2) << bad.err;
        EXPECT_NE(bad.err.find("--bogus"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find(prog.usage), std::string::npos) << bad.err;
        std::error_code ec;
        EXPECT_TRUE(!fs::exists(fresh, ec) || fs::is_empty(fresh, ec))
            << "it started something in " << fresh;
    }
}

// Each program the build makes is in the tables above: a new one is added there.
TEST(ToolTableCoverage, EveryProgramTheBuildMakesIsInTheTable) {
    EXPECT_STREQ(HU_UNLISTED_PROGRAMS, "") << "programs without rows in the tool table";
}

// An application is opened from the home screen or with --app, a tool with --tool.
TEST_F(ToolTable, ProgramsSayWhichOptionOfTheLauncherStartsThem) {
    Check({
        {HU_RADIO, "--help", 0, "its button on the home screen, or ./headunit run --app NAME", ""},
        {HU_FIXREADER, "--help", 0, "./headunit run --tool fixreader starts it", ""},
        {HU_DRILLBOT, "--help", 0, "./headunit run --tool drillbot starts it", ""},
    });
}

// A host that loads a library by name says where it looks for it.
TEST_F(ToolTable, HostsSayWhereTheyLookForLibraries) {
    Check({
        {HU_MICOMHOST, "--help", 0, "then in the folders\nHEADUNIT_LIBRARY_PATH lists", ""},
        {HU_MICOMHOST, "COM3: image.bin 7", 2, "", "usage: micomhost PORT IMAGE CHIP", 0},
    });
}

// The project's script refuses what it does not know before it builds anything.
TEST_F(ToolTable, TheHeadunitScript) {
    const char* p = HU_HEADUNIT_SCRIPT;
    Check({
        {p, "--help", 0, "usage: ./headunit COMMAND [OPTIONS]", ""},
        {p, "build --help", 0, "usage: ./headunit COMMAND", ""},
        {p, "test --help", 0, "\"N passed, N failed, N skipped\"", ""},
        {p, "fuzz --help", 0, "fuzz [--seconds N]", ""},
        {p, "frobnicate", 2, "", "headunit: unknown command frobnicate\nusage: ./headunit", 0},
        {p, "build --bogus", 2, "", "headunit: build: unknown option --bogus\nusage:", 0},
        {p, "test --bogus", 2, "", "headunit: test: unknown option --bogus", 0},
        {p, "test -L", 2, "", "headunit: test: -L needs a value", 0},
        {p, "fuzz --bogus", 2, "", "headunit: fuzz: unknown option --bogus", 0},
        {p, "fuzz --seconds soon", 2, "", "--seconds takes a whole number", 0},
        {p, "setup --bogus", 2, "", "headunit: setup: unknown option --bogus", 0},
    });
}

// The tools the build runs and the scripts beside the project's one.
TEST_F(ToolTable, BuildToolsAndScripts) {
    Check({
        // A script's help is its heading comment, none of its code: lines counted.
        {HU_RDS_AGREEMENT, "--help", 0, "usage: scripts/rds-agreement.sh [BUILD_DIR] [LOG_DIR]", "",
         8},
        {HU_DURATION_AGREEMENT, "--help", 0, "usage: scripts/duration-agreement.sh [BUILD_DIR]", "",
         8},
        {HU_VOICEPROBE_SOAK, "--help", 0, "usage: bench/tools/voiceprobe-soak.sh [SECONDS]", "",
         14},
        {HU_RDS_AGREEMENT, "--bogus", 2, "", "rds-agreement: unknown option --bogus\nReplays", 0},
        {HU_RDS_AGREEMENT, "{missing}", 2, "", "rds-agreement: no rdsreplay in {missing}", 0},
        {HU_MAKE_TDA_IMAGES, "--help", 0, "usage: make_tda_images FOLDER", ""},
        {HU_MAKE_TDA_IMAGES, "--bogus", 2, "", "unknown option --bogus\nusage: make_tda_images", 0},
        {HU_MAKE_TDA_IMAGES, "{missing}", 1, "", "cannot write into {missing}", 0},
        {HU_UNIT_SKIN, "--help", 0, "usage: unit-skin --table FILE --out DIR", ""},
        {HU_UNIT_SKIN, "--bogus", 2, "", "unit-skin: unknown or incomplete option --bogus", 0},
        {HU_UNIT_SKIN, "--table {missing} --out {dir}", 1, "", "{missing}", 0},
        {HU_SKINKIT_DEMO, "--help", 0, "usage: skinkit-demo", ""},
        {HU_SKINKIT_DEMO, "--bogus", 2, "", "skinkit-demo: unknown or incomplete option --bogus",
         0},
    });
}

}  // namespace
