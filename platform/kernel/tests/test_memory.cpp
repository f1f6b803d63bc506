// Heap blocks, virtual reservations and the system figures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ce/kernel.h"

namespace {

TEST(LocalMemory, ZeroInitBlockReportsItsSizeAndFreesOnce) {
    auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 1804));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 1804; ++i) ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalSize(p), 1804u);
    EXPECT_EQ(GlobalLock(p), p);
    EXPECT_EQ(LocalFree(p), nullptr);

    SetLastError(0);
    EXPECT_EQ(LocalFree(p), p) << "a second free must fail, not corrupt the heap";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(p), 0u);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(GlobalMemory, MoveableBlockIsLockedInPlaceAndFreedByEitherCall) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, "0123456789", 10);
    GlobalUnlock(h);
    EXPECT_EQ(std::memcmp(GlobalLock(h), "0123456789", 10), 0);
    GlobalUnlock(h);
    EXPECT_EQ(LocalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h);
}

TEST(VirtualMemory, ReservationIsReleasedOnceAndOnlyByItsBase) {
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 100, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    // Committing part of it makes that part usable.
    ASSERT_EQ(VirtualAlloc(base, 16, MEM_COMMIT, PAGE_READWRITE), base);
    base[15] = 7;
    EXPECT_EQ(base[15], 7);

    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_FALSE(VirtualFree(base, 100, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(VirtualMemory, CommitOutsideAnyReservationFails) {
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
    EXPECT_EQ(VirtualAlloc(base + 4096, 16, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(base, 4097, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(VirtualAlloc(nullptr, 16, MEM_RESERVE, 0x40), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    VirtualFree(base, 0, MEM_RELEASE);
}

TEST(SystemFigures, MemoryLoadAgreesWithTheTotals) {
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwLength, sizeof ms);
    ASSERT_GT(ms.dwTotalPhys, 0u);
    EXPECT_LE(ms.dwAvailPhys, ms.dwTotalPhys);
    EXPECT_LE(ms.dwMemoryLoad, 100u);
    auto used_percent = (ms.dwTotalPhys - ms.dwAvailPhys) * 100 / ms.dwTotalPhys;
    EXPECT_NEAR(static_cast<double>(ms.dwMemoryLoad), static_cast<double>(used_percent), 1.0);
}

TEST(SystemFigures, IdleTimeIsKnownAndNeverGoesBack) {
    DWORD first = GetIdleTime();
    ASSERT_NE(first, 0xFFFFFFFFu);
    EXPECT_GE(GetIdleTime(), first);
}

// A fixture /proc in a folder of its own, named by $HEADUNIT_PROC while the object lives.
class ProcFixture {
public:
    ProcFixture()
        : m_dir(std::filesystem::temp_directory_path() /
                ("procfix-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        ::setenv("HEADUNIT_PROC", m_dir.c_str(), 1);
    }
    ~ProcFixture() {
        ::unsetenv("HEADUNIT_PROC");
        std::filesystem::remove_all(m_dir);
    }
    void write(const char* name, const std::string& text) { std::ofstream(m_dir / name) << text; }

private:
    std::filesystem::path m_dir;
};

TEST(SystemFigures, IdleTimeFromAFixtureCountsWaitingForIoAsIdleAveragedOverTheCpus) {
    const long hz = ::sysconf(_SC_CLK_TCK);
    ASSERT_GT(hz, 0);
    struct Case {
        int cpus;
        const char* fields;  // user nice system idle iowait ... in ticks, all CPUs together
        unsigned long long idle_ticks;
    };
    const Case cases[] = {
        {1, "100 0 50 2000 0 0 0 0 0 0", 2000},
        {4, "400 0 200 8000 400 0 0 0 0 0", 8400},
        {16, "1600 10 800 32000 1600 5 5 0 0 0", 33600},
        {2, "10 0 10 500", 500},  // an old kernel without the iowait field
    };
    ProcFixture proc;
    for (const Case& c : cases) {
        std::string stat = std::string("cpu  ") + c.fields + "\n";
        for (int i = 0; i < c.cpus; ++i) stat += "cpu" + std::to_string(i) + " 1 0 1 100 0\n";
        stat += "intr 12345\nctxt 999\n";
        proc.write("stat", stat);
        EXPECT_EQ(GetIdleTime(), static_cast<DWORD>(c.idle_ticks * 1000 / hz / c.cpus))
            << c.cpus << " cpus";
    }
    proc.write("stat", "intr 1\n");
    EXPECT_EQ(GetIdleTime(), 0xFFFFFFFFu) << "no total line: unknown";

    proc.write("meminfo",
               "MemTotal:        2048000 kB\nMemFree:          100 kB\n"
               "MemAvailable:     512000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    EXPECT_EQ(ms.dwTotalPhys, SIZE_T{2048000} * 1024);
    EXPECT_EQ(ms.dwAvailPhys, SIZE_T{512000} * 1024);
    EXPECT_EQ(ms.dwMemoryLoad, 75u);
}

}  // namespace
