// The phone-mirroring link end to end, as real processes (the window server, the main menu
// with its task bar, the link preparer, the mirroring client) in a network namespace of the
// test's own: the phone's USB network adapter is a veth end the test makes, kept down, so
// nothing is ever sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "JsonText.h"
#include "ce/msgbox.h"
#include "ce/runtime.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "netns.h"
#include "unit_processes.h"

namespace {

namespace fs = std::filesystem;
using ce::net::testing::ip;
using launchtest::until;

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_of(const fs::path& file, const std::string& what) {
    const std::string text = read_all(file);
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

bool socket_answers(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

class MirroringUnit : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ce::net::testing::enter_own_namespace(&why)) GTEST_SKIP() << why;
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        runtime_ = ce::runtime::runtime_dir();
        write_table(MIRRORCLIENT_EXE);
        ::setenv("HEADUNIT_DISPLAY", "headless", 1);
        const fs::path logs = ce::runtime::root_dir();
        pids_.push_back(launchtest::spawn_logged(UNIT_SCREEN_EXE, {}, logs / "screen.log"));
        ASSERT_TRUE(until([&] { return socket_answers(runtime_ / "screen.sock"); }));
        pids_.push_back(launchtest::spawn_logged(
            MAINMENU_EXE, {"--log", menu_log().string(), "--control", "socket"},
            logs / "mainmenu.log"));
        ASSERT_TRUE(until([] { return FindWindowW(u"HHTaskBar", nullptr) != nullptr; }));
        start_linkprep();
    }
    void TearDown() override {
        // Stopped as the unit stops them; a program held by a box is ended after a while.
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it)
            if (*it > 0) ::kill(*it, SIGTERM);
        for (pid_t p : pids_)
            if (p > 0 && !until([p] { return ::waitpid(p, nullptr, WNOHANG) == p; }))
                ::kill(p, SIGKILL);
        for (pid_t p : launchtest::children()) ::kill(p, SIGKILL);
        for (pid_t p : launchtest::children()) ::waitpid(p, nullptr, 0);
    }

    // The program table: the client at `client`, its plug-ins beside it.
    void write_table(const std::string& client) {
        const fs::path table = ce::runtime::root_dir() / "programs.txt";
        std::ofstream out(table);
        out << "\\ZAL\\System\\VuzIvad.exe = " << client << "\n"
            << "\\ZAL\\System\\zoomplug.dll = " << ZOOMPLUG_LIB << "\n"
            << "\\ZAL\\System\\soundplug.dll = " << SOUNDPLUG_LIB << "\n";
        ::setenv("HEADUNIT_PROGRAMS", table.c_str(), 1);
    }

    pid_t start_linkprep() {
        pid_t pid = launchtest::spawn_logged(LINKPREP_EXE, {}, linkprep_log());
        pids_.push_back(pid);
        // Watching once a change wakes it: an address of the loopback, on and off.
        int round = 0;
        EXPECT_TRUE(until(
            [&] {
                if (count_of(linkprep_log(), "network monitor recevice") > wakes_) return true;
                ip({"addr", round++ % 2 ? "del" : "add", "10.9.9.9/32", "dev", "lo"});
                return false;
            },
            std::chrono::milliseconds(200)))
            << read_all(linkprep_log());
        ip({"addr", "del", "10.9.9.9/32", "dev", "lo"});
        return pid;
    }

    // The link, made under another name with its address and then renamed, so that the
    // adapter appears with the address it has.
    void add_adapter(const char* address) {
        ASSERT_TRUE(ip({"link", "add", "ncmtmp", "type", "veth", "peer", "name", "phone0"}));
        ASSERT_TRUE(ip({"addr", "add", address, "dev", "ncmtmp"}));
        ASSERT_TRUE(ip({"link", "set", "dev", "ncmtmp", "name", "ZADUDUZU1"}));
    }

    // Waits for the link preparer's n-th line with `what` in it.
    bool told(const std::string& what, int n = 1) {
        return until([&] { return count_of(linkprep_log(), what) >= n; });
    }

    // A command on the client's control socket, once it listens.
    std::optional<std::string> ask_client(const std::string& command) {
        std::optional<std::string> reply;
        until([&] {
            standin::ControlClient client(runtime_ / "mirrorclient.control");
            if (client.connected()) reply = client.ask(command);
            return reply.has_value();
        });
        return reply;
    }

    fs::path menu_log() const { return ce::runtime::root_dir() / "mainmenu.jsonl"; }
    fs::path linkprep_log() const { return ce::runtime::root_dir() / "linkprep.log"; }
    fs::path client_log() const { return runtime_ / "mirrorclient.jsonl"; }
    int client_starts() const { return count_of(client_log(), "\"event\":\"start\""); }
    bool taskbar_line(bool shown, int n) {
        const std::string line =
            std::string("\"event\":\"taskbar\",\"shown\":") + (shown ? "true" : "false");
        return until([&] { return count_of(menu_log(), line) >= n; });
    }

    fs::path runtime_;
    std::vector<pid_t> pids_;
    int wakes_ = 0;
};

