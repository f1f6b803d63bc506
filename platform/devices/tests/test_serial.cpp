// Serial ports on a pseudo-terminal: the program side is the real serial code behind "COM2:",
// the test holds the near end.
#include <gtest/gtest.h>

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>

#include "ce/devices.h"
#include "ce/pty.h"
#include "ce/serial.h"

// Runs the serial calls against a pseudo-terminal whose near end the test plays as the attached
// device. SetUp binds the far end to COM2: and opens it as a program would; bytes then go in with
// write_all and come out through ReadFile, or the other way round. Tests of blocking calls put
// them on a second thread and wake them from the first. ioctl is declared by hand because termios2
// comes from the kernel's headers, whose struct termios clashes with the one in the C library's
// termios.h.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace {

using ce::devices::PtyPair;

class SerialPort : public ::testing::Test {
protected:
    // The pair must be bound before the open, which finds the port by the name COM2:. It sits in
    // an optional because it exists only once open() has succeeded.
    void SetUp() override {
        auto p = PtyPair::open();
        ASSERT_TRUE(p);
        pty_.emplace(std::move(*p));
        ASSERT_TRUE(pty_->bind(u"COM2:"));
        port_ = CreateFileW(u"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(port_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // ClosingWakesEveryBlockedCallAndTheyFail closes the port itself and marks it invalid, so
        // it must not be closed a second time here.
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    }
    void send(std::initializer_list<uint8_t> bytes) {
        ASSERT_TRUE(pty_->write_all(std::vector<uint8_t>(bytes)));
    }
    // Waits (bounded) until the port has queued n bytes.
    bool queued(DWORD n) {
        // Up to 2000 tries a millisecond apart, so about two seconds at the least before giving
        // up.
        for (int i = 0; i < 2000; ++i) {
            COMSTAT st{};
            DWORD errors = 0;
            // More bytes than asked for count as failure, so true means exactly n. ClearCommError
            // also clears pending errors, so a test that checks for them must not call this first.
            if (ClearCommError(port_, &errors, &st) && st.cbInQue >= n) return st.cbInQue == n;
            usleep(1000);
        }
        return false;
    }
    std::optional<PtyPair> pty_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

// The Bluetooth module's frame, holding the bytes a cooked terminal would eat or change:
// ^C (signal), CR (CR-LF mapping), XON and XOFF (flow control), and 0xEF (8th bit).
std::array<uint8_t, 25> frame(int n) {
    std::array<uint8_t, 25> f{0xEF, 0x03, 0x0D, 0x11, 0x13};
    // The filler depends on the frame number, so a lost or repeated frame does not match its
    // neighbour: frame(1) has 12 at index 5 and 1 at the end. Values are cut to eight bits, so the
    // pattern repeats after 256 frames.
    for (size_t i = 5; i < f.size(); ++i) f[i] = static_cast<uint8_t>(n * 7 + i);
    f[24] = static_cast<uint8_t>(n);
    return f;
}

TEST_F(SerialPort, FramesCrossBothWaysUnchanged) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    ASSERT_TRUE(SetupComm(port_, 51200, 51200));

    constexpr int kFrames = 10000;
    std::atomic<int> peer_errors{0};
    // The peer echoes every frame it reads back to the port.
    std::thread peer([&] {
        for (int i = 0; i < kFrames; ++i) {
            std::array<uint8_t, 25> got{};
            if (pty_->read_exact(got, 10000) != got.size() || got != frame(i) ||
                !pty_->write_all(got)) {
                ++peer_errors;
                return;
            }
        }
    });
    int mismatches = 0;
    for (int i = 0; i < kFrames && mismatches == 0; ++i) {
        auto out = frame(i);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(port_, out.data(), out.size(), &written, nullptr));
        ASSERT_EQ(written, out.size());
        std::array<uint8_t, 25> in{};
        DWORD read = 0;
        // No time-outs are set, so the read comes back only when all 25 bytes have arrived.
        ASSERT_TRUE(ReadFile(port_, in.data(), in.size(), &read, nullptr));
        ASSERT_EQ(read, in.size());
        if (in != out) ++mismatches;
    }
    peer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(peer_errors, 0);
    // Nothing extra arrived on either side.
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(port_, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 0u);
    uint8_t extra;
    EXPECT_EQ(pty_->read_exact({&extra, 1}, 50), 0u);
}

