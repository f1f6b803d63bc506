// The window server against clients that do not follow the protocol: descriptors sent
// with frames that take none, connections beyond what the process may hold, partial
// frames that would hold all memory, screenshots aimed at FIFOs and odd paths, a client
// process that takes all it can of each thing the server keeps per process, and crowds of
// them that together would take more than the server's one budget of memory and counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

#include "ce/line_reader.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/ui_server.h"
#include "screen_fixture.h"
#include "standin_process.h"
#include "server_impl.h"
#include "wire.h"

using namespace screentest;
namespace fs = std::filesystem;
namespace wire = ce::ui::wire;
namespace limits = ce::ui::server::limits;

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
        uint64_t seq = next_seq();
        wire::Writer w(wire::Op::ListBoxes);
        w.u64(seq);
        return request(w, seq).has_value();
    }

    uint64_t next_seq() { return ++seq_; }

    // Sends a request and reads up to its reply: the reply's body after the sequence.
    std::optional<std::vector<uint8_t>> request(wire::Writer& w, uint64_t seq) {
        if (!send(w)) return std::nullopt;
        for (;;) {
            bool bad = false;
            while (auto body = in_.next(bad)) {
                wire::Reader r(*body);
                if (static_cast<wire::Op>(r.u16()) == wire::Op::Reply && r.u64() == seq)
                    return std::vector<uint8_t>(body->begin() + 10, body->end());
            }
            if (bad) return std::nullopt;
            // A guard against a hang, no measure: under the race detector the server builds
            // each of eighty unread listings of tens of megabytes at a tenth of its speed.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60000) != 1) return std::nullopt;
            uint8_t buf[65536];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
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
    wire::FrameBuffer in_{wire::kMaxReply};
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

// A sanitizer's allocator keeps what is freed (its quarantine): only a plain build shows the
// server's memory as the server holds it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

// The server's resident memory, in KiB.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Requests of the wire format, each answered: a window (0 when refused), a registered
// name's number, the boxes on record.
uint64_t make_window(RawClient& c, uint64_t parent, const std::u16string& title = u"") {
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::CreateWnd);
    w.u64(seq).u64(parent).u32(0).u32(0).rect(RECT{0, 0, 10, 10}).u32(1).text(u"X").text(title);
    auto reply = c.request(w, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    return r.u64();
}

uint32_t register_name(RawClient& c, const std::u16string& name) {
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::RegisterMsg);
    w.u64(seq).text(name);
    auto reply = c.request(w, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    return r.u32();
}

// How many boxes (ListBoxes) or windows (ListWindows) the server has on record.
uint32_t listed(RawClient& c, wire::Op op) {
    uint64_t seq = c.next_seq();
    wire::Writer w(op);
    w.u64(seq);
    auto reply = c.request(w, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    return r.u32();
}
uint32_t boxes_on_record(RawClient& c) {
    return listed(c, wire::Op::ListBoxes);
}
uint32_t windows_listed(RawClient& c) {
    return listed(c, wire::Op::ListWindows);
}

void open_box(RawClient& c, uint64_t hwnd, const std::u16string& text,
              const std::u16string& caption = u"Caption") {
    wire::Writer w(wire::Op::BoxOpen);
    w.u64(hwnd).u32(0).text(text).text(caption);
    c.send(w);
}

// Asks for a listing (ListBoxes, ListWindows) and reads nothing.
void ask(RawClient& c, wire::Op op) {
    wire::Writer w(op);
    w.u64(c.next_seq());
    c.send(w);
}

// A registered name of its own for each (who, k).
std::u16string own_name(const std::string& who, size_t k) {
    return ce::from_utf8("HU_" + who + "_" + std::to_string(::getpid()) + "_" + std::to_string(k));
}

// The CPU time every thread of the process has had so far, in nanoseconds.
uint64_t cpu_ns(pid_t pid) {
    uint64_t ns = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        uint64_t on_cpu = 0;
        if (in >> on_cpu) ns += on_cpu;
    }
    return ns;
}

void place_plane(RawClient& c, uint32_t plane) {
    wire::Writer w(wire::Op::VideoPlace);
    w.u32(plane).u8(1).rect(RECT{0, 0, 80, 48}).u32(0x00FF00FF);
    c.send(w);
}

// Connections from one process, each sending all of a largest frame but its last byte.
// Returns how many the server let send it all.
size_t hold_partial_frames(std::vector<std::unique_ptr<RawClient>>& held, size_t count) {
    const size_t frame = size_t(4) + wire::kMaxBody - 1;
    std::vector<uint8_t> bytes(frame, 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(wire::kMaxBody >> (8 * i));
    size_t first = held.size();
    for (size_t i = 0; i < count; ++i) {
        held.push_back(std::make_unique<RawClient>());
        ::fcntl(held.back()->fd(), F_SETFL, O_NONBLOCK);
    }
    std::vector<size_t> sent(count, 0);
    std::vector<bool> refused(count, false);
    for (;;) {
        std::vector<pollfd> want;
        for (size_t i = 0; i < count; ++i)
            if (!refused[i] && sent[i] < frame) want.push_back({held[first + i]->fd(), POLLOUT, 0});
        if (want.empty()) break;
        if (::poll(want.data(), want.size(), 10000) <= 0) break;  // the server stopped reading
        for (size_t i = 0; i < count; ++i) {
            if (refused[i] || sent[i] == frame) continue;
            ssize_t n = ::send(held[first + i]->fd(), bytes.data() + sent[i], frame - sent[i],
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent[i] += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) refused[i] = true;
        }
    }
    // A frame the kernel took may not have reached the server yet: what it holds is what is
    // left once the connections it drops have stopped closing for a while.
    auto open_and_full = [&] {
        size_t n = 0;
        for (size_t i = 0; i < count; ++i) {
            if (refused[i] || sent[i] != frame) continue;
            pollfd p{held[first + i]->fd(), POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
            ++n;
        }
        return n;
    };
    size_t now = open_and_full();
    for (auto quiet_since = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - quiet_since < std::chrono::seconds(1);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (size_t later = open_and_full(); later != now) {
            now = later;
            quiet_since = std::chrono::steady_clock::now();
        }
    }
    return now;
}

using Held = std::vector<std::unique_ptr<RawClient>>;

// Another process of the unit (the server tells clients apart by process): it runs `attack`
// and keeps what that took, its connections open, until it is ended.
class HostileProcess {
public:
    explicit HostileProcess(const std::function<std::string(Held&)>& attack) {
        int told[2], hold[2];
        if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own ends: another hostile process's pipe left open here would keep
            // that one from seeing the test let go.
            std::vector<int> inherited;
            for (auto& e : fs::directory_iterator("/proc/self/fd")) {
                int fd = std::atoi(e.path().filename().c_str());
                if (fd > 2 && fd != told[1] && fd != hold[0]) inherited.push_back(fd);
            }
            for (int fd : inherited) ::close(fd);
            Held held;
            std::string report = attack(held) + "\n";
            (void)!::write(told[1], report.data(), report.size());
            char c;
            (void)!::read(hold[0], &c, 1);  // until the test lets go
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(hold[0]);
        told_ = told[0];
        told_lines_.reset(told_);
        hold_ = hold[1];
    }
    ~HostileProcess() {
        end();
        if (told_ >= 0) ::close(told_);
    }
    HostileProcess(const HostileProcess&) = delete;
    HostileProcess& operator=(const HostileProcess&) = delete;
    pid_t pid() const { return pid_; }

    // What the attack said once it was done; empty when it never finished.
    std::string report() { return told_lines_.next(std::chrono::seconds(60)).value_or(""); }

    // Ends it: every connection it held closes.
    void end() {
        if (hold_ >= 0) ::close(hold_);
        hold_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int told_ = -1;
    ce::LineReader told_lines_;
    int hold_ = -1;
};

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
    })) << closed
        << " of " << crowd.size() << " newcomers closed";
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
    const size_t before = open_descriptors(server_);
    // Twenty processes of eight connections each, every one sending all of a largest frame
    // but its last byte: each process keeps what it may, and the server what its budget
    // holds in all.
    std::vector<std::unique_ptr<HostileProcess>> crowd;
    for (int i = 0; i < 20; ++i)
        crowd.push_back(std::make_unique<HostileProcess>([](Held& held) {
            return std::to_string(hold_partial_frames(held, limits::kConnectionsPerProcess));
        }));
    for (auto& p : crowd) EXPECT_FALSE(p->report().empty());
    ASSERT_TRUE(settle(keeper));
    size_t kept = open_descriptors(server_) - before;
    const size_t whole = limits::kMemory / (4 + wire::kMaxBody);
    EXPECT_LE(kept, whole);
    EXPECT_GE(kept, whole / 2);
    EXPECT_EQ(unitctl("windows").status, 0);
    crowd.clear();
    ASSERT_TRUE(settle(keeper));
    // A closed connection is seen on the server's next turn, which a busy machine may delay.
    EXPECT_TRUE(wait_until([&] { return open_descriptors(server_) == before; }))
        << open_descriptors(server_) << " descriptors, " << before << " before";
}

TEST_F(UnitScreen, ConnectionsOfOneProcessBeyondItsCapAreRefusedAndTheRestServed) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 300; ++i) crowd.push_back(std::make_unique<RawClient>());
    auto refused = [&] {
        size_t n = 0;
        for (auto& c : crowd) n += c->closed_by_server();
        return n;
    };
    // The keeper and the first of the crowd make the connections this process may hold.
    const size_t expected = crowd.size() - (limits::kConnectionsPerProcess - 1);
    EXPECT_TRUE(wait_until([&] { return refused() == expected; })) << refused();
    ASSERT_TRUE(settle(keeper));
    EXPECT_EQ(refused(), expected);
    EXPECT_EQ(unitctl("windows").status, 0);  // another process is served at once
    crowd.clear();
    ASSERT_TRUE(settle(keeper));
    EXPECT_EQ(unitctl("windows").status, 0);
}

