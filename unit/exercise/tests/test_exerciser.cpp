// The exerciser itself over a whole unit: a program made to stop answering, a top window
// other than the one a step brings and a sanitizer's report are each reported under their
// invariant's name, with the seed and step that replay them, and the run ends with a fault.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "ControlChannel.h"
#include "standin_process.h"
#include "unit_processes.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ask(const fs::path& socket, const std::string& command) {
    standin::ControlClient c(socket);
    return c.connected() && c.ask(command, 5000).has_value();
}

struct Case {
    const char* name;
    const char* invariant;
    const char* detail;  // a part of the fault's line that names what was spoilt
    // Done to the running unit until the fault is reported; the runtime folder is given.
    std::function<void(const fs::path&)> spoil;
};

TEST(Exerciser, ReportsAFaultUnderItsInvariantWithAReplayableSeed) {
    const Case cases[] = {
        {"a stand-in that stops answering", "responsive", "popupscreen",
         [](const fs::path& runtime) { ask(runtime / "popupscreen.control", "hang"); }},
        {"the radio hidden behind the step's back", "top-window", "not \"ZAL_RADIO\"",
         [](const fs::path& runtime) { ask(runtime / "mainmenu.control", "hide radio"); }},
        {"a sanitizer's report of a program", "sanitizer", "runtime error: planted",
         [](const fs::path& runtime) {
             std::ofstream(runtime.parent_path() / "sanitizer-reports" / "ubsan.planted")
                 << "/src/x.cpp:1:1: runtime error: planted\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = standin::test::scratch(std::string("exercise-") + c.invariant);
        // The folder a fault keeps goes with the test's own.
        const fs::path tmp = standin::test::scratch(std::string("tmp-") + c.invariant);
        fs::create_directories(tmp);
        const pid_t pid = launchtest::spawn_logged(
            UNIT_EXERCISE_EXE, {"--seed", "11", "--seconds", "600", "--programs", "radio"}, out,
            {"TMPDIR=" + tmp.string()});
        ASSERT_GT(pid, 0);
        std::smatch m;
        const std::regex runtime_line("runtime folder (\\S+)");
        const std::regex fault("FAULT at step ([0-9]+) .*: invariant " + std::string(c.invariant) +
                               ": .*" + c.detail);
        fs::path runtime;
        bool reported = false;
        const auto limit = std::chrono::steady_clock::now() + 240s;
        while (std::chrono::steady_clock::now() < limit) {
            const std::string text = text_of(out);
            if (runtime.empty() && std::regex_search(text, m, runtime_line)) runtime = m[1].str();
            if (std::regex_search(text, m, fault)) {
                reported = true;
                EXPECT_NE(text.find("replay: ./headunit exercise --seed 11 --until " + m[1].str()),
                          std::string::npos)
                    << text;
                break;
            }
            // Once the walk has made a few steps, the unit is spoilt.
            if (!runtime.empty() &&
                standin::test::read_lines(runtime / "exercise.jsonl").size() >= 2)
                c.spoil(runtime);
            std::this_thread::sleep_for(300ms);
        }
        ::kill(pid, SIGINT);
        int st = 0;
        ::waitpid(pid, &st, 0);
        const std::string text = text_of(out);
        EXPECT_TRUE(reported) << text;
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << text;
        EXPECT_TRUE(std::regex_search(text, std::regex("\n[0-9]+ steps, [1-9][0-9]* faults\n")))
            << text;
        // The fault's logs and screens stay, and the run says where.
        EXPECT_TRUE(std::regex_search(text, m, std::regex("the run's folder is kept: (\\S+)\n")))
            << text;
        if (!m.empty()) {
            EXPECT_TRUE(fs::is_directory(fs::path(m[1].str()) / "runtime")) << text;
        }
    }
}

// A run without a fault leaves no folder in the temporary folder.
TEST(Exerciser, ARunWithoutAFaultRemovesItsFolder) {
    const fs::path tmp = standin::test::scratch("exercise-tmp");
    fs::create_directories(tmp);
    const fs::path out = standin::test::scratch("exercise-clean.txt");
    const pid_t pid = launchtest::spawn_logged(
        UNIT_EXERCISE_EXE, {"--seed", "5", "--seconds", "3", "--programs", "radio"}, out,
        {"TMPDIR=" + tmp.string()});
    ASSERT_GT(pid, 0);
    int st = 0;
    ::waitpid(pid, &st, 0);
    const std::string text = text_of(out);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << text;
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path() << "\n" << text;
    EXPECT_EQ(text.find("is kept"), std::string::npos) << text;
}

}  // namespace
