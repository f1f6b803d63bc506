// Devices served by the device host over its socket, to this process and to others.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "BoardGpioSim.h"
#include "DeviceHost.h"
#include "UnitDevices.h"
#include "ce/clock.h"
#include "ce/device_wire.h"
#include "ce/devices.h"
#include "ce/i2c.h"
#include "ce/testing.h"
#include "system/BoardGpio.h"

namespace {

namespace wire = ce::devices::wire;

// The caller owns the handle. A failed open returns INVALID_HANDLE_VALUE and leaves its reason in
// GetLastError().
HANDLE open_dev(const char16_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A second process hosts the board driver, as unit-devices does for the unit.
HU_CHILD_ROLE(host_board) {
    unit::dev::UnitDevices unit;
    unit.install(true);
    unit::dev::DeviceHost host;
    // "ready" is sent only after the host has started, so the parent cannot try to open a device
    // too early. A failed start ends the child without that line.
    if (!host.start()) return 1;
    ce::testing::tell_parent("ready");
    while (auto line = ce::testing::read_parent_line()) {
        bool quit = false;
        // One command may give several answer lines. They are sent before quit is looked at, so
        // the quit command is answered too.
        for (const auto& answer : unit.command(*line, &quit)) ce::testing::tell_parent(answer);
        if (quit) break;
    }
    return 0;
}

TEST(DeviceHost, AnotherProcessServesTheBoardDriver) {
    auto child = ce::testing::Child::spawn("host_board");
    ASSERT_EQ(child.read_line(), std::optional<std::string>("ready"));
    // This process binds nothing itself; the binding is expected to be in place once the child
    // reports ready.
    EXPECT_EQ(ce::devices::binding_of(u"ZAL1:"), std::u16string(u"unit:zal1"));
    // Only this process's clock is set to 5000. The log read from the child below must show that
    // time, not one of the child's own.
    ce::clock::use_manual();
    ce::clock::advance(5000);

    HANDLE zal = open_dev(ZAL_BOARD_DRIVER);
    ASSERT_NE(zal, INVALID_HANDLE_VALUE);
    T_ZAL_GPIO set{1, GPIO_PORT_BT_RESET, {0, 0}, GPIO_MASK_BT_RESET};
    EXPECT_TRUE(
        DeviceIoControl(zal, IOCTL_ZAL_GPIO_SET, &set, sizeof set, nullptr, 4, nullptr, nullptr));
    T_ZAL_GPIO get{0, GPIO_PORT_BT_RESET, {0, 0}, 0};
    DWORD levels = 0, returned = 0;
    ASSERT_TRUE(DeviceIoControl(zal, IOCTL_ZAL_GPIO_GET, &get, sizeof get, &levels, sizeof levels,
                                &returned, nullptr));
    EXPECT_EQ(levels, GPIO_MASK_BT_RESET);
    EXPECT_EQ(returned, 4u);
    // The device's own refusal crosses back with its code.
    EXPECT_FALSE(
        DeviceIoControl(zal, IOCTL_ZAL_GPIO_GET, &get, sizeof get, &levels, 2, nullptr, nullptr));
    // The two-byte buffer cannot hold the four-byte levels. The error is read before
    // CloseHandle(), which could change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(CloseHandle(zal));

    // The host stamped the requests with this process's clock.
    child.send_line("gpio-log");
    auto first = child.read_line();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first,
              "{\"dev\":\"zal1\",\"t\":5000,\"op\":\"set\",\"port\":2,\"mask\":\"0x04000000\","
              "\"value\":1}");
    auto second = child.read_line();
    ASSERT_TRUE(second);
    EXPECT_NE(second->find("\"op\":\"get\""), std::string::npos);
    // The count is 2, the set and the first get: the refused get is not in the log.
    EXPECT_EQ(child.read_line(), std::optional<std::string>("{\"end\":\"gpio-log\",\"count\":2}"));
    child.send_line("quit");
    // Takes the answer to quit before waiting for the child to exit.
    child.read_line();
    EXPECT_EQ(child.wait(), 0);
}

// Records what reached it and answers with a pattern that depends on the address, so a test can
// check both directions of a transfer. Only address 0x61 is acknowledged; for others the read
// bytes are filled but the transfer is refused.
class EchoChip : public ce::devices::I2cTarget {
public:
    bool transfer(uint8_t address, std::span<const uint8_t> write,
                  std::span<uint8_t> read) override {
        last_address = address;
        last_write.assign(write.begin(), write.end());
        for (size_t i = 0; i < read.size(); ++i) read[i] = static_cast<uint8_t>(i + address);
        return address == 0x61;
    }
    uint8_t last_address = 0;
    std::vector<uint8_t> last_write;
};

// Runs the host inside the test process, so a test can look at the chip directly while its own
// device calls go through a "unit:" binding to the host.
class LocalHost : public ::testing::Test {
protected:
    void SetUp() override {
        ce::devices::register_i2c_target("tuner", chip_);
        ASSERT_TRUE(host_.start());
    }
    void TearDown() override {
        // The host stops before its target is removed, so it is no longer serving when the name
        // goes away.
        host_.stop();
        ce::devices::unregister_simulator("tuner");
    }
    std::shared_ptr<EchoChip> chip_ = std::make_shared<EchoChip>();
    unit::dev::DeviceHost host_;
};

TEST_F(LocalHost, I2cTransfersReachAChipInTheHost) {
    ASSERT_EQ(ce::devices::bind(u"I2C1:", u"unit:tuner"), 0);
    HANDLE bus = open_dev(u"I2C1:");
    ASSERT_NE(bus, INVALID_HANDLE_VALUE);
    uint8_t w[3] = {0x31, 0x90, 0x0A};
    uint8_t r[6] = {};
    // The address is given in its eight-bit form: 0xC2 shifted right by one is the 0x61 that the
    // chip sees.
    T_I2C_TRANSFER t{0xC2, 1, I2C_MODE_WRITE_READ, 0, 3, 6, w, r, 100};
    BYTE out[8];
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(bus, IOCTL_I2C_WRITE_READ, &t, sizeof t, out, sizeof out, &returned,
                                nullptr));
    EXPECT_EQ(chip_->last_address, 0x61);
    EXPECT_EQ(chip_->last_write, std::vector<uint8_t>(w, w + 3));
    EXPECT_EQ(r[0], 0x61);
    // The chip writes index plus address: 5 + 0x61 = 0x66 in the last of the six bytes.
    EXPECT_EQ(r[5], 0x66);
    EXPECT_EQ(returned, 6u);
    // Nobody at the address: the transfer fails.
    T_I2C_TRANSFER eeprom{0xA1, 1, I2C_MODE_READ, 0, 0, 6, nullptr, r, 100};
    // 0xA1 shifted right by one is 0x50, which EchoChip refuses.
    EXPECT_FALSE(DeviceIoControl(bus, IOCTL_I2C_WRITE_READ, &eeprom, sizeof eeprom, out, 8,
                                 &returned, nullptr));
    CloseHandle(bus);
}

