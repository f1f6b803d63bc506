// The control socket: whole lines in, one answer per line back to the client that asked,
// overlong lines refused without losing the next one, clients coming and going.
#include <gtest/gtest.h>

#include <string>

#include "ControlChannel.h"

using namespace standin;

namespace {

// Each write must reach the program whole.
void Write(ControlClient& c, const std::string& text) {
    ASSERT_TRUE(c.write(text));
}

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
    ControlClient a(path_), b(path_);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    Write(a, "ping\nsend ZAL_RADIO UM_SLEEP");
    Write(b, "quit\n");
    EXPECT_EQ(b.read_line(), "got quit");
    EXPECT_EQ(a.read_line(), "got ping");
    Write(a, " 1 0\n");
    EXPECT_EQ(a.read_line(), "got send ZAL_RADIO UM_SLEEP 1 0");
}

TEST_F(ControlSocket, AnOverlongLineIsRefusedAndTheNextOneServed) {
    ControlClient a(path_);
    ASSERT_TRUE(a.connected());
    Write(a, std::string(kMaxControlLine + 10, 'x') + "\nping\n");
    EXPECT_EQ(a.read_line(), "error line too long");
    EXPECT_EQ(a.read_line(), "got ping");
}

TEST_F(ControlSocket, AClientThatLeavesDoesNotStopTheOthers) {
    {
        ControlClient gone(path_);
        Write(gone, "half a li");
    }
    ControlClient a(path_);
    Write(a, "ping\n");
    EXPECT_EQ(a.read_line(), "got ping");
}

TEST_F(ControlSocket, StoppingRemovesTheSocket) {
    EXPECT_TRUE(std::filesystem::exists(path_));
    channel_.stop();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
