// Waits on one or many objects: timeouts on the platform clock, the lowest-index rule,
// all-or-none, bad arguments, and objects of other areas.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cctype>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/kernel.h"
#include "ce/testing.h"
#include "ce/text.h"

namespace {

struct Events {
    explicit Events(int n, BOOL manual = FALSE) {
        for (int i = 0; i < n; ++i)
            handles.push_back(CreateEventW(nullptr, manual, FALSE, nullptr));
    }
    ~Events() {
        for (HANDLE h : handles) CloseHandle(h);
    }
    // Tests by taking: on an auto-reset event a true answer also resets it, so a second call would
    // return false.
    bool signalled(int i) const { return WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0; }
    std::vector<HANDLE> handles;
};

TEST(Timeout, EndsOnTheManualClockAtTheDeadlineAndNotBefore) {
    // From here platform time moves only through advance, so the 5000 ms run out when the test
    // says.
    ce::clock::use_manual();
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> returned{false};
    DWORD result = 0;
    std::thread waiter([&] {
        result = WaitForSingleObject(ev, 5000);
        returned = true;
    });
    while (ce::clock::sleepers() < 1) std::this_thread::yield();

    // The loop above holds until the waiter sleeps on the clock. Were time moved earlier, the wait
    // could start 4999 ms late, and the single step below would leave it far short of its
    // deadline.
    ce::clock::advance(4999);
    for (int i = 0; i < 20 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(returned.load()) << "returned before its deadline";

    ce::clock::advance(1);
    waiter.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ev);
}

struct AnyCase {
    const char* name;
    std::vector<int> set;  // indexes signalled before the wait
    DWORD result;
    std::vector<bool> left;  // signalled after the wait (auto-reset events)
};
void PrintTo(const AnyCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitAny : public ::testing::TestWithParam<AnyCase> {};

TEST_P(WaitAny, TakesTheLowestSignalledIndexOnly) {
    const auto& c = GetParam();
    Events ev(3);
    for (int i : c.set) SetEvent(ev.handles[i]);
    EXPECT_EQ(WaitForMultipleObjects(3, ev.handles.data(), FALSE, 0), c.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ev.signalled(i), c.left[i]) << "event " << i;
}

// TwoSet: events 1 and 2 are set, the wait returns WAIT_OBJECT_0 + 1 and resets only event 1, so
// event 2 is the one left signalled.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitAny,
    ::testing::Values(AnyCase{"NoneSet", {}, WAIT_TIMEOUT, {false, false, false}},
                      AnyCase{"LastSet", {2}, WAIT_OBJECT_0 + 2, {false, false, false}},
                      AnyCase{"TwoSet", {1, 2}, WAIT_OBJECT_0 + 1, {false, false, true}},
                      AnyCase{"AllSet", {0, 1, 2}, WAIT_OBJECT_0, {false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// An object of another area: a counter that each satisfied wait takes one from.
class Counter final : public ce::Waitable {
public:
    bool is_signalled() const override { return count.load() > 0; }
    // A failed exchange reloads v, so the loop tries again with the current count and stops at 0.
    // With one left and two takers, one swaps 1 for 0 and the other reads 0 and returns false; a
    // take can't push the count below zero.
    bool try_acquire() override {
        int v = count.load();
        while (v > 0)
            if (count.compare_exchange_weak(v, v - 1)) return true;
        return false;
    }
    // Goes through give so that waiters are woken too: one may have looked while the count was
    // taken and found nothing.
    void undo_acquire() override { give(); }
    void give() {
        // Raised before the notify, or a woken waiter could still read the old count and go back
        // to sleep.
        ++count;
        ce::hub::notify(wake_key());
    }
    std::atomic<int> count{0};
};

// Looks signalled but loses the take, as when another waiter takes it in between.
class TakenInBetween final : public ce::Waitable {
public:
    bool is_signalled() const override { return true; }
    bool try_acquire() override { return false; }
};

TEST(WaitAll, GivesBackWhatItTookWhenALaterObjectIsTakenInBetween) {
    Counter counter;
    counter.give();
    TakenInBetween other;
    // The counter stands first so that it is taken before the second object refuses.
    ce::Waitable* objects[] = {&counter, &other};
    // With the present time as the deadline the call gives up instead of waiting for an object
    // that can't be taken.
    EXPECT_FALSE(ce::wait_for_objects(objects, true, ce::clock::now_ms()));
    EXPECT_EQ(counter.count.load(), 1) << "the counter was kept by a wait that failed";
}

TEST(WaitAll, TakesNothingUnlessItCanTakeEverything) {
    Events ev(2);
    SetEvent(ev.handles[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, ev.handles.data(), TRUE, 0),
              static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ev.signalled(0)) << "wait-all consumed an event it could not use";

    // Event 0 needs setting again because the check above reset it.
    SetEvent(ev.handles[0]);
    SetEvent(ev.handles[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, ev.handles.data(), TRUE, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(ev.signalled(0));
    EXPECT_FALSE(ev.signalled(1));
}

TEST(WaitAll, WakesWhenTheLastObjectIsSignalled) {
    Events ev(2);
    SetEvent(ev.handles[1]);
    DWORD result = 0;
    std::thread waiter(
        [&] { result = WaitForMultipleObjects(2, ev.handles.data(), TRUE, INFINITE); });
    SetEvent(ev.handles[0]);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
}

// One faulty call: the flags pick what is spoiled in an otherwise good handle array, and count is
// passed as it stands.
struct BadCall {
    const char* what;
    DWORD count;
    bool null_array;
    bool bogus_handle;
    bool duplicate;
    DWORD error;
};
void PrintTo(const BadCall& c, std::ostream* os) {
    *os << c.what;
}

// GoogleTest takes no blanks in a test name, so the words are joined, each with a capital: "one
// object twice" becomes OneObjectTwice.
std::string name_of(const char* what) {
    std::string out;
    bool upper = true;
    for (const char* c = what; *c; ++c) {
        if (*c == ' ') {
            upper = true;
        } else {
            out += upper ? static_cast<char>(std::toupper(*c)) : *c;
            upper = false;
        }
    }
    return out;
}

class WaitArguments : public ::testing::TestWithParam<BadCall> {};

TEST_P(WaitArguments, FailWithWaitFailedAndTheReason) {
    const auto& c = GetParam();
    // One event more than a wait may take, so that even the "too many" case passes real handles.
    // All are manual-reset and set, so the events themselves give the wait no reason to time out;
    // only the arguments are at fault.
    Events ev(MAXIMUM_WAIT_OBJECTS + 1, TRUE);
    for (HANDLE h : ev.handles) SetEvent(h);
    // The spoiling is done on a copy; ev still closes each of its own handles once.
    std::vector<HANDLE> handles = ev.handles;
    if (c.bogus_handle) handles[1] = reinterpret_cast<HANDLE>(0x7777);
    if (c.duplicate) handles[1] = handles[0];
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.null_array ? nullptr : handles.data(), TRUE, 0),
              WAIT_FAILED)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitArguments,
    ::testing::Values(BadCall{"no objects", 0, false, false, false, ERROR_INVALID_PARAMETER},
                      BadCall{"too many", MAXIMUM_WAIT_OBJECTS + 1, false, false, false,
                              ERROR_INVALID_PARAMETER},
                      BadCall{"null array", 2, true, false, false, ERROR_INVALID_PARAMETER},
                      BadCall{"stale handle", 2, false, true, false, ERROR_INVALID_HANDLE},
                      BadCall{"one object twice", 2, false, false, true, ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return name_of(info.param.what); });

TEST(WaitSingle, ClosedHandleFailsAsInvalid) {
    // Created signalled, so a wait that still reached the event would return WAIT_OBJECT_0 and not
    // pass for a failure.
    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(ev);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(OtherAreasObjects, AreWaitedOnBesideEventsAndWakeTheWait) {
    auto counter = std::make_shared<Counter>();
    HANDLE handles[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), ce::insert_handle(counter)};
    DWORD result = 0;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, handles, FALSE, INFINITE); });
    counter->give();
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
    EXPECT_EQ(counter->count.load(), 0);

    // wait-all gives the counter back when the event is missing.
    counter->give();
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(counter->count.load(), 1);
    CloseHandle(handles[0]);
    CloseHandle(handles[1]);
}

// Named events shared by two processes, each thread of either waiting on an event of its
// own: every set wakes the waiter of that event and nobody else, as the hub counts.
constexpr int kWaitersEach = 8, kRounds = 4;

// Both processes build the same name from the same index, such as hub-wake-3, and so meet at one
// event.
std::u16string event_name(const char* what, int i) {
    return ce::from_utf8(std::string("hub-") + what + "-" + std::to_string(i));
}

// Threads [first, first + kWaitersEach): each takes its event kRounds times, answering
// each with its own answer event. Returns how many were woken more often than that.
int run_event_waiters(int first) {
    std::atomic<int> over{0};
    std::vector<std::thread> threads;
    for (int i = first; i < first + kWaitersEach; ++i) {
        // i is copied because the loop moves on while the thread runs; over can be shared by
        // reference since the threads are joined before it goes.
        threads.emplace_back([&, i] {
            HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, event_name("wake", i).c_str());
            HANDLE answer = CreateEventW(nullptr, FALSE, FALSE, event_name("answer", i).c_str());
            uint64_t before = ce::hub::wakes();
            for (int r = 0; r < kRounds; ++r) {
                WaitForSingleObject(wake, INFINITE);
                SetEvent(answer);
            }
            // Fewer wakes than rounds are fine, as a wait may find its event already set; more
            // means this thread was woken for something else.
            if (ce::hub::wakes() - before > kRounds) ++over;
            CloseHandle(wake);
            CloseHandle(answer);
        });
    }
    for (auto& t : threads) t.join();
    return over.load();
}

}  // namespace

// This process serves indexes 8 to 15 and the parent 0 to 7. The exit code is the number of
// threads woken too often, so 0 is success.
HU_CHILD_ROLE(event_waiters) {
    return run_event_waiters(kWaitersEach);
}

namespace {

TEST(WakeUps, EachSetWakesOnlyTheWaitersOfItsEventInEitherProcess) {
    // Made here first, so that both processes open the same events.
    std::vector<HANDLE> wake, answer;
    for (int i = 0; i < 2 * kWaitersEach; ++i) {
        wake.push_back(CreateEventW(nullptr, FALSE, FALSE, event_name("wake", i).c_str()));
        answer.push_back(CreateEventW(nullptr, FALSE, FALSE, event_name("answer", i).c_str()));
    }
    auto child = ce::testing::Child::spawn("event_waiters");
    int over_here = -1;
    std::thread here([&] { over_here = run_event_waiters(0); });
    uint64_t before = ce::hub::wakes();
    for (int r = 0; r < kRounds; ++r) {
        for (int i = 0; i < 2 * kWaitersEach; ++i) {
            SetEvent(wake[i]);
            // The answer is awaited before the next set: an auto-reset event set twice before it
            // is taken wakes only once, and a round would be lost.
            ASSERT_EQ(WaitForSingleObject(answer[i], 20000), WAIT_OBJECT_0) << "waiter " << i;
        }
    }
    here.join();
    EXPECT_EQ(over_here, 0) << "threads of this process woken by others' events";
    EXPECT_EQ(child.wait(), 0) << "threads of the other process woken by others' events";
    // This thread waited once per set, 16 events x 4 rounds, so at most 64 wakes are its due.
    EXPECT_LE(ce::hub::wakes() - before, uint64_t{2 * kWaitersEach * kRounds});
    for (HANDLE h : wake) CloseHandle(h);
    for (HANDLE h : answer) CloseHandle(h);
}

}  // namespace