TEST_F(SerialPort, SpeedOf153600IsSetOnTheLine) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    // A rate with no constant of its own in termios, so the line must be set with BOTHER and the
    // plain number in c_ospeed, as checked below.
    dcb.BaudRate = 153600;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    DCB back{};
    ASSERT_TRUE(GetCommState(port_, &back));
    EXPECT_EQ(back.BaudRate, 153600u);
    // The kernel's own view of the far end.
    int fd = ::open(pty_->far_path().c_str(), O_RDWR | O_NOCTTY);
    // This second descriptor sees the same line settings as the port, because they belong to the
    // terminal and not to a descriptor. O_NOCTTY keeps the terminal from becoming the test's
    // controlling one.
    ASSERT_GE(fd, 0);
    termios2 t{};
    ASSERT_EQ(ioctl(fd, TCGETS2, &t), 0);
    ::close(fd);
    EXPECT_EQ(t.c_ospeed, 153600u);
    EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    // With these off the line neither waits for a newline, echoes input nor turns 0x03 into a
    // signal.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST_F(SerialPort, RefusedSettingsLeaveTheLineAsItWas) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = 9600;
    ASSERT_TRUE(SetCommState(port_, &dcb));
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type.
    for (auto change : {+[](DCB& d) { d.ByteSize = 9; }, +[](DCB& d) { d.BaudRate = 0; },
                        +[](DCB& d) { d.Parity = 7; }}) {
        DCB bad = dcb;
        change(bad);
        // Each bad record also asks for 57600, except the one whose fault is the zero rate. If a
        // refused call had applied part of its settings, the read-back would show 57600 instead of
        // 9600.
        bad.BaudRate = bad.BaudRate ? 57600 : 0;
        EXPECT_FALSE(SetCommState(port_, &bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        DCB now{};
        ASSERT_TRUE(GetCommState(port_, &now));
        EXPECT_EQ(now.BaudRate, 9600u);
    }
}

TEST_F(SerialPort, WaitReturnsWhenAnotherThreadChangesTheMask) {
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    std::atomic<int> result{-1};
    // Starts with bits set so that the 0 expected later proves the woken call wrote to it.
    DWORD events = 0xFFFF;
    std::thread waiter([&] { result = WaitCommEvent(port_, &events, nullptr); });
    usleep(20000);  // let it block; the outcome does not depend on it
    EXPECT_EQ(result, -1);
    // Changing the mask ends the wait as a success with no events, which a caller must tell apart
    // from a real event.
    ASSERT_TRUE(SetCommMask(port_, 0));
    waiter.join();
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(events, 0u);
    // With no events asked for there is nothing to wait for.
    EXPECT_FALSE(WaitCommEvent(port_, &events, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SerialPort, ClosingWakesEveryBlockedCallAndTheyFail) {
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
    std::atomic<int> wait_result{-1}, read_result{-1};
    DWORD read_error = 0, wait_error = 0;
    std::thread waiter([&] {
        DWORD events = 0;
        wait_result = WaitCommEvent(port_, &events, nullptr);
        // The last error is kept per thread, so each thread must fetch its own before it ends.
        wait_error = GetLastError();
    });
    std::thread reader([&] {
        uint8_t b[4];
        DWORD n = 0;
        read_result = ReadFile(port_, b, sizeof b, &n, nullptr);  // no time-outs: waits
        read_error = GetLastError();
    });
    usleep(20000);
    ASSERT_TRUE(CloseHandle(port_));
    // Keeps TearDown from closing the handle again.
    port_ = INVALID_HANDLE_VALUE;
    waiter.join();
    reader.join();
    EXPECT_EQ(wait_result, FALSE);
    EXPECT_EQ(read_result, FALSE);
    EXPECT_EQ(wait_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(read_error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The Bluetooth link reads only whole frames: 24 queued bytes must not wake it again and
// again, and the 25th must.
TEST_F(SerialPort, ReceivedCharacterEventComesOncePerArrival) {
    ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_TXEMPTY));
    std::vector<uint8_t> part(24, 0x55);
    ASSERT_TRUE(pty_->write_all(part));
    // All 24 bytes must be in before the first wait. A part that came later would raise a second
    // event and spoil the check that nothing wakes the port.
    ASSERT_TRUE(queued(24));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
    EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));

    std::atomic<DWORD> second{0};
    std::thread waiter([&] {
        DWORD e = 0;
        if (WaitCommEvent(port_, &e, nullptr)) second = e;
    });
    usleep(20000);
    EXPECT_EQ(second, 0u);  // still waiting: nothing new came
    send({0xAA});
    waiter.join();
    EXPECT_EQ(second, static_cast<DWORD>(EV_RXCHAR));
    ASSERT_TRUE(queued(25));
}

TEST_F(SerialPort, WriteReportsTheTransmitterEmpty) {
    ASSERT_TRUE(SetCommMask(port_, EV_TXEMPTY));
    const uint8_t bytes[] = {1, 2, 3};
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port_, bytes, sizeof bytes, &written, nullptr));
    DWORD events = 0;
    // The write finished before this wait began, so the event must have been kept for it.
    ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
    EXPECT_EQ(events, static_cast<DWORD>(EV_TXEMPTY));
}

