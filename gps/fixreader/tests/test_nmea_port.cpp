// The receiver test's serial layer: the receive ring, the port on a pseudo-terminal, the
// receiver commands and the failures the dialog reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "NmeaPort.h"
#include "ce/pty.h"
#include "ce/serial.h"
#include "ce/ui_control.h"
#include "ce/msgbox.h"

namespace {

using ce::devices::PtyPair;

int RingCount() {
    WORD r = 0, w = 0;
    NmeaRingPositions(&r, &w);
    return (w - r + kNmeaRingSize) % kNmeaRingSize;
}

TEST(NmeaRing, AFullRingDropsItsOldestByteWhereverTheReaderStands) {
    struct Case {
        int taken_before;  // moves the read position away from 0 first
        int stored;
        int held;
        int first_taken;  // index of the first byte a take then returns
    } cases[] = {
        {0, 2047, 2047, 0},
        {0, 2048, 2047, 1},  // the 2048th byte moves the read position to 1
        {0, 2050, 2047, 3},
        {100, 2047, 2047, 0},
        {100, 2048, 2047, 1},  // not 2048 bytes lost at once
        {2047, 4000, 2047, 4000 - 2047},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taken_before << "+" << c.stored);
        NmeaRingLock();
        NmeaRingReset();
        for (int i = 0; i < c.taken_before; ++i) NmeaRingPut(0xEE);
        for (int i = 0; i < c.taken_before; ++i) NmeaRingTake();
        for (int i = 0; i < c.stored; ++i) NmeaRingPut(static_cast<BYTE>(i * 7));
        NmeaRingUnlock();
        EXPECT_EQ(RingCount(), c.held);
        NmeaRingLock();
        EXPECT_EQ(NmeaRingTake(), static_cast<BYTE>(c.first_taken * 7));
        NmeaRingUnlock();
    }
}

TEST(NmeaLine, ProfileValuesOutsideTheListsReadAsCom1And9600) {
    struct Case {
        int comport, baud, port, rate;
    } cases[] = {{0, 1, 0, 9600}, {8, 5, 8, 115200}, {3, 0, 3, 4800},  {-1, 1, 0, 9600},
                 {9, 6, 0, 9600}, {-7, -1, 0, 9600}, {2, 99, 2, 9600}, {INT32_MAX, 2, 0, 19200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.comport << ", " << c.baud);
        NmeaLineChoice got = NmeaLineFromProfile(c.comport, c.baud);
        EXPECT_EQ(got.port_index, c.port);
        EXPECT_EQ(kNmeaBaudRates[got.baud_index], static_cast<DWORD>(c.rate));
    }
}

TEST(NmeaRing, TakingFromAnEmptyRingChangesNothing) {
    NmeaRingLock();
    NmeaRingReset();
    NmeaRingPut(1);
    EXPECT_EQ(NmeaRingTake(), 1);
    WORD r0 = 0, w0 = 0;
    NmeaRingPositions(&r0, &w0);
    EXPECT_EQ(NmeaRingTake(), -1);
    NmeaRingUnlock();
    WORD r1 = 0, w1 = 0;
    NmeaRingPositions(&r1, &w1);
    EXPECT_EQ(r0, r1);
    EXPECT_EQ(w0, w1);
    EXPECT_EQ(r1, 1);
}

// Answers the next message box with OK from another thread, bounded.
class BoxAnswerer {
public:
    BoxAnswerer()
        : thread_([this] {
              for (int i = 0; i < 20000; ++i) {
                  auto boxes = ce::ui::control::boxes();
                  if (!boxes.empty() && boxes.back().open) {
                      text_ = boxes.back().text;
                      ce::ui::control::answer_box(IDOK);
                      return;
                  }
                  usleep(500);
              }
          }) {}
    std::u16string join() {
        thread_.join();
        return text_;
    }

private:
    std::u16string text_;
    std::thread thread_;
};

class NmeaPortOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = PtyPair::open();
        ASSERT_TRUE(p);
        pty_.emplace(std::move(*p));
        ASSERT_TRUE(pty_->bind(u"COM3:"));
        NmeaReaderSetStop(false);
        NmeaRingReset();
        ASSERT_EQ(NmeaPortOpen(u"COM3:", CBR_9600), 1);
    }
    void TearDown() override {
        if (NmeaPortHandle()) NmeaPortClose(NmeaPortHandle());
        EXPECT_TRUE(NmeaReaderWaitEnd(10000));
    }
    std::optional<PtyPair> pty_;
};