TEST_F(LocalHost, UnknownSimulatorIsAMissingDevice) {
    // Binding to an unknown name succeeds; it is the open that fails.
    ASSERT_EQ(ce::devices::bind(u"DSS1:", u"unit:nothing"), 0);
    EXPECT_EQ(open_dev(u"DSS1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
}

// Connects to the host's socket without the device layer, so a test can send records that layer
// would not. The caller closes the descriptor; -1 means no connection.
int connect_raw() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = wire::socket_path();
    // The extra byte copies the terminating zero of the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(LocalHost, MalformedRecordDropsOnlyThatConnection) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    // A length far beyond the limit: the host must not wait for (or allocate) that much.
    const uint8_t bad[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x01};
    // The first four bytes, read as a little-endian length, are 0x7FFFFFFF, and just one byte
    // follows.
    ASSERT_EQ(::send(fd, bad, sizeof bad, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bad));
    uint8_t b;
    EXPECT_EQ(::recv(fd, &b, 1, 0), 0);  // closed by the host
    ::close(fd);
    ASSERT_EQ(ce::devices::bind(u"I2C1:", u"unit:tuner"), 0);
    // A new open must still work: the host dropped one connection and went on serving.
    HANDLE bus = open_dev(u"I2C1:");
    EXPECT_NE(bus, INVALID_HANDLE_VALUE);
    CloseHandle(bus);
}

// Unlike a malformed record, a well-formed read sent before any open gets a reply: result 0 with
// an error code.
TEST_F(LocalHost, OpenMustComeFirst) {
    int fd = connect_raw();
    ASSERT_GE(fd, 0);
    wire::Record read;
    read.type = wire::Type::kRead;
    read.size = 4;
    ASSERT_TRUE(wire::send_record(fd, read));
    wire::Decoder d;
    auto reply = wire::receive_record(fd, d, 5000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    EXPECT_EQ(reply->error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    ::close(fd);
}

}  // namespace
