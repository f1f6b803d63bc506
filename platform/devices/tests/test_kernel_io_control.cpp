// KernelIoControl: reboot through the configured hook only; physical memory as shared pages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ce/devices.h"
#include "ce/kernel.h"
#include "ce/runtime.h"

namespace {

// Drives KernelIoControl with its reboot code, an unknown code and the code that maps physical
// memory. The reboot tests swap in a harmless effect, a counter or a touched file, and take it
// away again because the hook and the environment outlive a test. The mapping tests reserve
// address space first and pass it in, since the call fills a reservation and does not choose an
// address itself.
TEST(Reboot, IsRecordedAndCallsTheHook) {
    int calls = 0;
    ce::devices::set_reboot_hook([&] { ++calls; });
    // The count belongs to the whole process, so only its growth is compared.
    const int before = ce::devices::reboot_requests();
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(ce::devices::reboot_requests(), before + 1);
    EXPECT_EQ(calls, 1);
    // The hook refers to the local variable calls, so it must be gone before this test returns.
    ce::devices::set_reboot_hook(nullptr);
}

TEST(Reboot, RunsTheConfiguredProgramWithoutAShell) {
    const auto marker = ce::runtime::runtime_dir() / "rebooted;echo";
    // A shell would split the name at the semicolon; the program gets it whole.
    const std::string command = "/usr/bin/touch " + marker.string();
    setenv("HEADUNIT_REBOOT_COMMAND", command.c_str(), 1);
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    unsetenv("HEADUNIT_REBOOT_COMMAND");
    // Looked for straight after the call, so the program must have finished by the time
    // KernelIoControl returns. With a shell, touch would have made a file named only "rebooted".
    EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(KernelIoControl, UnknownCodeIsNotSupported) {
    EXPECT_FALSE(KernelIoControl(0x01010000, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// What the viewer's MapPhysical does: reserve without access, then map the physical range.
void* map_physical(DWORD physical, DWORD size) {
    void* v = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!v) return nullptr;
    // The physical address travels in units of 256 bytes: 0x47300000 goes in as 0x473000.
    DWORD in[3] = {physical >> 8, static_cast<DWORD>(reinterpret_cast<uintptr_t>(v)), size};
    // The request has 32 bits for the virtual address, so a reservation above 4 GiB is given back
    // instead of being sent cut short.
    if (reinterpret_cast<uintptr_t>(v) > 0xFFFFFFFFu ||
        !KernelIoControl(IOCTL_MAP_PHYSICAL, in, sizeof in, nullptr, 0, nullptr)) {
        VirtualFree(v, 0, MEM_RELEASE);
        return nullptr;
    }
    return v;
}

TEST(MapPhysical, TwoMappingsOfOneAddressShareTheBytes) {
    auto* a = static_cast<uint8_t*>(map_physical(0x46000000 + 0x1300000, 0x2000));
    auto* b = static_cast<uint8_t*>(map_physical(0x46000000 + 0x1300000, 0x2000));
    if (!a || !b) GTEST_SKIP() << "the host gave no low reservation";
    std::memset(a, 0x5A, 0x2000);
    EXPECT_EQ(b[0], 0x5A);
    // The last byte of 0x2000 lies in the second 4 KiB page, so this shows that the whole range is
    // shared and not just its first page.
    EXPECT_EQ(b[0x1FFF], 0x5A);
    EXPECT_TRUE(VirtualFree(a, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(b, 0, MEM_RELEASE));
}

TEST(MapPhysical, RefusesWhatIsNotAFreeReservation) {
    void* v = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_TRUE(v);
    const auto va = static_cast<DWORD>(reinterpret_cast<uintptr_t>(v));
    void* committed = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    const auto ca = static_cast<DWORD>(reinterpret_cast<uintptr_t>(committed));
    struct Case {
        const char* what;
        DWORD in[3];
        DWORD size;
    };
    // A full request is three DWORDs, 12 bytes; the short one leaves out the size. In the 4 GiB
    // case 0xFFFFF000 + 0x3000 = 0x100002000, which no longer fits in 32 bits.
    const Case cases[] = {
        {"unaligned physical", {0xF0220100 >> 8, va, 100}, 12},
        {"unaligned virtual", {0xF0220000 >> 8, va + 16, 100}, 12},
        {"zero size", {0xF0220000 >> 8, va, 0}, 12},
        {"past 4 GiB", {0xFFFFF000 >> 8, va, 0x3000}, 12},
        {"short input", {0xF0220000 >> 8, va, 100}, 8},
        {"memory in use", {0xF0220000 >> 8, ca, 4096}, 12},
    };
    for (const auto& c : cases) {
        DWORD in[3];
        std::memcpy(in, c.in, sizeof in);
        EXPECT_FALSE(KernelIoControl(IOCTL_MAP_PHYSICAL, in, c.size, nullptr, 0, nullptr))
            << c.what;
    }
    VirtualFree(v, 0, MEM_RELEASE);
    VirtualFree(committed, 0, MEM_RELEASE);
}

}  // namespace
