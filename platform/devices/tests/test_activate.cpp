// ActivateDevice: a driver named in the registry is active once in the whole unit.
#include <gtest/gtest.h>

#include <atomic>

#include "ce/devices.h"
#include "ce/registry.h"
#include "ce/testing.h"

namespace {

std::atomic<int> g_inits{0}, g_deinits{0};
std::atomic<bool> g_refuse{false};

class DummyDriver : public ce::devices::Driver {
public:
    bool init(std::u16string_view key, DWORD client_info) override {
        ++g_inits;
        return !g_refuse;
    }
    void deinit() override { ++g_deinits; }
};

void write_driver_key(const char16_t* dll) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\ZAL\\RdsDrv", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::u16string v(dll);
    ASSERT_EQ(RegSetValueExW(key, u"Dll", 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                             static_cast<DWORD>((v.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void register_dummy() {
    ce::devices::register_driver(u"RdsDrv.dll", [] { return std::make_unique<DummyDriver>(); });
}

bool failed(HANDLE h) {
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

TEST(ActivateDevice, SecondActivationIsRefusedUntilDeactivated) {
    register_dummy();
    write_driver_key(u"rdsdrv.DLL");
    g_inits = g_deinits = 0;
    HANDLE first = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    ASSERT_FALSE(failed(first));
    HANDLE second = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    EXPECT_TRUE(failed(second));
    EXPECT_EQ(GetLastError(), 2404u);
    EXPECT_EQ(g_inits, 1);
    EXPECT_TRUE(DeactivateDevice(first));
    EXPECT_EQ(g_deinits, 1);
    EXPECT_FALSE(DeactivateDevice(first));
    HANDLE again = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    ASSERT_FALSE(failed(again));
    EXPECT_TRUE(DeactivateDevice(again));
}

HU_CHILD_ROLE(activate_and_hold) {
    register_dummy();
    HANDLE h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    ce::testing::tell_parent(failed(h) ? "failed" : "active");
    ce::testing::read_parent_line();  // hold until told, then exit without deactivating
    return 0;
}

TEST(ActivateDevice, AnotherProcessesDriverIsInUseUntilThatProcessEnds) {
    register_dummy();
    write_driver_key(u"RdsDrv.dll");
    auto child = ce::testing::Child::spawn("activate_and_hold");
    ASSERT_EQ(child.read_line(), std::optional<std::string>("active"));
    EXPECT_TRUE(failed(ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0)));
    EXPECT_EQ(GetLastError(), 2404u);
    child.send_line("exit");
    EXPECT_EQ(child.wait(), 0);
    HANDLE h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    ASSERT_FALSE(failed(h));
    DeactivateDevice(h);
}

TEST(ActivateDevice, FailuresNameTheirCause) {
    EXPECT_TRUE(failed(ActivateDevice(u"Drivers\\Nothing", 0)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    write_driver_key(u"Unknown.dll");
    EXPECT_TRUE(failed(ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A driver that refuses to start leaves nothing active behind.
    register_dummy();
    write_driver_key(u"RdsDrv.dll");
    g_refuse = true;
    EXPECT_TRUE(failed(ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    g_refuse = false;
    HANDLE h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    EXPECT_FALSE(failed(h));
    DeactivateDevice(h);
}

}  // namespace
