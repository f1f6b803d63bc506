// Heap blocks, virtual reservations and the system figures.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