// Every connection the server has taken by other processes: a newcomer of another process
// takes the place of one of theirs (the oldest silent one, else one of the process holding
// the most), and so does the next, while a quiet program keeps its own. Taken by programs of
// one connection with a window each, the newcomer is refused instead, and unitctl says the
// server dropped it rather than listing nothing.
TEST_F(UnitScreen, EveryConnectionTakenGivesWayToNewcomersOfOtherProcesses) {
    enum class Then { Nothing, RoundTrip, Window };
    struct Case {
        const char* crowd;
        size_t processes, each;  // connections
        Then then;
        int status;  // unitctl windows's
    } cases[] = {
        {"silent", limits::kConnections / limits::kConnectionsPerProcess,
         limits::kConnectionsPerProcess, Then::Nothing, 0},
        {"spoke once", limits::kConnections / limits::kConnectionsPerProcess,
         limits::kConnectionsPerProcess, Then::RoundTrip, 0},
        {"programs", limits::kConnections - 1, 1, Then::Window, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crowd);
        RawClient quiet;  // a program with a window, waiting for input
        ASSERT_NE(make_window(quiet, 0), 0u);
        const size_t before = open_descriptors(server_);
        std::vector<std::unique_ptr<HostileProcess>> crowd;
        for (size_t i = 0; i < c.processes; ++i)
            crowd.push_back(std::make_unique<HostileProcess>([&c](Held& held) {
                for (size_t k = 0; k < c.each; ++k) {
                    held.push_back(std::make_unique<RawClient>());
                    if (c.then == Then::RoundTrip) held.back()->round_trip();
                    if (c.then == Then::Window) make_window(*held.back(), 0);
                }
                return std::string("connected");
            }));
        for (auto& p : crowd) EXPECT_EQ(p->report(), "connected");
        // Connected is not yet accepted: the server takes them from its backlog in turns.
        EXPECT_TRUE(wait_until([&] {
            return open_descriptors(server_) - before == limits::kConnections - 1;
        })) << open_descriptors(server_) - before;
        // Silent for longer than a starting program is.
        if (c.then == Then::Nothing)
            std::this_thread::sleep_for(std::chrono::milliseconds(limits::kSilentMs + 500));
        for (int i = 0; i < 3; ++i) {
            auto r = unitctl("windows");
            EXPECT_EQ(r.status, c.status) << r.out;
            EXPECT_EQ(r.out.find("HANDLE") != std::string::npos, c.status == 0) << r.out;
        }
        EXPECT_TRUE(quiet.round_trip());
        crowd.clear();
        ASSERT_TRUE(settle(quiet));
        EXPECT_TRUE(wait_until([&] { return open_descriptors(server_) == before; }))
            << open_descriptors(server_) << " descriptors, " << before << " before";
    }
}

