// Threads: handles signalled at the end with the exit code, priorities, the stand-in for
// TerminateThread, and re-entrant critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ce/hub.h"
#include "ce/kernel.h"

namespace {

// Holds a thread at go until the test lets it end. Both events are manual-reset, so once set they
// stay set. The thread works on the test's own Gate, which has to outlive that use: the tests wait
// for the thread or for done before they return.
struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> tid{0};
    ~Gate() {
        CloseHandle(go);
        CloseHandle(done);
    }
};

DWORD WINAPI wait_then_return_42(LPVOID p) {
    auto* gate = static_cast<Gate*>(p);
    gate->tid = GetCurrentThreadId();
    WaitForSingleObject(gate->go, INFINITE);
    SetEvent(gate->done);
    return 42;
}

TEST(Thread, HandleIsSignalledAtTheEndWithTheExitCode) {
    Gate gate;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, wait_then_return_42, &gate, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    // The thread can't get past go, which is still unset, so neither check depends on timing.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    // Compared only now because tid is 0 until the thread has run.
    EXPECT_EQ(id, gate.tid.load()) << "the id CreateThread reports is the thread's own";
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "stays signalled";
    EXPECT_TRUE(CloseHandle(t));
}

// A thread CreateThread started is one the hub knows from the start, so that a program
// asking whether its threads all wait never misses one that has not waited yet.
TEST(Thread, IsKnownToTheHubAsRunningFromItsStart) {
    std::atomic<bool> release{false};
    // The thread spins with yield and never waits on an object, so the hub must count it as
    // running. The check comes straight after CreateThread, perhaps before the thread has run at
    // all.
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            while (!static_cast<std::atomic<bool>*>(p)->load()) std::this_thread::yield();
            return 0;
        },
        &release, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(ce::hub::others_waiting());
    release = true;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST(Thread, RunsOnAfterItsHandleIsClosed) {
    Gate gate;
    HANDLE t = CreateThread(nullptr, 0, wait_then_return_42, &gate, 0, nullptr);
    // Closed while the thread is held at go; from here done is the only sign that it runs on.
    ASSERT_TRUE(CloseHandle(t));
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(gate.done, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(t, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Thread, PriorityTakesThePlatformsRangeOnly) {
    Gate gate;
    HANDLE t = CreateThread(nullptr, 0, wait_then_return_42, &gate, 0, nullptr);
    for (HANDLE h : {t, GetCurrentThread()}) {
        // Lower numbers are more urgent here: time-critical is 0 and idle is 7, so -1 and 8 below
        // lie just outside the range.
        for (int p = THREAD_PRIORITY_TIME_CRITICAL; p <= THREAD_PRIORITY_IDLE; ++p)
            EXPECT_TRUE(SetThreadPriority(h, p)) << p;
        for (int p : {-1, 8, 251}) {
            SetLastError(0);
            EXPECT_FALSE(SetThreadPriority(h, p)) << p;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }
    EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(0x5554), 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetEvent(gate.go);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

// Splits the stop in two: quit is the request, finish lets the thread really end. finished is set
// last, so a TerminateThread that returns before the thread is through finds it still false.
struct Worker {
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> finished{false};
    ~Worker() {
        CloseHandle(quit);
        CloseHandle(finish);
    }
};

DWORD WINAPI slow_to_stop(LPVOID p) {
    auto* w = static_cast<Worker*>(p);
    WaitForSingleObject(w->quit, INFINITE);
    WaitForSingleObject(w->finish, INFINITE);  // still busy after being asked to quit
    w->finished = true;
    return 0;
}

TEST(TerminateThread, WaitsForTheThreadToEndAndReportsTheGivenCode) {
    Worker w;
    HANDLE t = CreateThread(nullptr, 0, slow_to_stop, &w, 0, nullptr);
    SetEvent(w.quit);
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    std::atomic<bool> terminated{false};
    // TerminateThread blocks here, so it runs on a second thread while the test keeps hold of
    // finish.
    std::thread owner([&] {
        EXPECT_TRUE(TerminateThread(t, 99));
        // The owner frees what the thread used right after this call.
        EXPECT_TRUE(w.finished.load()) << "returned while the thread still ran";
        terminated = true;
    });
    // Time for an early return to show. A slow machine can't fail the check, since the thread
    // can't end before finish is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(terminated.load());
    SetEvent(w.finish);
    owner.join();

    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 99u);
    // An ended thread keeps its code.
    EXPECT_TRUE(TerminateThread(t, 5));
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 99u);
    CloseHandle(t);
}

DWORD WINAPI terminate_self(LPVOID p) {
    HANDLE self = *static_cast<HANDLE*>(p);
    // The result travels out as the exit code: 1 if the call succeeded, else its error, which the
    // test expects to be ERROR_INVALID_PARAMETER (87).
    return TerminateThread(self, 1) ? 1 : GetLastError();
}

TEST(TerminateThread, RefusesToWaitForItself) {
    HANDLE self = nullptr;
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The handle is known only after CreateThread returns, so the thread gets a pointer to the
    // variable and a gate to wait at. self must be set before the gate opens, or the thread would
    // pass a null handle.
    struct Args {
        HANDLE* self;
        HANDLE gate;
    } args{&self, gate};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            WaitForSingleObject(a->gate, INFINITE);
            return terminate_self(a->self);
        },
        &args, 0, nullptr);
    self = t;
    SetEvent(gate);
    WaitForSingleObject(t, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(t);
    CloseHandle(gate);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreadsUntilFullyLeft) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // the same thread again: must not deadlock

    std::atomic<bool> fully_left{false};
    std::atomic<bool> entered_early{false};
    std::thread other([&] {
        EnterCriticalSection(&cs);
        entered_early = !fully_left.load();
        LeaveCriticalSection(&cs);
    });
    LeaveCriticalSection(&cs);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room to misbehave
    // Set before the last leave: the other thread may enter the moment that leave is done, and a
    // later store would make a rightful entry look early.
    fully_left = true;
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_FALSE(entered_early.load()) << "another thread got in after one of two leaves";
    DeleteCriticalSection(&cs);
}

}  // namespace
