// Named objects between real processes: an event set in one wakes a waiter in another, a
// mapping written in one is read in another, and a mutex name lives exactly as long as a
// process holds it, however that process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ce/kernel.h"
#include "ce/testing.h"
#include "ce/text.h"

using ce::testing::Child;
using ce::testing::tell_parent;

namespace {

std::u16string wide(const char* s) {
    return ce::from_utf8(s);
}

}  // namespace

// wait_event NAME: creates the auto-reset event, says "ready", reports its wait.
HU_CHILD_ROLE(wait_event) {
    auto name = wide(argv[1]);
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    tell_parent("ready");
    DWORD r = WaitForSingleObject(ev, 30000);
    tell_parent("wait " + std::to_string(r));
    return 0;
}

// set_event NAME: opens the event and sets it.
HU_CHILD_ROLE(set_event) {
    auto name = wide(argv[1]);
    HANDLE ev = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
    tell_parent(ev && SetEvent(ev) ? "set" : "error " + std::to_string(GetLastError()));
    return 0;
}

// hold_mutex NAME: creates the mutex, reports the last error and holds it until killed or
// told to go.
HU_CHILD_ROLE(hold_mutex) {
    auto name = wide(argv[1]);
    HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());
    tell_parent(m ? "created " + std::to_string(GetLastError()) : "failed");
    ce::testing::read_parent_line();
    return 0;
}

// use_mapping NAME: opens the mapping with a smaller size, checks the parent's pattern over
// the mapping's real size, and writes its answer at offset 1000.
HU_CHILD_ROLE(use_mapping) {
    auto name = wide(argv[1]);
    HANDLE m =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, name.c_str());
    DWORD error = GetLastError();
    auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 1804));
    if (!view) {
        tell_parent("map failed " + std::to_string(GetLastError()));
        return 1;
    }
    int good = 0;
    for (int i = 0; i < 1000; ++i) good += view[i] == static_cast<unsigned char>(i * 7);
    std::snprintf(reinterpret_cast<char*>(view + 1000), 32, "child %d", good);
    tell_parent("error " + std::to_string(error) + " good " + std::to_string(good));
    UnmapViewOfFile(view);
    CloseHandle(m);
    return 0;
}

namespace {

TEST(AcrossProcesses, EventSetInOneProcessWakesAWaiterInAnother) {
    Child waiter = Child::spawn("wait_event", {"EVENT_RDS_DATA_BUFFER_NOT_EMPTY"});
    ASSERT_EQ(waiter.read_line(), "ready");
    HANDLE ev = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Event_Rds_Data_Buffer_Not_Empty");
    ASSERT_NE(ev, nullptr);
    ASSERT_TRUE(SetEvent(ev));
    EXPECT_EQ(waiter.read_line(), "wait 0");
    EXPECT_EQ(waiter.wait(), 0);
    // The auto-reset event was consumed by the other process's wait.
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ev);

    HANDLE term = CreateEventW(nullptr, FALSE, FALSE, u"\\VuzIvad\\Mutex\\Configure\\Term.");
    Child setter = Child::spawn("set_event", {"\\VuzIvad\\Mutex\\Configure\\Term."});
    EXPECT_EQ(WaitForSingleObject(term, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(setter.read_line(), "set");
    CloseHandle(term);
}

TEST(AcrossProcesses, MappingWrittenByOneIsReadByTheOther) {
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1804,
                                  u"RDS_DATA_BUFFER_0");
    auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 1000; ++i) view[i] = static_cast<unsigned char>(i * 7);

    Child child = Child::spawn("use_mapping", {"rds_data_buffer_0"});
    EXPECT_EQ(child.read_line(), "error 183 good 1000");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(view + 1000), "child 1000");
    UnmapViewOfFile(view);
    CloseHandle(m);
}

TEST(AcrossProcesses, MutexNameLivesAsLongAsAHolderEvenWhenKilled) {
    Child first = Child::spawn("hold_mutex", {"ZAL_RADIO"});
    ASSERT_EQ(first.read_line(), "created 0");

    Child second = Child::spawn("hold_mutex", {"zal_radio"});
    EXPECT_EQ(second.read_line(), "created 183");
    second.send_line("go");
    EXPECT_EQ(second.wait(), 0);

    HANDLE mine = CreateMutexW(nullptr, FALSE, u"ZAL_RADIO");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(mine);

    first.kill(9);
    EXPECT_EQ(first.wait(), 128 + 9);

    Child third = Child::spawn("hold_mutex", {"ZAL_RADIO"});
    EXPECT_EQ(third.read_line(), "created 0") << "the killed holder's name must be free";
    third.send_line("go");
    EXPECT_EQ(third.wait(), 0);
}

TEST(AcrossProcesses, AMappingMadeAgainAfterItsLastHolderReadsAsZeros) {
    for (int round = 0; round < 2; ++round) {
        HANDLE m =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"zeros");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(std::count(view, view + 4096, 0), 4096) << "round " << round;
        std::fill(view, view + 4096, 0xA5);
        UnmapViewOfFile(view);
        CloseHandle(m);
    }
}

TEST(Mutex, OwnerReleasesOnceAndTheNameStaysWhileTheHandleIsOpen) {
    HANDLE m = CreateMutexW(nullptr, TRUE, u"ZAL_SKYWATCH");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    HANDLE again = CreateMutexW(nullptr, TRUE, u"ZAL_SKYWATCH");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(ReleaseMutex(again)) << "an existing mutex is not handed to a second creator";
    CloseHandle(again);
    CloseHandle(m);

    HANDLE fresh = CreateMutexW(nullptr, FALSE, u"ZAL_SKYWATCH");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(fresh);
}

}  // namespace