// The window server with its log in a folder of the test's own, where its refusals are read.
class ServerLimits : public UnitScreen {
protected:
    std::vector<std::string> server_env() const override {
        fs::create_directories(log_dir());
        fs::remove(log_dir() / "unit-screen.log");
        return {"HEADUNIT_LOG_DIR=" + log_dir().string()};
    }
    static fs::path log_dir() {
        return fs::temp_directory_path() / ("hu-limits-" + std::to_string(::getpid()));
    }
    void TearDown() override {
        UnitScreen::TearDown();
        std::error_code ec;
        fs::remove_all(log_dir(), ec);
    }
    static std::string log() {
        std::ifstream in(log_dir() / "unit-screen.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Each thing the server keeps per process: a hostile process takes all it can (and more)
// and reports how much it got; it gets its limit, the refusal is logged naming it, another
// process is served at once, and once it is gone the server's descriptors and memory are
// what they were (its windows, boxes and names gone with it).
TEST_F(ServerLimits, AProcessAtALimitIsRefusedAndNobodyElse) {
    const std::string lots = std::string(limits::kBoxText * 4, 'x');
    struct Case {
        const char* limit;
        std::function<std::string(Held&)> attack;
        std::string got;                         // what the attack reports
        std::string logged;                      // in the refusal's log line, after the process
        std::function<bool(RawClient&)> served;  // another process's request of the kind
        int at_once = 1;                         // hostile processes side by side
        int rounds = 1;  // ... started again this often, one after the other
    } cases[] = {
        {"connections",
         [](Held& held) {
             size_t kept = 0;
             for (int i = 0; i < 50; ++i) {
                 held.push_back(std::make_unique<RawClient>());
                 kept += held.back()->round_trip();
             }
             return std::to_string(kept);
         },
         std::to_string(limits::kConnectionsPerProcess), "connections; more refused",
         [](RawClient& c) { return c.round_trip() && unitctl("windows").status == 0; }},
        {"windows",
         [](Held& held) {
             held.push_back(std::make_unique<RawClient>());
             uint64_t top = make_window(*held[0], 0);
             size_t made = top != 0;
             for (size_t i = 0; i < limits::kWindowsPerProcess + 100; ++i)
                 made += make_window(*held[0], top) != 0;
             return std::to_string(made);
         },
         std::to_string(limits::kWindowsPerProcess), "windows; more refused",
         [](RawClient& c) { return make_window(c, 0) != 0; }},
        {"message boxes",
         [&](Held& held) {
             held.push_back(std::make_unique<RawClient>());
             RawClient& c = *held[0];
             uint64_t top = make_window(c, 0);
             // Twenty thousand boxes opened and answered, then more left open than it may.
             for (int i = 0; i < 20000; ++i) {
                 open_box(c, top, ce::from_utf8(lots));
                 wire::Writer close(wire::Op::BoxClose);
                 close.u64(top);
                 c.send(close);
             }
             for (size_t i = 0; i < limits::kBoxesPerProcess + 10; ++i) open_box(c, top, u"open");
             return std::to_string(boxes_on_record(c));
         },
         std::to_string(limits::kBoxesPerProcess), "message boxes; more refused",
         [](RawClient& c) {
             uint32_t before = boxes_on_record(c);
             open_box(c, make_window(c, 0), u"mine");
             return boxes_on_record(c) == before + 1;
         }},
        {"video planes",
         [](Held& held) {
             held.push_back(std::make_unique<RawClient>());
             for (uint32_t i = 0; i < limits::kPlanesPerProcess + 10; ++i) place_plane(*held[0], i);
             return std::to_string(held[0]->round_trip());
         },
         "1", "video planes; more refused",
         [](RawClient& c) {
             place_plane(c, 0);
             return c.round_trip();
         }},
        // More names than the server has numbers, by processes that come and go in turn:
        // each gets its share and what it took comes back when it leaves.
        {"registered names",
         [](Held& held) {
             held.push_back(std::make_unique<RawClient>());
             size_t got = 0;
             std::u16string me = ce::from_utf8(std::to_string(::getpid()));
             for (size_t i = 0; i < limits::kAtomsPerProcess + 100; ++i)
                 got += register_name(*held[0], u"HOSTILE_" + me + u"_" +
                                                    ce::from_utf8(std::to_string(i))) != 0;
             return std::to_string(got);
         },
         std::to_string(limits::kAtomsPerProcess), "registered names; more refused",
         [](RawClient& c) { return register_name(c, u"SERVED_NAME") >= 0xC000; }, 1,
         int((0x10000 - 0xC000) / limits::kAtomsPerProcess) + 2},
        {"partial frames, one process",
         [](Held& held) {
             return std::to_string(hold_partial_frames(held, limits::kConnectionsPerProcess));
         },
         std::to_string(limits::kHeldInputPerProcess / (4 + wire::kMaxBody)), "hold",
         [](RawClient& c) { return c.round_trip(); }},
        // Hostile processes fill the cap over everyone; an honest client's largest frame
        // crosses it and is served, and one of the holders goes instead.
        {"partial frames, everyone",
         [](Held& held) {
             // Each its share and no more, so that no process crosses its own cap and what
             // the shared cap does is all that is seen.
             return std::to_string(
                 hold_partial_frames(held, limits::kHeldInputPerProcess / (4 + wire::kMaxBody)));
         },
         std::to_string(limits::kHeldInputPerProcess / (4 + wire::kMaxBody)), "holding",
         [](RawClient& c) {
             wire::Writer big(wire::Op::Beep);
             big.u32(0);
             big.bytes(std::vector<uint8_t>(wire::kMaxBody - 64, 0));
             return c.send(big) && c.round_trip();
         },
         int(limits::kMemory / limits::kHeldInputPerProcess)},
    };
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    for (Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_TRUE(settle(keeper)) << log();
        const size_t fds = open_descriptors(server_);
        const long kib = resident_kib(server_);
        const uint32_t boxes = boxes_on_record(keeper), windows = windows_listed(keeper);
        long most_kib = kib;
        for (int round = 0; round < c.rounds; ++round) {
            std::vector<std::unique_ptr<HostileProcess>> hostile;
            for (int i = 0; i < c.at_once; ++i)
                hostile.push_back(std::make_unique<HostileProcess>(c.attack));
            for (auto& h : hostile) EXPECT_EQ(h->report(), c.got);
            ASSERT_TRUE(settle(keeper)) << log();
            most_kib = std::max(most_kib, resident_kib(server_));
            if (round + 1 == c.rounds) {
                RawClient other;
                EXPECT_TRUE(c.served(other)) << "another client was not served";
                std::string text = log();
                bool named = false;
                for (auto& h : hostile)
                    named = named || text.find("process " + std::to_string(h->pid()) + " (") !=
                                         std::string::npos;
                EXPECT_TRUE(named) << text;
                EXPECT_NE(text.find(c.logged), std::string::npos) << text;
            }
        }
        ASSERT_TRUE(settle(keeper)) << log();
        EXPECT_TRUE(wait_until([&] { return open_descriptors(server_) == fds; }))
            << open_descriptors(server_) << " descriptors, " << fds << " before";
        EXPECT_EQ(boxes_on_record(keeper), boxes);
        EXPECT_EQ(windows_listed(keeper), windows);
        const long after = resident_kib(server_);
        std::printf("%-28s got %-6s memory %ld KiB, at most %ld, after %ld; descriptors %zu\n",
                    c.limit, c.got.c_str(), kib, most_kib, after, open_descriptors(server_));
        if (kPlainAllocator) {
            EXPECT_LE(after, kib + 4096) << "memory not given back";
        }
    }
}

// Sixteen processes asking a thousand names each get their share of the numbers, so that a
// newcomer still gets one for a new name (unitctl post too); a name already registered gives
// its number also to a process at its share; a process that closes its connection and makes
// another at once gets its share again.
TEST_F(UnitScreen, RegisteredNamesNeverRunOutForAProcessWithinItsShare) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    ASSERT_NE(make_window(keeper, 0, u"NamesTarget"), 0u);
    std::vector<std::unique_ptr<HostileProcess>> crowd;
    for (int i = 0; i < 16; ++i)
        crowd.push_back(std::make_unique<HostileProcess>([](Held& held) {
            held.push_back(std::make_unique<RawClient>());
            size_t got = 0;
            for (size_t k = 0; k < 1024; ++k)
                got += register_name(*held[0], own_name("CROWD", k)) != 0;
            return std::to_string(got);
        }));
    std::vector<std::string> got;
    for (auto& p : crowd) got.push_back(p->report());
    EXPECT_EQ(got, std::vector<std::string>(16, std::to_string(limits::kAtomsPerProcess)));
    RawClient newcomer;
    EXPECT_NE(register_name(newcomer, u"CLIPDECK_OUTPUT_SELECTION"), 0u);
    auto r = unitctl("post NamesTarget HU_A_NAME_NEW_TO_THE_SERVER 0 0");
    EXPECT_EQ(r.status, 0) << r.out;
    const uint32_t known = register_name(keeper, u"CLIPDECK_OUTPUT_SELECTION");
    HostileProcess full([](Held& held) {
        held.push_back(std::make_unique<RawClient>());
        for (size_t k = 0; k < limits::kAtomsPerProcess; ++k)
            register_name(*held[0], own_name("FULL", k));
        uint32_t old = register_name(*held[0], u"CLIPDECK_OUTPUT_SELECTION");
        uint32_t fresh = register_name(*held[0], own_name("FULL", limits::kAtomsPerProcess));
        return std::to_string(old) + " " + std::to_string(fresh);
    });
    EXPECT_EQ(full.report(), std::to_string(known) + " 0");
    HostileProcess again([](Held& held) {
        size_t first = 0, second = 0;
        {
            RawClient c;
            for (size_t k = 0; k < limits::kAtomsPerProcess; ++k)
                first += register_name(c, own_name("FIRST", k)) != 0;
        }
        RawClient d;
        for (size_t k = 0; k < limits::kAtomsPerProcess; ++k)
            second += register_name(d, own_name("SECOND", k)) != 0;
        return std::to_string(first) + " " + std::to_string(second);
    });
    const std::string share = std::to_string(limits::kAtomsPerProcess);
    EXPECT_EQ(again.report(), share + " " + share);
}

// Listings nobody reads are held within the server's one budget however many ask (those
// holding the most unread go first); a client that reads gets its whole listing, larger than
// any request may be, and other clients are served.
TEST_F(ServerLimits, ListingsNobodyReadsStayWithinTheServersBudget) {
    const std::u16string text(limits::kBoxText, u'x'), title(wire::kMaxText, u't');
    struct Case {
        const char* listing;
        wire::Op op;
        int holders;  // processes keeping what the listing tells
        std::function<void(RawClient&)> keep;
        uint32_t listed;  // what the listing then counts, at least
        int readers;      // processes of eight connections that ask and never read
    } cases[] = {
        {"boxes", wire::Op::ListBoxes, 12,
         [&](RawClient& c) {
             uint64_t top = make_window(c, 0);
             for (size_t i = 0; i < limits::kBoxesPerProcess; ++i) open_box(c, top, text, text);
         },
         uint32_t(12 * limits::kBoxesPerProcess), 10},
        {"windows", wire::Op::ListWindows, 1,
         [&](RawClient& c) {
             uint64_t top = make_window(c, 0, title);
             for (size_t i = 1; i < limits::kWindowsPerProcess; ++i) make_window(c, top, title);
         },
         uint32_t(limits::kWindowsPerProcess), 2},
    };
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listing);
        ASSERT_TRUE(settle(keeper));
        const long kib = resident_kib(server_);
        std::vector<std::unique_ptr<HostileProcess>> holders, readers;
        for (int i = 0; i < c.holders; ++i)
            holders.push_back(std::make_unique<HostileProcess>([&](Held& held) {
                held.push_back(std::make_unique<RawClient>());
                c.keep(*held[0]);
                return std::to_string(held[0]->round_trip());
            }));
        for (auto& h : holders) EXPECT_EQ(h->report(), "1");
        EXPECT_GE(listed(keeper, c.op), c.listed);
        for (int i = 0; i < c.readers; ++i)
            readers.push_back(std::make_unique<HostileProcess>([&](Held& held) {
                for (size_t k = 0; k < limits::kConnectionsPerProcess; ++k) {
                    held.push_back(std::make_unique<RawClient>());
                    ask(*held.back(), c.op);
                }
                return std::string("asked");
            }));
        for (auto& r : readers) EXPECT_EQ(r->report(), "asked");
        // Accepted in one turn, read in the next.
        ASSERT_TRUE(settle(keeper) && settle(keeper)) << log();
        // What the budget holds, and one listing under way.
        const long grown = resident_kib(server_) - kib;
        std::printf("%s: the server grew by %ld KiB\n", c.listing, grown);
        if (kPlainAllocator) {
            EXPECT_LE(grown, long(2 * limits::kMemory >> 10));
        }
        EXPECT_NE(log().find("holding"), std::string::npos);
        uint64_t seq = keeper.next_seq();
        wire::Writer again(c.op);
        again.u64(seq);
        EXPECT_TRUE(keeper.request(again, seq).has_value());
        auto r = unitctl("windows");
        EXPECT_EQ(r.status, 0) << r.out;
        readers.clear();
        holders.clear();
    }
}

