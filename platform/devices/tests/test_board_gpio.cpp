// The board driver's front: the 8-byte GPIO request decoded field by field.
#include <gtest/gtest.h>

#include <vector>

#include "ce/board_gpio.h"
#include "ce/devices.h"
#include "ce/gpio.h"

namespace {

// A pin of port 2 (the board's Bluetooth reset line).
constexpr uint8_t kPort = 2;
constexpr uint32_t kPin = 0x04000000;

struct Call {
    char op;
    BYTE port;
    DWORD mask;
    int value;
};

class FakePorts : public ce::devices::GpioPorts {
public:
    bool set_level(BYTE port, DWORD mask, BYTE level) override {
        calls.push_back({'s', port, mask, level});
        return true;
    }
    std::optional<DWORD> get_levels(BYTE port) override {
        calls.push_back({'g', port, 0, 0});
        return 0x80000001u;
    }
    bool set_mode(BYTE port, DWORD mask, bool output) override {
        calls.push_back({'m', port, mask, output});
        return true;
    }
    std::vector<Call> calls;
};

class BoardGpio : public ::testing::Test {
protected:
    void SetUp() override {
        ce::devices::register_simulator(
            "fake", [this] { return ce::devices::make_board_gpio_device(ports_); });
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:fake"), 0);
        zal_ = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(zal_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        CloseHandle(zal_);
        ce::devices::unregister_simulator("fake");
    }
    std::shared_ptr<FakePorts> ports_ = std::make_shared<FakePorts>();
    HANDLE zal_ = INVALID_HANDLE_VALUE;
};

TEST_F(BoardGpio, RequestsReachThePortsWithTheirFields) {
    T_ZAL_GPIO set{1, kPort, {0, 0}, kPin};
    EXPECT_TRUE(
        DeviceIoControl(zal_, IOCTL_ZAL_GPIO_SET, &set, sizeof set, nullptr, 4, nullptr, nullptr));
    T_ZAL_GPIO mode{1, 2, {0, 0}, 0x10000000};
    EXPECT_TRUE(DeviceIoControl(zal_, IOCTL_ZAL_GPIO_MODE_SET, &mode, sizeof mode, nullptr, 0,
                                nullptr, nullptr));
    T_ZAL_GPIO get{0, 5, {0, 0}, 0};
    DWORD levels = 0, returned = 0;
    EXPECT_TRUE(DeviceIoControl(zal_, IOCTL_ZAL_GPIO_GET, &get, sizeof get, &levels, sizeof levels,
                                &returned, nullptr));
    EXPECT_EQ(levels, 0x80000001u);
    EXPECT_EQ(returned, 4u);
    ASSERT_EQ(ports_->calls.size(), 3u);
    EXPECT_EQ(ports_->calls[0].op, 's');
    EXPECT_EQ(ports_->calls[0].port, 2);
    EXPECT_EQ(ports_->calls[0].mask, 0x04000000u);
    EXPECT_EQ(ports_->calls[0].value, 1);
    EXPECT_EQ(ports_->calls[1].op, 'm');
    EXPECT_EQ(ports_->calls[1].mask, 0x10000000u);
    EXPECT_EQ(ports_->calls[2].port, 5);
}

TEST_F(BoardGpio, RequestsWithoutRoomAreRefused) {
    T_ZAL_GPIO get{0, 2, {0, 0}, 0};
    DWORD levels = 0;
    EXPECT_FALSE(
        DeviceIoControl(zal_, IOCTL_ZAL_GPIO_GET, &get, sizeof get, nullptr, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(
        DeviceIoControl(zal_, IOCTL_ZAL_GPIO_GET, &get, sizeof get, &levels, 2, nullptr, nullptr));
    EXPECT_FALSE(DeviceIoControl(zal_, IOCTL_ZAL_GPIO_SET, &get, 7, nullptr, 4, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(DeviceIoControl(zal_, 0x223F00, &get, sizeof get, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(ports_->calls.empty());
}

}  // namespace