TEST_F(NmeaPortOnPty, OpensAt8N1WithoutFlowControlAndItsTimeOuts) {
    HANDLE h = NmeaPortHandle();
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    EXPECT_EQ(dcb.BaudRate, CBR_9600);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 1u);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
    EXPECT_EQ(dcb.fOutxCtsFlow | dcb.fOutX | dcb.fInX, 0u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    COMMTIMEOUTS to{};
    ASSERT_TRUE(GetCommTimeouts(h, &to));
    EXPECT_EQ(to.ReadIntervalTimeout, 1000u);
    EXPECT_EQ(to.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(to.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(to.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(to.WriteTotalTimeoutConstant, 1000u);
}

TEST_F(NmeaPortOnPty, TheReaderMovesEveryReceivedByteIntoTheRing) {
    const std::string burst = "$GPGSV,1,1,00*79\r\n\x13\x11\x03\xFF";
    // A guard against a hang, not a measure: a loaded machine may run the reader late.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The port reports a character that arrives once the reader has asked for the event
    // (as the unit's port does); the one burst waits for that.
    DWORD mask = 0;
    while (GetCommMask(NmeaPortHandle(), &mask) && !(mask & EV_RXCHAR) &&
           std::chrono::steady_clock::now() < give_up)
        usleep(500);
    ASSERT_TRUE(mask & EV_RXCHAR) << "the reader never asked for its characters";
    ASSERT_TRUE(pty_->write_all({reinterpret_cast<const uint8_t*>(burst.data()), burst.size()}));
    while (RingCount() < static_cast<int>(burst.size()) &&
           std::chrono::steady_clock::now() < give_up)
        usleep(500);
    ASSERT_EQ(RingCount(), static_cast<int>(burst.size()));
    std::string got;
    NmeaRingLock();
    for (int b; (b = NmeaRingTake()) >= 0;) got.push_back(static_cast<char>(b));
    NmeaRingUnlock();
    EXPECT_EQ(got, burst);
}

TEST_F(NmeaPortOnPty, ReceiverCommandsCarryTheirChecksum) {
    const struct {
        const char* command;
        const char* sent;
    } cases[] = {
        {"$PSRF101,0,0,0,000,0,0,12,8", "$PSRF101,0,0,0,000,0,0,12,8*1C\r\n"},
        {"$PSRF101,0,0,0,000,0,0,12,2", "$PSRF101,0,0,0,000,0,0,12,2*16\r\n"},
        {"$PSRF101,0,0,0,000,0,0,12,4", "$PSRF101,0,0,0,000,0,0,12,4*10\r\n"},
    };
    for (const auto& c : cases) {
        const std::string command = c.command;
        EXPECT_EQ(NmeaSendCommand(command.c_str()), 1);
        EXPECT_EQ(command, c.command);  // the caller's text is not written into
        std::string got(32, '\0');
        ASSERT_EQ(pty_->read_exact({reinterpret_cast<uint8_t*>(got.data()), got.size()}, 10000),
                  32u);
        EXPECT_EQ(got, c.sent);
    }
}

TEST_F(NmeaPortOnPty, ClosingEndsTheReaderAndASecondCloseFails) {
    HANDLE h = NmeaPortHandle();
    EXPECT_EQ(NmeaPortClose(h), 1);
    EXPECT_TRUE(NmeaReaderWaitEnd(10000));
    EXPECT_TRUE(NmeaReaderStopped());
    EXPECT_EQ(NmeaPortHandle(), nullptr);
    EXPECT_EQ(NmeaPortClose(h), 0);
}

TEST(NmeaPort, APortThatIsNotThereFailsToOpenAndToClose) {
    NmeaReaderSetStop(false);
    EXPECT_EQ(NmeaPortOpen(u"COM9:", CBR_9600), 0);
    EXPECT_EQ(NmeaPortHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(NmeaPortClose(NmeaPortHandle()), 0);
    EXPECT_TRUE(NmeaReaderWaitEnd(0));  // no reader was started
}

TEST(NmeaPort, ACommandWithoutAnOpenPortFailsWithAMessage) {
    ASSERT_TRUE(NmeaPortHandle() == nullptr || NmeaPortHandle() == INVALID_HANDLE_VALUE);
    BoxAnswerer answerer;
    EXPECT_EQ(NmeaSendCommand("$PSRF101,0,0,0,000,0,0,12,2"), 0);
    EXPECT_EQ(answerer.join(), u"PortWriteBuffer Error!!!");
}

}  // namespace
