// The control socket: whole lines in, one answer per line back to the client that asked,
// overlong lines refused without losing the next one, clients coming and going.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "ControlChannel.h"

using namespace standin;

namespace {

class Client {
public:
    explicit Client(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    void write(const std::string& s) {
        ASSERT_EQ(::write(fd_, s.data(), s.size()), ssize_t(s.size()));
    }
    std::optional<std::string> line() {
        for (;;) {
            auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                auto l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return std::nullopt;
            char b[256];
            ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0) return std::nullopt;
            buf_.append(b, size_t(n));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buf_;
};

class ControlSocket : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = ControlChannel::socket_for("channeltest");
        ASSERT_TRUE(channel_.start(
            false, path_, [](std::string line, ReplyFn reply) { reply("got " + line); }, nullptr));
    }
    std::filesystem::path path_;
    ControlChannel channel_;
};

TEST_F(ControlSocket, EachLineIsAnsweredToTheClientThatSentIt) {
    Client a(path_), b(path_);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    a.write("ping\nsend ZAL_RADIO UM_SLEEP");
    b.write("quit\n");
    EXPECT_EQ(b.line(), "got quit");
    EXPECT_EQ(a.line(), "got ping");
    a.write(" 1 0\n");
    EXPECT_EQ(a.line(), "got send ZAL_RADIO UM_SLEEP 1 0");
}

TEST_F(ControlSocket, AnOverlongLineIsRefusedAndTheNextOneServed) {
    Client a(path_);
    ASSERT_TRUE(a.connected());
    a.write(std::string(kMaxControlLine + 10, 'x') + "\nping\n");
    EXPECT_EQ(a.line(), "error line too long");
    EXPECT_EQ(a.line(), "got ping");
}

TEST_F(ControlSocket, AClientThatLeavesDoesNotStopTheOthers) {
    {
        Client gone(path_);
        gone.write("half a li");
    }
    Client a(path_);
    a.write("ping\n");
    EXPECT_EQ(a.line(), "got ping");
}

TEST_F(ControlSocket, StoppingRemovesTheSocket) {
    EXPECT_TRUE(std::filesystem::exists(path_));
    channel_.stop();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
