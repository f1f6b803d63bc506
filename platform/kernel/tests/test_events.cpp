// Events: reset modes and initial states, named events shared by handles, the name's
// lifetime, and a watch that sleeps until a set event is taken.
#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/kernel.h"
#include "ce/waitable.h"

namespace {

struct InitialStateCase {
    const char* name;
    BOOL manual;
    BOOL initial;
    DWORD first_wait;
    DWORD second_wait;
};
void PrintTo(const InitialStateCase& c, std::ostream* os) {
    *os << c.name;
}

class EventInitialState : public ::testing::TestWithParam<InitialStateCase> {};

TEST_P(EventInitialState, ResetModeDecidesWhetherAWaitConsumesTheSignal) {
    const auto& c = GetParam();
    HANDLE ev = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 0), c.first_wait);
    EXPECT_EQ(WaitForSingleObject(ev, 0), c.second_wait);
    ASSERT_TRUE(SetEvent(ev));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(ev));
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ev);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EventInitialState,
    ::testing::Values(InitialStateCase{"AutoClear", FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      InitialStateCase{"AutoSet", FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      InitialStateCase{"ManualClear", TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      InitialStateCase{"ManualSet", TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NamedEvent, SecondCreateSharesTheFirstEventWithItsResetMode) {
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, u"EVENT_RDS_DATA_BUFFER_NOT_EMPTY");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Another case, and a manual-reset request: still the same auto-reset event.
    HANDLE second = CreateEventW(nullptr, TRUE, TRUE, u"event_rds_data_buffer_not_empty");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_NE(first, second);

    EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(first);
    CloseHandle(second);
}

TEST(NamedEvent, NameIsGoneWithTheLastHandleAndStartsCleanAgain) {
    const char16_t* name = u"\\VuzIvad\\Mutex\\Configure\\Term.";
    SetLastError(0);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, name);
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    CloseHandle(ev);
    CloseHandle(opened);

    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name), nullptr);
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(fresh);
}

TEST(EventCalls, FailCleanlyOnWhatIsNoEvent) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0x1234), mutex}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    CloseHandle(mutex);

    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(EventModify(ev, EVENT_PULSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(EventModify(ev, 77));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(EventModify(ev, EVENT_SET));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    CloseHandle(ev);
}

TEST(AutoResetEvent, OneSetWakesExactlyOneOfTwoWaiters) {
    ce::clock::use_manual();  // so that waiting threads show in sleepers()
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (WaitForSingleObject(ev, 100000) == WAIT_OBJECT_0) ++woken;
    };
    std::thread a(waiter), b(waiter);
    while (ce::clock::sleepers() < 2) std::this_thread::yield();

    SetEvent(ev);
    while (woken.load() < 1) std::this_thread::yield();
    // Give a wrongly woken second waiter every chance to show up.
    for (int i = 0; i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    SetEvent(ev);
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    CloseHandle(ev);
}

// A thread that set an event sleeps until a wait takes it or a reset clears it, woken by
// whoever did: a SetEvent meanwhile leaves it asleep, and so does a wait on a manual-reset
// event, which takes nothing.
struct WatchCase {
    const char* name;
    BOOL manual;
    bool ended_by_reset;  // else by a wait
};
void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << c.name;
}

struct Watcher {
    HANDLE event;
    ce::hub::Key key;
    std::atomic<bool> ended{false}, rescue{false};

    static DWORD run(LPVOID p) {
        auto* me = static_cast<Watcher*>(p);
        ce::hub::Interest in{me->key, ce::hub::key_of(me)};
        for (;;) {
            const uint32_t mark = in.mark();
            if (!ce::watch_event_taken(me->event) || me->rescue) break;
            in.sleep(mark, ce::clock::kForever);
        }
        me->ended = true;
        return 0;
    }
};

class EventWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(EventWatch, SleepsUntilTheEventIsTakenOrReset) {
    const auto& c = GetParam();
    HANDLE ev = CreateEventW(nullptr, c.manual, TRUE, nullptr);
    auto event = ce::lookup_as<ce::Waitable>(ev);
    ASSERT_TRUE(event);
    Watcher w{ev, event->wake_key()};
    HANDLE thread = CreateThread(nullptr, 0, &Watcher::run, &w, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    auto asleep = [&] { return ce::hub::wait_others_waiting(60000) && !w.ended; };

    EXPECT_TRUE(asleep());
    SetEvent(ev);
    EXPECT_TRUE(asleep()) << "a set event is not taken";
    if (c.manual) {
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(asleep()) << "a wait on a manual-reset event takes nothing";
    }
    if (c.ended_by_reset)
        ResetEvent(ev);
    else
        EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    // Real time, whatever clock an earlier test left: a faulty watcher sleeps on.
    for (int i = 0; i < 5000 && !w.ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(w.ended) << "the watcher was not woken";
    w.rescue = true;
    ce::hub::notify(ce::hub::key_of(&w));
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(ev);
}

INSTANTIATE_TEST_SUITE_P(Modes, EventWatch,
                         ::testing::Values(WatchCase{"AutoTakenByAWait", FALSE, false},
                                           WatchCase{"AutoEndedByAReset", FALSE, true},
                                           WatchCase{"ManualEndedByAReset", TRUE, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventWatch, IsOverAtOnceForAClearEventOrWhatIsNoEvent) {
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_FALSE(ce::watch_event_taken(ev));
    EXPECT_FALSE(ce::watch_event_taken(mutex));
    EXPECT_FALSE(ce::watch_event_taken(nullptr));
    SetEvent(ev);
    EXPECT_TRUE(ce::watch_event_taken(ev));
    EXPECT_TRUE(ce::watch_event_taken(ev)) << "watching takes nothing";
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(ce::watch_event_taken(ev));
    CloseHandle(mutex);
    CloseHandle(ev);
}

}  // namespace
