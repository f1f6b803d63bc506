// Memory-backed file mappings within one process: zero fill, shared views, the size of an
// existing mapping, the name's lifetime, bad arguments, and a view a thread reads while
// its process exits.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ce/kernel.h"
#include "ce/testing.h"

namespace {

HANDLE make(DWORD size, const char16_t* name, DWORD protect = PAGE_READWRITE) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

TEST(Mapping, StartsZeroFilledAndViewsShareTheBytes) {
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"RDS_DATA_BUFFER_0"}) {
        HANDLE m = make(1804, name);
        ASSERT_NE(m, nullptr);
        auto* writer = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
        auto* reader = static_cast<const unsigned char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        for (int i = 0; i < 1804; ++i) ASSERT_EQ(reader[i], 0) << i;
        writer[0] = 0x5A;
        writer[1803] = 0xA5;
        EXPECT_EQ(reader[0], 0x5A);
        EXPECT_EQ(reader[1803], 0xA5);
        EXPECT_TRUE(UnmapViewOfFile(writer));
        EXPECT_TRUE(UnmapViewOfFile(reader));
        CloseHandle(m);
    }
}

TEST(Mapping, ExistingNameKeepsItsOwnSize) {
    HANDLE first = make(88, u"GpsBascInfoFileMappingObject");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = make(1336, u"gpsbascinfofilemappingobject");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    EXPECT_EQ(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 89), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    void* whole = MapViewOfFile(second, FILE_MAP_READ, 0, 0, 88);
    EXPECT_NE(whole, nullptr);
    UnmapViewOfFile(whole);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Mapping, OpenFindsOnlyAHeldNameAndHonoursReadAccess) {
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"LoaderInfoFileMappingObject"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE made = make(64, u"LoaderInfoFileMappingObject");
    auto* w = static_cast<unsigned char*>(MapViewOfFile(made, FILE_MAP_WRITE, 0, 0, 0));
    w[5] = 7;
    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"LOADERINFOFILEMAPPINGOBJECT");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    auto* r = static_cast<const unsigned char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 64));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[5], 7);
    UnmapViewOfFile(r);
    UnmapViewOfFile(w);
    CloseHandle(opened);
    CloseHandle(made);
}

TEST(Mapping, ViewKeepsTheMappingAliveAfterItsHandleCloses) {
    HANDLE m = make(64, u"LoaderInfoFileMappingObject");
    auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::strcpy(view, "still here");
    CloseHandle(m);

    HANDLE again = make(4096, u"LoaderInfoFileMappingObject");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    auto* other = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    EXPECT_STREQ(other, "still here");
    UnmapViewOfFile(other);
    CloseHandle(again);
    UnmapViewOfFile(view);

    // Nobody holds it any more: a new one of a new size, zero-filled.
    HANDLE fresh = make(8192, u"LoaderInfoFileMappingObject");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* bytes = static_cast<const char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 8192));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
    UnmapViewOfFile(bytes);
    CloseHandle(fresh);
}

// A thread that reads a view while main returns and the exit destroys the process's statics,
// as the radio's RDS decoder reads the driver's ring when the window server goes: the view
// stays mapped until the process is gone.
std::atomic<const DWORD*> g_view{nullptr};
std::atomic<uint64_t> g_reads{0};
HU_CHILD_ROLE(reads_a_view_while_exiting) {
    // Made before the first view, so run after the exit has destroyed what the views made:
    // the exit goes on once the thread has read the view since.
    std::atexit([] {
        const uint64_t seen = g_reads.load();
        while (g_reads.load() < seen + 2) std::this_thread::yield();
    });
    HANDLE m = make(1804, u"RDS_DATA_BUFFER_0");
    g_view = static_cast<const DWORD*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 1804));
    if (!g_view) return 1;
    return ce::testing::loop_while_exiting([] {
        (void)__atomic_load_n(g_view.load(), __ATOMIC_ACQUIRE);
        ++g_reads;
    });
}

TEST(Mapping, AViewReadWhileTheProcessExitsLeavesTheExitClean) {
    auto child = ce::testing::Child::spawn("reads_a_view_while_exiting");
    EXPECT_EQ(child.read_line(), "exiting");
    EXPECT_EQ(child.wait(), 0);
}

TEST(Mapping, ReadOnlyMappingRefusesAWriteView) {
    HANDLE m = make(16, nullptr, PAGE_READONLY);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    EXPECT_NE(view, nullptr);
    UnmapViewOfFile(view);
    CloseHandle(m);
}

struct BadView {
    const char* what;
    DWORD access;
    DWORD offset;
    SIZE_T bytes;
};
void PrintTo(const BadView& c, std::ostream* os) {
    *os << c.what;
}

class MapViewArguments : public ::testing::TestWithParam<BadView> {};

TEST_P(MapViewArguments, AreRefusedWithInvalidParameter) {
    const auto& c = GetParam();
    HANDLE m = make(8192, nullptr);
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(m, c.access, 0, c.offset, c.bytes), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    CloseHandle(m);
}

INSTANTIATE_TEST_SUITE_P(Cases, MapViewArguments,
                         ::testing::Values(BadView{"no access", 0, 0, 0},
                                           BadView{"unaligned offset", FILE_MAP_READ, 100, 0},
                                           BadView{"offset at the end", FILE_MAP_READ, 8192, 0},
                                           BadView{"past the end", FILE_MAP_READ, 4096, 4097},
                                           BadView{"huge size", FILE_MAP_READ, 0, SIZE_MAX}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (auto& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

TEST(Mapping, CreationArgumentsAreChecked) {
    EXPECT_EQ(make(0, u"zero"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(make(16, nullptr, 0x80), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(CreateFileMappingW(ev, nullptr, PAGE_READWRITE, 0, 16, nullptr), nullptr);
    EXPECT_EQ(MapViewOfFile(ev, FILE_MAP_READ, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(ev);
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

}  // namespace
