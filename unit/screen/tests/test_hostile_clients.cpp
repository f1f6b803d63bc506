// The window server against clients that do not follow the protocol: descriptors sent
// with frames that take none, connections beyond what the process may hold, partial
// frames that would hold all memory, screenshots aimed at FIFOs and odd paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/ui_control.h"
#include "ce/ui_server.h"
#include "screen_fixture.h"
#include "wire.h"

using namespace screentest;
namespace fs = std::filesystem;
namespace wire = ce::ui::wire;

namespace {

// A connection to the server that speaks the wire format by hand.
class RawClient {
public:
    RawClient() {
        auto path = ce::ui::server::socket_path();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    int fd() const { return fd_; }

    // Sends a whole frame with `fds` attached to its first byte.
    bool send(wire::Writer& w, const std::vector<int>& fds = {}) {
        auto& frame = w.frame();
        size_t done = 0;
        while (done < frame.size()) {
            iovec iov{frame.data() + done, frame.size() - done};
            msghdr mh{};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            std::vector<char> ctrl(CMSG_SPACE(sizeof(int) * fds.size()));
            if (done == 0 && !fds.empty()) {
                mh.msg_control = ctrl.data();
                mh.msg_controllen = ctrl.size();
                cmsghdr* cm = CMSG_FIRSTHDR(&mh);
                cm->cmsg_level = SOL_SOCKET;
                cm->cmsg_type = SCM_RIGHTS;
                cm->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
                std::memcpy(CMSG_DATA(cm), fds.data(), sizeof(int) * fds.size());
            }
            ssize_t n = ::sendmsg(fd_, &mh, MSG_NOSIGNAL);
            // Descriptors in flight are limited per user: wait for the server to take some.
            if (n < 0 && (errno == ETOOMANYREFS || errno == EINTR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // A round trip: a request the server answers, and its answer. Everything sent before
    // on this connection has been handled once it returns true.
    bool round_trip() {
        uint64_t seq = ++seq_;
        wire::Writer w(wire::Op::ListBoxes);
        w.u64(seq);
        if (!send(w)) return false;
        for (;;) {
            bool bad = false;
            while (auto body = in_.next(bad)) {
                wire::Reader r(*body);
                if (static_cast<wire::Op>(r.u16()) == wire::Op::Reply && r.u64() == seq)
                    return true;
            }
            if (bad) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return false;
            uint8_t buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in_.append(buf, static_cast<size_t>(n));
        }
    }

    // True once the server has closed its end.
    bool closed_by_server() const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) return false;
        char c;
        ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }

private:
    int fd_ = -1;
    uint64_t seq_ = 0;
    wire::FrameBuffer in_;
};

// Every round trip on `keeper` twice over: whatever other clients sent before it has been
// read and acted on by then (the server reads every readable client in one turn).
bool settle(RawClient& keeper) {
    return keeper.round_trip() && keeper.round_trip();
}

size_t open_descriptors(pid_t pid) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The process's CPU time so far, in clock ticks.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // After the name: state is field 3 of the file, utime 14 and stime 15.
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

// unitctl run from `folder`.
Result unitctl_in(const fs::path& folder, const std::string& args) {
    std::string cmd = "cd '" + folder.string() + "' && " UNITCTL_EXE " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int st = p ? pclose(p) : -1;
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

TEST_F(UnitScreen, DescriptorsSentWithFramesThatTakeNoneAreClosedAtOnce) {
    RawClient client;
    ASSERT_TRUE(client.round_trip());
    const size_t before = open_descriptors(server_);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    // 20,000 descriptors on ordinary requests, one or sixteen at a time, and a surface
    // (which takes one) sent with three and without a window to take it.
    for (int i = 0; i < 4000; ++i) {
        wire::Writer beep(wire::Op::Beep);
        beep.u32(0);
        ASSERT_TRUE(client.send(beep, {null_fd}));
    }
    for (int i = 0; i < 1000; ++i) {
        wire::Writer restack(wire::Op::ZOrder);
        restack.u64(0x10010).u64(0);
        ASSERT_TRUE(client.send(restack, std::vector<int>(16, null_fd)));
    }
    wire::Writer surface(wire::Op::Surface);
    surface.u64(0x10010).i32(100).i32(100);
    ASSERT_TRUE(client.send(surface, {null_fd, null_fd, null_fd}));
    ::close(null_fd);
    ASSERT_TRUE(client.round_trip());
    EXPECT_EQ(open_descriptors(server_), before);
    EXPECT_EQ(unitctl("windows").status, 0);
}

TEST_F(UnitScreen, WithItsDescriptorsExhaustedTheServerIdlesAndServesItsClients) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    const size_t in_use = open_descriptors(server_);
    rlimit old{};
    ASSERT_EQ(::prlimit(server_, RLIMIT_NOFILE, nullptr, &old), 0);
    rlimit few{in_use + 8, old.rlim_max};
    ASSERT_EQ(::prlimit(server_, RLIMIT_NOFILE, &few, nullptr), 0);
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(settle(keeper));
    // The newcomers beyond the limit were accepted and closed, not left to wake the loop.
    size_t closed = 0;
    EXPECT_TRUE(wait_until([&] {
        closed = 0;
        for (auto& c : crowd) closed += c->closed_by_server();
        return closed >= crowd.size() - 16;  // the few that found a descriptor stay
    })) << closed << " of " << crowd.size() << " newcomers closed";
    long start = cpu_ticks(server_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = cpu_ticks(server_) - start;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "the server spun while idle";
    EXPECT_TRUE(keeper.round_trip());
    crowd.clear();
    ASSERT_EQ(::prlimit(server_, RLIMIT_NOFILE, &old, nullptr), 0);
    ASSERT_TRUE(settle(keeper));
    EXPECT_EQ(unitctl("windows").status, 0);
}

TEST_F(UnitScreen, PartialFramesOfManyClientsStayUnderOneCapForTheWholeServer) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    // 150 clients, each sending all of a largest frame but its last byte.
    constexpr int kClients = 150;
    const size_t frame = size_t(4) + wire::kMaxBody - 1;
    std::vector<uint8_t> bytes(frame, 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(wire::kMaxBody >> (8 * i));
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<size_t> sent(kClients, 0);
    std::vector<bool> refused(kClients, false);
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_GE(clients.back()->fd(), 0);
        ::fcntl(clients.back()->fd(), F_SETFL, O_NONBLOCK);
    }
    for (bool busy = true; busy;) {
        busy = false;
        std::vector<pollfd> want;
        for (int i = 0; i < kClients; ++i)
            if (!refused[i] && sent[i] < frame) want.push_back({clients[i]->fd(), POLLOUT, 0});
        if (want.empty()) break;
        ASSERT_GT(::poll(want.data(), want.size(), 10000), 0) << "the server stopped reading";
        for (int i = 0; i < kClients; ++i) {
            if (refused[i] || sent[i] == frame) continue;
            ssize_t n = ::send(clients[i]->fd(), bytes.data() + sent[i], frame - sent[i],
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent[i] += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) refused[i] = true;
            busy = true;
        }
    }
    ASSERT_TRUE(settle(keeper));
    int kept = 0;
    for (auto& c : clients) kept += !c->closed_by_server();
    // Sixteen largest frames at most, and still room for a few.
    EXPECT_LE(kept, 16);
    EXPECT_GE(kept, 8);
    EXPECT_EQ(unitctl("windows").status, 0);
}

TEST_F(UnitScreen, ConnectionsBeyondTheCapAreRefusedAndTheRestServed) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 300; ++i) crowd.push_back(std::make_unique<RawClient>());
    auto refused = [&] {
        size_t n = 0;
        for (auto& c : crowd) n += c->closed_by_server();
        return n;
    };
    // The keeper and 255 of the crowd make the 256 connections the server keeps.
    EXPECT_TRUE(wait_until([&] { return refused() == 45; })) << refused();
    ASSERT_TRUE(settle(keeper));
    EXPECT_EQ(refused(), 45u);
    crowd.clear();
    ASSERT_TRUE(settle(keeper));
    EXPECT_EQ(unitctl("windows").status, 0);
}

TEST_F(UnitScreen, AShotIsWrittenByTheClientAndABadTargetLeavesTheServerUnaffected) {
    fs::path here = fs::temp_directory_path() / ("hu-shot-" + std::to_string(::getpid()));
    fs::create_directories(here);
    std::error_code ec;
    fs::path fifo = here / "shot.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string args;
        bool ok;
    } cases[] = {
        {"shot " + fifo.string(), false},         // a FIFO is not replaced or written
        {"shot shot.png", true},                  // the client's working folder
        {"shot shot.png", true},                  // replaced, nothing left beside it
        {"shot --window NoSuchWindow w.png", false},
        {"shot " + here.string() + "/no/such/folder/x.png", false},
    };
    for (const Case& c : cases) {
        auto r = unitctl_in(here, c.args);
        EXPECT_EQ(r.status == 0, c.ok) << c.args << ": " << r.out;
        EXPECT_EQ(unitctl("windows").status, 0) << "after " << c.args;
    }
    // A path cut at a NUL would name another file: refused, nothing written.
    EXPECT_FALSE(ce::ui::control::shot(fs::path(std::string("cut\0.png", 8))));
    EXPECT_FALSE(fs::exists("cut"));
    EXPECT_TRUE(fs::is_fifo(fifo));
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(here)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"shot.fifo", "shot.png"}));
    std::ifstream png(here / "shot.png", std::ios::binary);
    char magic[8]{};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    EXPECT_FALSE(fs::exists(fs::current_path() / "shot.png"));
    fs::remove_all(here, ec);
}