// Top-level windows destroyed one at a time among forty thousand others: each costs the
// server about what any request does (a destroy of a window that is not the client's),
// not a walk over every window.
TEST_F(ServerLimits, DestroyingTopLevelWindowsOneByOneCostsWhatEachWindowCosts) {
    constexpr size_t kEach = 4000;
    std::vector<std::unique_ptr<HostileProcess>> others;
    for (int i = 0; i < 9; ++i)
        others.push_back(std::make_unique<HostileProcess>([](Held& held) {
            held.push_back(std::make_unique<RawClient>());
            size_t made = 0;
            for (size_t k = 0; k < kEach; ++k) made += make_window(*held[0], 0) != 0;
            return std::to_string(made);
        }));
    for (auto& o : others) EXPECT_EQ(o->report(), std::to_string(kEach));
    RawClient mine;
    std::vector<uint64_t> made;
    for (size_t k = 0; k < kEach; ++k) made.push_back(make_window(mine, 0));
    ASSERT_EQ(windows_listed(mine), 10 * kEach);
    // The same number of destroys, first of a handle that is none of its windows.
    auto destroyed = [&](const std::function<uint64_t(size_t)>& handle) -> uint64_t {
        bool sent = mine.round_trip();
        const uint64_t before = cpu_ns(server_);
        for (size_t k = 0; k < kEach; ++k) {
            wire::Writer w(wire::Op::DestroyWnd);
            w.u64(handle(k));
            sent = sent && mine.send(w);
        }
        sent = sent && mine.round_trip();
        EXPECT_TRUE(sent);
        return cpu_ns(server_) - before;
    };
    const uint64_t noop = destroyed([](size_t) { return uint64_t(0x2); });
    const uint64_t real = destroyed([&](size_t k) { return made[k]; });
    EXPECT_EQ(windows_listed(mine), 9 * kEach);
    std::printf("%zu destroys among %zu windows: %.1f ms, of none of its windows %.1f ms\n", kEach,
                10 * kEach, real / 1e6, noop / 1e6);
    EXPECT_LT(real, 10 * noop);
}

