// ReadFile on a serial port under each form of COMMTIMEOUTS. Only counts are checked: how
// long a time-out takes is the host clock's business.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "ce/devices.h"
#include "ce/pty.h"
#include "ce/serial.h"

namespace {

using ce::devices::PtyPair;

struct ReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    int queued_before;  // bytes the peer sends before the read
    int sent_during;    // bytes the peer sends 30 ms into the read (0: none)
    DWORD asked;
    DWORD expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadTimeouts : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTimeouts, ReturnWhatTheRuleAllows) {
    const ReadCase& c = GetParam();
    auto pty = PtyPair::open();
    ASSERT_TRUE(pty);
    ASSERT_TRUE(pty->bind(u"COM3:"));
    HANDLE port =
        CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS t = c.timeouts;
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    COMMTIMEOUTS back{};
    ASSERT_TRUE(GetCommTimeouts(port, &back));
    EXPECT_EQ(back.ReadIntervalTimeout, t.ReadIntervalTimeout);

    if (c.queued_before) {
        ASSERT_TRUE(pty->write_all(std::vector<uint8_t>(c.queued_before, 0x42)));
        for (int i = 0; i < 2000; ++i) {
            COMSTAT st{};
            ClearCommError(port, nullptr, &st);
            if (st.cbInQue == static_cast<DWORD>(c.queued_before)) break;
            usleep(1000);
        }
    }
    std::thread peer;
    if (c.sent_during)
        peer = std::thread([&] {
            usleep(30000);
            pty->write_all(std::vector<uint8_t>(c.sent_during, 0x43));
        });
    std::vector<uint8_t> buffer(c.asked);
    DWORD got = 12345;
    EXPECT_TRUE(ReadFile(port, buffer.data(), c.asked, &got, nullptr));
    if (peer.joinable()) peer.join();
    EXPECT_EQ(got, c.expected);
    CloseHandle(port);
}

constexpr DWORD M = MAXDWORD;

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeouts,
    ::testing::Values(
        // MAXDWORD interval, no totals: at once with what is queued.
        ReadCase{"ImmediateWithQueued", {M, 0, 0, 0, 0}, 3, 0, 10, 3},
        ReadCase{"ImmediateWithNothing", {M, 0, 0, 0, 0}, 0, 0, 10, 0},
        // MAXDWORD interval and multiplier: the first byte to come ends the read.
        ReadCase{"FirstByteEndsTheWait", {M, M, 5000, 0, 0}, 0, 2, 10, 2},
        ReadCase{"QueuedBytesReturnAtOnce", {M, M, 5000, 0, 0}, 4, 0, 10, 4},
        ReadCase{"FirstByteWaitTimesOut", {M, M, 50, 0, 0}, 0, 0, 10, 0},
        // A total time-out ends a read that gets nothing.
        ReadCase{"TotalTimeoutWithNothing", {0, 0, 50, 0, 0}, 0, 0, 10, 0},
        ReadCase{"TotalTimeoutWithSome", {0, 10, 50, 0, 0}, 3, 0, 10, 3},
        // The interval ends a read once bytes stop coming.
        ReadCase{"IntervalAfterABurst", {40, 0, 0, 0, 0}, 5, 0, 10, 5},
        // No time-outs: the read waits until every byte has come.
        ReadCase{"NoTimeoutsWaitForAll", {0, 0, 0, 0, 0}, 3, 7, 10, 10},
        ReadCase{"NoTimeoutsWithEnoughQueued", {0, 0, 0, 0, 0}, 12, 0, 10, 10}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
