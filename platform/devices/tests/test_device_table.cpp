// The device table: what a name is bound to decides what CreateFile opens, and
// DeviceIoControl hands every argument to the device untouched.
#include <gtest/gtest.h>

#include <vector>

#include "ce/devices.h"
#include "ce/text.h"

namespace {

HANDLE open_device(const char16_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct MissingCase {
    const char* what;
    const char16_t* binding;  // null: no binding at all
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.what;
}

class MissingDevice : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingDevice, FailsAsADriverThatIsNotLoaded) {
    if (GetParam().binding) {
        ASSERT_EQ(ce::devices::bind(u"WAV1:", GetParam().binding), 0);
    }
    SetLastError(0);
    EXPECT_EQ(open_device(u"WAV1:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
}

INSTANTIATE_TEST_SUITE_P(Bindings, MissingDevice,
                         ::testing::Values(MissingCase{"unbound", nullptr},
                                           MissingCase{"simulator not registered", u"sim:nobody"},
                                           MissingCase{"unknown scheme", u"ftp:x"},
                                           MissingCase{"no host backend for the kind",
                                                       u"host:/dev/null"},
                                           MissingCase{"unit-devices not running", u"unit:zal1"}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (auto& c : n)
                                 if (c == ' ' || c == '-') c = '_';
                             return n;
                         });

TEST(DeviceTable, MissingHostDevicesFailTheOpen) {
    for (auto [name, binding] :
         {std::pair{u"COM7:", u"host:/dev/ttyNOPE7"}, std::pair{u"I2C1:", u"host:/dev/i2c-nope"},
          std::pair{u"ZAL1:", u"host:/dev/gpiochip-nope"}}) {
        ASSERT_EQ(ce::devices::bind(name, binding), 0);
        EXPECT_EQ(open_device(name), INVALID_HANDLE_VALUE) << ce::to_utf8(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    }
}

// Remembers the last request exactly as it arrived.
struct Request {
    DWORD code = 0;
    void* in = nullptr;
    DWORD in_size = 0;
    void* out = nullptr;
    DWORD out_size = 0;
    DWORD* returned = nullptr;
};

class RecordingDevice : public ce::IoObject {
public:
    explicit RecordingDevice(std::vector<Request>* log) : log_(log) {}
    BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned) override {
        log_->push_back({code, in, in_size, out, out_size, returned});
        if (returned) *returned = 3;
        return TRUE;
    }

private:
    std::vector<Request>* log_;
};

class SimulatedDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ce::devices::register_simulator(
            "recorder", [this] { return std::make_shared<RecordingDevice>(&log_); });
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:recorder"), 0);
    }
    void TearDown() override { ce::devices::unregister_simulator("recorder"); }
    std::vector<Request> log_;
};

TEST_F(SimulatedDevice, RequestReachesTheDeviceExactlyAsGiven) {
    HANDLE h = open_device(u"ZAL1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE in[8] = {0, 2, 0, 0, 0, 0, 0, 4};
    DWORD returned = 99;
    // The board driver's set request: a null output buffer with a size of 4.
    EXPECT_TRUE(DeviceIoControl(h, 0x223F88, in, sizeof in, nullptr, 4, &returned, nullptr));
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].code, 0x223F88u);
    EXPECT_EQ(log_[0].in, in);
    EXPECT_EQ(log_[0].in_size, 8u);
    EXPECT_EQ(log_[0].out, nullptr);
    EXPECT_EQ(log_[0].out_size, 4u);
    EXPECT_EQ(log_[0].returned, &returned);
    EXPECT_EQ(returned, 3u);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(SimulatedDevice, NamesMatchWithoutCaseAndWithABackslash) {
    for (const char16_t* name : {u"zal1:", u"\\ZAL1:", u"Zal1:"}) {
        HANDLE h = open_device(name);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << ce::to_utf8(name);
        CloseHandle(h);
    }
}

TEST(DeviceIoControl, StaleHandleFails) {
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x7777), 1, nullptr, 0, nullptr, 0,
                                 nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(DeviceTable, BindingIsSharedThroughTheRegistryAndCanBeRemoved) {
    ASSERT_EQ(ce::devices::bind(u"com2:", u"host:/dev/pts/9"), 0);
    EXPECT_EQ(ce::devices::binding_of(u"COM2:"), std::u16string(u"host:/dev/pts/9"));
    EXPECT_EQ(ce::devices::unbind(u"COM2:"), 0);
    EXPECT_FALSE(ce::devices::binding_of(u"COM2:"));
}

}  // namespace