// The hostile clients above all at once: boxes of the longest texts and listings of them
// nobody reads, a thousand names asked by each of sixteen processes, forty thousand
// top-level windows destroyed one at a time, and every connection left taken by processes
// that spoke once. Then a program of the unit starts: it gets a connection, its window and
// its names, and the server stays within its budget.
TEST_F(ServerLimits, AProgramOfTheUnitStartingAmongHostileClientsGetsItsWindowAndNames) {
    RawClient keeper;
    ASSERT_TRUE(keeper.round_trip());
    ce::ui::control::windows();  // this process's own connection, made before the crowd's
    const long kib = resident_kib(server_);
    const size_t fds = open_descriptors(server_);  // with this process's two connections
    const std::u16string text(limits::kBoxText, u'x');
    std::vector<std::unique_ptr<HostileProcess>> crowd;
    auto run = [&](size_t processes, std::function<std::string(Held&)> attack) {
        size_t first = crowd.size();
        for (size_t i = 0; i < processes; ++i)
            crowd.push_back(std::make_unique<HostileProcess>(attack));
        for (size_t i = first; i < crowd.size(); ++i) EXPECT_EQ(crowd[i]->report(), "1");
    };
    run(4, [&](Held& held) {
        held.push_back(std::make_unique<RawClient>());
        uint64_t top = make_window(*held[0], 0);
        for (size_t i = 0; i < limits::kBoxesPerProcess; ++i) open_box(*held[0], top, text, text);
        return std::to_string(boxes_on_record(*held[0]) >= limits::kBoxesPerProcess);
    });
    run(10, [](Held& held) {
        for (size_t k = 0; k < limits::kConnectionsPerProcess; ++k) {
            held.push_back(std::make_unique<RawClient>());
            ask(*held.back(), wire::Op::ListBoxes);
        }
        return std::string("1");
    });
    run(16, [](Held& held) {
        held.push_back(std::make_unique<RawClient>());
        for (size_t k = 0; k < 1024; ++k) register_name(*held[0], own_name("CROWD", k));
        return std::to_string(held[0]->round_trip());
    });
    run(10, [](Held& held) {
        held.push_back(std::make_unique<RawClient>());
        std::vector<uint64_t> made;
        for (size_t k = 0; k < 4000; ++k) made.push_back(make_window(*held[0], 0));
        for (uint64_t h : made) {
            wire::Writer w(wire::Op::DestroyWnd);
            w.u64(h);
            held[0]->send(w);
        }
        return std::to_string(held[0]->round_trip());
    });
    // The connections the budget closed are seen closed on the server's next turns.
    ASSERT_TRUE(settle(keeper));
    size_t open = 0;
    wait_until([&] {
        size_t now = open_descriptors(server_) - fds + 2;
        bool same = now == open;
        open = now;
        return same && settle(keeper);
    });
    for (size_t left = limits::kConnections - open; left > 0;) {
        size_t n = std::min(left, limits::kConnectionsPerProcess);
        run(1, [n](Held& held) {
            for (size_t k = 0; k < n; ++k) {
                held.push_back(std::make_unique<RawClient>());
                held.back()->round_trip();
            }
            return std::string("1");
        });
        left -= n;
    }
    ASSERT_TRUE(settle(keeper)) << log();

    const fs::path messages = log_dir() / "navigation.jsonl";
    standin::test::StandinProcess navigation(NAVIGATION_EXE,
                                             {"--log", messages.string(), "--control"});
    ASSERT_EQ(navigation.command("ping"), "ok") << log();
    EXPECT_NE(standin::test::wait_for_window(u"Tarn"), nullptr);
    EXPECT_NE(log().find("closed for process " + std::to_string(navigation.pid())),
              std::string::npos)
        << log();
    // A name of the unit it registered as it started, and one it registers now.
    for (const char* name : {"ZAL_SYSTEM_PROC", "CLIPDECK_OUTPUT_SELECTION"}) {
        EXPECT_EQ(navigation.command(std::string("post Tarn ") + name + " 7 9"), "ok") << name;
        EXPECT_TRUE(standin::test::wait_for_line(
            messages, standin::test::fields_are({{"dir", "in"}, {"msg", name}, {"wParam", "7"}})))
            << name;
    }
    auto r = unitctl("post Tarn HU_A_NAME_NEW_TO_THE_SERVER 0 0");
    EXPECT_EQ(r.status, 0) << r.out;
    r = unitctl("windows");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Tarn"), std::string::npos) << r.out;
    if (kPlainAllocator) {
        EXPECT_LE(resident_kib(server_) - kib, long(2 * limits::kMemory >> 10));
    }
    EXPECT_EQ(navigation.command("quit"), "ok");
    EXPECT_EQ(navigation.wait(), 0);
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
        {"shot " + fifo.string(), false},  // a FIFO is not replaced or written
        {"shot shot.png", true},           // the client's working folder
        {"shot shot.png", true},           // replaced, nothing left beside it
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
