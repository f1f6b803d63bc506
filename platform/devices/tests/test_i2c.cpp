// The I2C bus driver: the tuner library's requests reach a simulated chip as transfers.
#include <gtest/gtest.h>

#include <vector>

#include "ce/devices.h"
#include "ce/i2c.h"

namespace {

// Checks that device I/O requests on a bus handle become the right calls on a simulated chip. A
// test fills a record with request(), sends it through DeviceIoControl on the handle SetUp opened,
// then compares the chip's log and the returned results with what was asked. The fixture and the
// driver side share one chip object through chip_, so a test can switch the EEPROM off or clear
// the log between requests.
struct Transfer {
    uint8_t address;
    std::vector<uint8_t> written;
    size_t read_size;
};

class FakeChip : public ce::devices::I2cTarget {
public:
    bool transfer(uint8_t address, std::span<const uint8_t> write,
                  std::span<uint8_t> read) override {
        // Logged before the answer is decided, so a transfer the chip refuses still counts. The
        // EEPROM test relies on this to find two entries even when the chip is missing.
        log.push_back({address, {write.begin(), write.end()}, read.size()});
        // Byte i of a read is 0xA0 + i cut to eight bits, so six bytes come back as A0 to A5 and a
        // shifted or short copy shows.
        for (size_t i = 0; i < read.size(); ++i) read[i] = static_cast<uint8_t>(0xA0 + i);
        return address != 0x50 || answer_eeprom;  // the EEPROM may be missing
    }
    std::vector<Transfer> log;
    bool answer_eeprom = true;
};

class I2cBus : public ::testing::Test {
protected:
    // The order matters: the binding names the target registered just before it, and the open
    // needs the name I2C1: to be bound.
    void SetUp() override {
        ce::devices::register_i2c_target("tuner", chip_);
        ASSERT_EQ(ce::devices::bind(u"I2C1:", u"sim:tuner"), 0);
        bus_ = CreateFileW(u"I2C1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(bus_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(bus_);
        ce::devices::unregister_simulator("tuner");
    }
    // The record keeps bare pointers into w and r, so both vectors must outlive it and must not be
    // resized before the request is sent. An empty vector gives a length of 0.
    T_I2C_TRANSFER request(BYTE slave, BYTE mode, std::vector<uint8_t>& w,
                           std::vector<uint8_t>& r) {
        T_I2C_TRANSFER t{};
        t.slaveAddr = slave;
        t.channel = 1;
        t.mode = mode;
        t.writeLen = static_cast<DWORD>(w.size());
        t.readLen = static_cast<DWORD>(r.size());
        t.writeBuf = w.data();
        t.readBuf = r.data();
        t.speedKhz = 100;
        return t;
    }
    std::shared_ptr<FakeChip> chip_ = std::make_shared<FakeChip>();
    HANDLE bus_ = INVALID_HANDLE_VALUE;
};

TEST_F(I2cBus, CommandWriteGoesOutAsOneTransfer) {
    // Command 8 (tune) into the mailbox: F1 90 00, then three 24-bit words.
    std::vector<uint8_t> w = {0xF1, 0x90, 0x00, 0x00, 0x80, 0x02,
                              0x01, 0x86, 0xA0, 0x01, 0x06, 0xA2};
    std::vector<uint8_t> r;
    // The slave byte carries the direction in its lowest bit, while the chip sees the seven-bit
    // address: 0xC2 >> 1 = 0x61.
    auto t = request(0xC2, I2C_MODE_WRITE, w, r);
    // Starts at 7 so that the 0 expected below proves the driver stored a count; written bytes are
    // not part of it.
    DWORD returned = 7;
    ASSERT_TRUE(
        DeviceIoControl(bus_, IOCTL_I2C_WRITE, &t, sizeof t, nullptr, 0, &returned, nullptr));
    ASSERT_EQ(chip_->log.size(), 1u);
    EXPECT_EQ(chip_->log[0].address, 0x61);
    EXPECT_EQ(chip_->log[0].written, w);
    EXPECT_EQ(chip_->log[0].read_size, 0u);
    EXPECT_EQ(returned, 0u);
}

TEST_F(I2cBus, MemoryReadWritesTheAddressThenReads) {
    std::vector<uint8_t> w = {0x31, 0x90, 0x0A};
    std::vector<uint8_t> r(6, 0);
    auto t = request(0xC2, I2C_MODE_WRITE_READ, w, r);
    // The bytes arrive in the buffer the record points to. The count follows the record's readLen
    // of 6, not the 8 bytes offered here.
    BYTE out[8] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(bus_, IOCTL_I2C_WRITE_READ, &t, sizeof t, out, sizeof out,
                                &returned, nullptr));
    EXPECT_EQ(chip_->log[0].written, w);
    EXPECT_EQ(r, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    EXPECT_EQ(returned, 6u);
}

// The EEPROM probe: an address write sent as a write request in mode 2, then a read-only
// request from 0xA1; the read's returned count tells whether the EEPROM answered.
TEST_F(I2cBus, EepromProbeReportsWhetherTheChipAnswered) {
    for (bool present : {true, false}) {
        chip_->answer_eeprom = present;
        // The chip lives through both passes; without this the second would find four entries
        // instead of two.
        chip_->log.clear();
        std::vector<uint8_t> address = {0x00};
        std::vector<uint8_t> none;
        auto probe = request(0xA0, I2C_MODE_WRITE_READ, address, none);
        DWORD returned = 0;
        EXPECT_EQ(DeviceIoControl(bus_, IOCTL_I2C_WRITE, &probe, sizeof probe, nullptr, 0,
                                  &returned, nullptr),
                  present ? TRUE : FALSE);
        std::vector<uint8_t> header(23, 0);
        // 0xA0 and 0xA1 both shift down to 0x50, the one address FakeChip can refuse.
        auto read = request(0xA1, I2C_MODE_READ, none, header);
        returned = 0;
        BYTE out[8];
        EXPECT_EQ(DeviceIoControl(bus_, IOCTL_I2C_WRITE_READ, &read, sizeof read, out, 8, &returned,
                                  nullptr),
                  present ? TRUE : FALSE);
        EXPECT_EQ(returned, present ? 23u : 0u);
        ASSERT_EQ(chip_->log.size(), 2u);
        EXPECT_TRUE(chip_->log[1].written.empty());
        EXPECT_EQ(chip_->log[1].read_size, 23u);
        if (!present) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
        }
    }
}

TEST_F(I2cBus, MalformedRequestsAreRefusedWithoutATransfer) {
    std::vector<uint8_t> w(4, 1), r(4, 0);
    auto good = request(0xC2, I2C_MODE_WRITE_READ, w, r);
    struct Bad {
        const char* what;
        T_I2C_TRANSFER t;
        DWORD size;
        DWORD code;
        DWORD error;
    };
    auto with = [&](auto change) {
        T_I2C_TRANSFER t = good;
        change(t);
        return t;
    };
    // Each case spoils one thing in a request that is otherwise well formed, so the refusal can
    // only come from that one. The lengths here exceed the four-byte vectors, so they must be
    // refused before any buffer is touched.
    const Bad cases[] = {
        {"short record", good, sizeof(T_I2C_TRANSFER) - 1, IOCTL_I2C_WRITE_READ,
         ERROR_INVALID_PARAMETER},
        {"write too long", with([](auto& t) { t.writeLen = ce::devices::kMaxI2cTransfer + 1; }),
         sizeof good, IOCTL_I2C_WRITE_READ, ERROR_INVALID_PARAMETER},
        {"read too long", with([](auto& t) { t.readLen = 0x80000000u; }), sizeof good,
         IOCTL_I2C_WRITE_READ, ERROR_INVALID_PARAMETER},
        {"no read buffer", with([](auto& t) { t.readBuf = nullptr; }), sizeof good,
         IOCTL_I2C_WRITE_READ, ERROR_INVALID_PARAMETER},
        {"unknown mode", with([](auto& t) { t.mode = 3; }), sizeof good, IOCTL_I2C_WRITE_READ,
         ERROR_INVALID_PARAMETER},
        {"unknown code", good, sizeof good, 0x222FD8, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        // A fresh copy, because the call takes a pointer to a record it may change and the table
        // is const.
        T_I2C_TRANSFER t = c.t;
        EXPECT_FALSE(DeviceIoControl(bus_, c.code, &t, c.size, nullptr, 0, nullptr, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_TRUE(chip_->log.empty());
}

}  // namespace