TEST_F(MirroringUnit, TheAdapterStartsTheClientOnceAndItsRemovalEndsIt) {
    // A link-local address: renewed, the task bar hidden, the client started with its token.
    add_adapter("169.254.1.1/16");
    ASSERT_TRUE(told("VuzIvad Client(\\ZAL\\System\\VuzIvad.exe) launched"));
    EXPECT_TRUE(taskbar_line(false, 1));
    ASSERT_TRUE(until([&] { return client_starts() == 1; }));
    EXPECT_NE(read_all(client_log()).find("\"args\":[\"lIl|I|lI|\"]"), std::string::npos);
    EXPECT_EQ(count_of(linkprep_log(), "address renewal requested for ZADUDUZU1"), 1);

    // Its 192.168 address comes (the old one goes first): nothing more starts.
    ASSERT_TRUE(ip({"addr", "del", "169.254.1.1/16", "dev", "ZADUDUZU1"}));
    ASSERT_TRUE(ip({"addr", "add", "192.168.7.2/24", "dev", "ZADUDUZU1"}));
    EXPECT_TRUE(told("IP Address is 192.168.7.2"));
    // A second link-local address while the client runs starts no second one.
    ASSERT_TRUE(ip({"addr", "del", "192.168.7.2/24", "dev", "ZADUDUZU1"}));
    ASSERT_TRUE(ip({"addr", "add", "169.254.2.2/16", "dev", "ZADUDUZU1"}));
    EXPECT_TRUE(told("still runs"));
    EXPECT_EQ(count_of(linkprep_log(), "launched"), 1);
    EXPECT_EQ(client_starts(), 1);
    EXPECT_EQ(count_of(linkprep_log(), "address renewal requested"), 1);

    // The adapter goes: WM_CLOSE, which this client ignores; ended after 2000 ms.
    ASSERT_EQ(ask_client("ignore-close 1"), "ok");
    ASSERT_TRUE(ip({"link", "del", "ZADUDUZU1"}));
    EXPECT_TRUE(told("Send Close Message to VuzIvad Client"));
    EXPECT_TRUE(told("VuzIvad Client process status: 258"));  // WAIT_TIMEOUT
    EXPECT_TRUE(told("VuzIvad Client Terminated!!!"));
    EXPECT_TRUE(until([&] { return count_of(client_log(), "\"msg\":\"WM_CLOSE\"") == 1; }));
    EXPECT_TRUE(taskbar_line(true, 1)) << "the task bar is back";

    // An adapter that comes with its 192.168 address starts nothing.
    add_adapter("192.168.9.9/24");
    EXPECT_TRUE(told("IP Address is 192.168.9.9"));
    EXPECT_EQ(count_of(linkprep_log(), "launched"), 1);
    ASSERT_TRUE(ip({"link", "del", "ZADUDUZU1"}));
}

TEST_F(MirroringUnit, AClientThatCannotStartIsToldInABox) {
    write_table("/nonexistent/mirrorclient");
    add_adapter("169.254.1.1/16");
    ASSERT_TRUE(told("VuzIvad Client(\\ZAL\\System\\VuzIvad.exe) launching failed with code"));
    ASSERT_TRUE(until([] {
        auto boxes = ce::ui::control::boxes();
        return !boxes.empty() && boxes.back().open;
    }));
    auto box = ce::ui::control::boxes().back();
    EXPECT_EQ(box.text, u"\\ZAL\\System\\VuzIvad.exe launching failed");
    EXPECT_EQ(box.caption, u"Filename");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(ce::ui::control::answer_box(IDOK));
    // The box held the loop; answered, the watch goes on. The link's coming may have been
    // told in more than one change, each a failed start with its box: each is answered.
    ASSERT_TRUE(ip({"link", "del", "ZADUDUZU1"}));
    EXPECT_TRUE(until([&] {
        ce::ui::control::answer_box(IDOK);
        return count_of(linkprep_log(), "Taskbar restore") > 0;
    }));
}

TEST_F(MirroringUnit, ASecondStartAnsweredYesEndsBothAndTheClientRunsOn) {
    add_adapter("169.254.1.1/16");
    ASSERT_TRUE(until([&] { return client_starts() == 1; }));
    const pid_t first = pids_.back();
    pid_t second =
        launchtest::spawn_logged(LINKPREP_EXE, {}, ce::runtime::root_dir() / "second.log");
    ASSERT_TRUE(until([] {
        auto boxes = ce::ui::control::boxes();
        return !boxes.empty() && boxes.back().open;
    }));
    EXPECT_EQ(ce::ui::control::boxes().back().text, u"Already running!\r\n");
    EXPECT_TRUE(ce::ui::control::answer_box(IDYES));
    int status = 0;
    EXPECT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 254) << "-2";
    EXPECT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    pids_.pop_back();
    EXPECT_TRUE(told("Recevie terminate signal"));
    EXPECT_EQ(ask_client("ping"), "ok") << "the client runs on";
    ask_client("quit");
}

}  // namespace
