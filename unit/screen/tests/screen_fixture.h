#pragma once
// The window server as its own program for the tests: unit-screen started on the test's
// runtime folder, and unitctl run as people and scripts run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace screentest {

struct Result {
    int status;
    std::string out;
};

inline Result unitctl(const std::string& args) {
    std::string cmd = std::string(UNITCTL_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 512> buf;
    while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
    int st = p ? pclose(p) : -1;
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// Starts unit-screen with `env` added to this process's environment.
inline pid_t start_server(const std::vector<std::string>& env = {}) {
    std::vector<std::string> all(env);
    for (char** e = environ; *e; ++e) all.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : all) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(UNIT_SCREEN_EXE), nullptr};
    if (posix_spawn(&pid, UNIT_SCREEN_EXE, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Waits until unitctl reaches the server; false when it died or never answered.
inline bool wait_ready(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (unitctl("boxes").status == 0) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline int stop_server(pid_t pid) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    return st;
}

class UnitScreen : public ::testing::Test {
protected:
    // What the server is started with, beside this process's environment.
    virtual std::vector<std::string> server_env() const { return {}; }
    void SetUp() override {
        server_ = start_server(server_env());
        ASSERT_GT(server_, 0);
        ASSERT_TRUE(wait_ready(server_)) << "unit-screen did not come up";
    }
    void TearDown() override { stop_server(server_); }
    pid_t server_ = -1;
};

}  // namespace screentest