TEST_F(SerialPort, PurgeEmptiesTheInputQueue) {
    send({1, 2, 3, 4});
    ASSERT_TRUE(queued(4));
    ASSERT_TRUE(PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR));
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(port_, nullptr, &st));
    EXPECT_EQ(st.cbInQue, 0u);
    // A new byte shows that the port still receives after the abort flags, and reading 9 first
    // shows that none of the old four survived.
    send({9});
    ASSERT_TRUE(queued(1));
    uint8_t b = 0;
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(port_, &b, 1, &n, nullptr));
    EXPECT_EQ(b, 9);
}

TEST_F(SerialPort, InputBeyondTheQueueIsDroppedAndReported) {
    ASSERT_TRUE(SetupComm(port_, 16, 16));
    // Only errors are asked for, so the 16 bytes that do fit cannot end the wait early.
    ASSERT_TRUE(SetCommMask(port_, EV_ERR));
    ASSERT_TRUE(pty_->write_all(std::vector<uint8_t>(40, 7)));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port_, &events, nullptr));
    EXPECT_EQ(events, static_cast<DWORD>(EV_ERR));
    DWORD errors = 0;
    COMSTAT st{};
    ASSERT_TRUE(ClearCommError(port_, &errors, &st));
    EXPECT_EQ(errors & CE_RXOVER, static_cast<DWORD>(CE_RXOVER));
    // Of the 40 bytes sent, the first 16 fill the queue and the other 24 are dropped.
    EXPECT_EQ(st.cbInQue, 16u);
    ASSERT_TRUE(ClearCommError(port_, &errors, nullptr));
    EXPECT_EQ(errors, 0u);  // reading the errors clears them
}

TEST_F(SerialPort, ModemLinesOfAPseudoTerminal) {
    // A pseudo-terminal has no modem wires, yet programs expect these calls to work, so they
    // succeed and carrier reads as present.
    for (DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS}) EXPECT_TRUE(EscapeCommFunction(port_, f));
    EXPECT_FALSE(EscapeCommFunction(port_, 99));
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(port_, &status));
    EXPECT_EQ(status & MS_RLSD_ON, static_cast<DWORD>(MS_RLSD_ON));
}

TEST(Serial, CommCallsOnAHandleThatIsNoSerialPortFail) {
    DCB dcb{};
    DWORD mask = 0;
    // Clears any leftover error so that the first check cannot pass by accident.
    SetLastError(0);
    EXPECT_FALSE(GetCommState(reinterpret_cast<HANDLE>(0x4321), &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(WaitCommEvent(reinterpret_cast<HANDLE>(0x4321), &mask, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
