// The main of every test binary. Each test process gets a fresh unit: its own
// HEADUNIT_ROOT (the unit's files) and HEADUNIT_RUNTIME (sockets, named objects), so tests
// run in parallel without meeting. Child processes inherit them.
//
// CTest runs one case per process. A binary started whole does the same: it runs each of
// its cases in a process of its own, one after the other, because the platform keeps
// process-wide state (the root, the registry connection, the clock, the private window
// server) that one case would otherwise leave to the next. HEADUNIT_TEST_ONE_PROCESS=1
// runs every case in this process instead (for a debugger).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ce/runtime.h"
#include "ce/testing.h"

extern char** environ;

namespace ce::testing {
int run_child_role_if_asked(int argc, char** argv);
}

namespace {

// Set in the processes the whole run starts: they list or run cases themselves.
constexpr const char* kCaseProcess = "HEADUNIT_TEST_CASE_PROCESS";

bool flag_is(std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

// Whether this process runs its cases itself: a case process, a filter naming one case (as
// CTest gives), a listing, help, or a report file that must hold every case.
bool runs_in_this_process(int argc, char** argv) {
    if (env_set(kCaseProcess) || env_set("HEADUNIT_TEST_ONE_PROCESS")) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        if (flag_is(a, "--gtest_filter") && a.size() > 15 &&
            a.find_first_of("*?:-", 15) == std::string_view::npos)
            return true;
        if (flag_is(a, "--gtest_list_tests") || flag_is(a, "--gtest_output") || a == "--help" ||
            a == "-h" || a == "-?" || a == "/?")
            return true;
    }
    return false;
}

struct Spawned {
    pid_t pid = -1;
    int out = -1;  // the child's standard output when captured
};

Spawned spawn_self(const std::vector<std::string>& args, bool capture) {
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    }
    std::vector<std::string> argv_s = args;
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    Spawned s;
    if (posix_spawn(&s.pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
        ::close(pipe_fds[1]);
        s.out = pipe_fds[0];
    }
    return s;
}

// Exit status, 128 + signal for a signalled child, -1 when it cannot be waited for.
int wait_for(pid_t pid) {
    int st = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &st, 0);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        if (r < 0 && errno != EINTR) return -1;
    }
}

// The full names of the cases the arguments select, in the order they would run;
// false when the listing fails.
bool list_cases(const std::vector<std::string>& args, std::vector<std::string>& cases) {
    std::vector<std::string> list_args = args;
    list_args.push_back("--gtest_list_tests");
    Spawned s = spawn_self(list_args, true);
    if (s.pid < 0) return false;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(s.out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(s.out);
    if (wait_for(s.pid) != 0) return false;

    bool with_disabled = false;
    for (const auto& a : args)
        if (flag_is(a, "--gtest_also_run_disabled_tests")) with_disabled = true;
    auto disabled = [](const std::string& name) { return name.rfind("DISABLED_", 0) == 0; };

    // "Suite." lines, each followed by its indented case names; "  # ..." notes follow both.
    std::istringstream lines(text);
    std::string line, suite;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (line[0] != ' ') {
            suite = first.back() == '.' ? first : std::string();
        } else if (!suite.empty()) {
            bool skip = !with_disabled && (disabled(suite) || disabled(first) ||
                                           suite.find("/DISABLED_") != std::string::npos);
            if (!skip) cases.push_back(suite + first);
        }
    }
    return true;
}

// Runs each selected case in its own process; the exit code of the whole run.
int run_each_case_alone(int argc, char** argv, bool& ran) {
    ran = false;
    std::vector<std::string> args{argv[0]};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    setenv(kCaseProcess, "1", 1);
    std::vector<std::string> cases;
    if (!list_cases(args, cases) || cases.size() < 2) {
        unsetenv(kCaseProcess);
        return 0;
    }
    ran = true;

    // The listing applied the user's filter; each case process gets the case's own.
    std::vector<std::string> base;
    for (const auto& a : args)
        if (!flag_is(a, "--gtest_filter")) base.push_back(a);

    std::vector<std::pair<std::string, int>> failed;
    for (const auto& name : cases) {
        std::fflush(stdout);
        std::vector<std::string> case_args = base;
        case_args.push_back("--gtest_filter=" + name);
        Spawned s = spawn_self(case_args, false);
        int rc = s.pid < 0 ? -1 : wait_for(s.pid);
        if (rc != 0) failed.emplace_back(name, rc);
    }

    std::printf("[==========] %zu cases, each in a process of its own: %zu passed, %zu failed\n",
                cases.size(), cases.size() - failed.size(), failed.size());
    for (const auto& [name, rc] : failed) {
        if (rc > 128)
            std::printf("[  FAILED  ] %s (signal %d)\n", name.c_str(), rc - 128);
        else
            std::printf("[  FAILED  ] %s (exit %d)\n", name.c_str(), rc);
    }
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int child = ce::testing::run_child_role_if_asked(argc, argv);
    if (child >= 0) return child;

    if (!runs_in_this_process(argc, argv)) {
        bool ran = false;
        int rc = run_each_case_alone(argc, argv, ran);
        if (ran) return rc;
    }

    // The unit's folders are read once: a static initialiser that reached the unit (a
    // window, a registered message, a named object) would tie this test to the shared
    // default unit instead of its own.
    if (ce::runtime::dirs_resolved()) {
        std::fprintf(stderr,
                     "test: the unit was reached before main(); make that static "
                     "initialiser lazy\n");
        return 2;
    }
    ce::testing::ScratchUnit unit;
    if (!unit) return 2;
    setenv("HEADUNIT_DISPLAY", "headless", 0);
    setenv("HEADUNIT_AUDIO", "file", 0);       // no test reaches a real sound card
    setenv("EGL_PLATFORM", "surfaceless", 0);  // EGL off screen, with no display to open

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
