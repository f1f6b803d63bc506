// The AF states driven pass by pass with a fake tuner, no thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeTuner.h"

namespace {

struct AfFixture : ::testing::Test {
    FakeManager link;
    CAfManager af{&link};

    void SetUp() override {
        FakeTuner::Reset();
        FakeTuner::Register(af);
    }
    void Passes(int n) {
        for (int i = 0; i < n; ++i) af.Pass();
    }
    // Started on 9010 with PI 0xD3C2 confirmed and the given alternatives announced.
    void StartFollowing(std::initializer_list<BYTE> afCodes, BOOL rateHigh = 1) {
        af.SetSwitches(1, 0, rateHigh, 0);
        af.Start(9010, 0);
        Passes(2);  // start message, state 1
        for (int i = 0; i < 5; ++i) af.InputPi(0xD3C2);
        for (BYTE c : afCodes) af.InputAfPair(c, 0);
        Passes(4);  // pause of 3 s (two passes), state 2 done, state 3
        ASSERT_EQ(af.State(), 3u);
    }
};

// The radio releases the stored network from its seek thread while the AF thread reads
// the selection (the race detector build shows an unguarded write).
TEST_F(AfFixture, TheNetworkIsReleasedFromAnotherThreadWhileOneIsSelected) {
    ASSERT_EQ(af.LoadNetworkPool(2, 6, TRUE), 1);
    const int first = af.LoadBandNetwork(1, nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread selector([&] {
        while (!done) af.LoadBandNetwork(1, nullptr, nullptr);
    });
    for (int i = 0; i < 2000; ++i) af.ReleaseNetwork();
    done = true;
    selector.join();
    EXPECT_EQ(af.ReleaseNetwork(), 1);
    EXPECT_EQ(af.LoadBandNetwork(1, nullptr, nullptr), first);
}

TEST_F(AfFixture, WithAfOffTheManagerWaitsAndNeverCallsTheTuner) {
    af.SetSwitches(0, 0, 0, 0);
    af.Start(9010, 0);
    std::vector<DWORD> states;
    for (int i = 0; i < 8; ++i) {
        af.Pass();
        if (states.empty() || states.back() != af.State()) states.push_back(af.State());
    }
    EXPECT_EQ(states, (std::vector<DWORD>{0, 1, 5, 2}));
    EXPECT_EQ(af.CycleTime(), 3000);
    EXPECT_EQ(FakeTuner::Get().calls, 0);
}

TEST_F(AfFixture, ASeekCheckStaysInWaitAndFollowWithoutMeasuring) {
    af.SetSwitches(1, 0, 1, 0);
    af.Start(9010, 1);
    for (int i = 0; i < 12; ++i) {
        af.Pass();
        EXPECT_TRUE(af.State() != 4 && af.State() != 6);
    }
    EXPECT_EQ(FakeTuner::Get().calls, 0);
}

TEST_F(AfFixture, AWeakStationSearchesAllEntriesAndTakesAnAlternativeAbove200) {
    for (BYTE best : {BYTE{201}, BYTE{200}}) {
        SCOPED_TRACE(best);
        SetUp();
        CAfManager local(&link);
        FakeTuner::Register(local);
        local.SetSwitches(1, 0, 1, 0);
        local.Start(9010, 0);
        local.Pass();
        local.Pass();
        for (int i = 0; i < 5; ++i) local.InputPi(0xD3C2);
        for (BYTE c : {10, 20, 30, 40, 50}) local.InputAfPair(c, 0);
        for (int i = 0; i < 4; ++i) local.Pass();
        ASSERT_EQ(local.State(), 3u);
        FakeTuner::Get().level = 170;
        FakeTuner::Get().afLevels = {
            {8850, 150}, {8950, best}, {9050, 120}, {9150, 90}, {9250, 60}};
        local.Pass();
        ASSERT_EQ(FakeTuner::Get().searches, (std::vector<DWORD>{6}));
        local.Pass();
        EXPECT_EQ(local.State(), best > 200 ? 4u : 3u);
    }
}

TEST_F(AfFixture, AChangeToAWrongPiGoesBackToTheTunedFrequency) {
    StartFollowing({10});
    FakeTuner::Get().level = 170;
    FakeTuner::Get().afLevels = {{8850, 230}};
    Passes(2);  // search, then state 4
    ASSERT_EQ(af.State(), 4u);
    af.Pass();  // sub-state 1: retune
    ASSERT_EQ(FakeTuner::Get().changes.size(), 1u);
    EXPECT_EQ(FakeTuner::Get().changes[0].first, 8850u);
    af.InputPi(0x1234);  // captured while waiting
    Passes(2);           // refused, back
    ASSERT_EQ(FakeTuner::Get().changes.size(), 2u);
    EXPECT_EQ(FakeTuner::Get().changes[1], (std::pair<DWORD, int>{9010, 0}));
    EXPECT_TRUE(FakeTuner::Get().changeEnds.empty());
    EXPECT_EQ(af.Record().Freq(0), 9010u);
    af.Pass();
    EXPECT_EQ(af.State(), 5u);  // pause of 5 s before following again
}

TEST_F(AfFixture, AChangeToTheRightPiMakesTheAlternativeCurrent) {
    StartFollowing({10});
    FakeTuner::Get().level = 170;
    FakeTuner::Get().afLevels = {{8850, 230}};
    Passes(3);
    af.InputPi(0xD3C2);
    af.Pass();
    EXPECT_EQ(FakeTuner::Get().changeEnds, (std::vector<int>{0}));
    EXPECT_EQ(af.Record().Freq(0), 8850u);
    EXPECT_EQ(af.Record().Freq(1), 9010u);
}

TEST_F(AfFixture, AFrequencyWithoutRdsIsLeftAfterThirtyTriesWithPiZero) {
    StartFollowing({10});
    FakeTuner::Get().level = 170;
    FakeTuner::Get().afLevels = {{8850, 230}};
    Passes(3);
    ASSERT_EQ(af.SubState4(), 2u);
    for (int i = 0; i < 28; ++i) {  // tries 2 to 29, 100 ms apart
        af.Pass();
        ASSERT_EQ(af.CycleTime(), 100);
    }
    af.Pass();  // the 30th: no PI
    af.Pass();  // back
    ASSERT_EQ(FakeTuner::Get().changes.back().first, 9010u);
    EXPECT_EQ(af.Record().Pi(1), 0);
}

TEST_F(AfFixture, MediumLevelChecksOneAlternativePerDivisorCycle) {
    StartFollowing({10, 20}, /*rateHigh=*/0);
    FakeTuner::Get().level = 190;
    link.quality = 20;
    Passes(2);                                     // with the cycle of the start, three of four
    EXPECT_TRUE(FakeTuner::Get().checks.empty());  // divisor 4
    FakeTuner::Get().afLevels = {{8850, 216}};
    af.Pass();
    EXPECT_EQ(FakeTuner::Get().checks, (std::vector<DWORD>{8850}));
    af.Pass();
    EXPECT_EQ(af.State(), 4u);  // taken: PI unknown
}

TEST_F(AfFixture, NoRdsForTenMinutesStartsAPiSearch) {
    StartFollowing({10});
    link.quality = 0;
    FakeTuner::Get().level = 200;
    int passes = 0;
    while (FakeTuner::Get().piSearches.empty() && passes < 1000) {
        af.Pass();
        ++passes;
    }
    EXPECT_EQ(FakeTuner::Get().piSearches, (std::vector<WORD>{0xD3C2}));
    EXPECT_EQ(passes, 501);  // 600000 ms of 1200 ms cycles, then one more
}

TEST_F(AfFixture, AfCodesOfGroup0A) {
    af.Start(9010, 0);
    Passes(2);
    af.InputAfPair(224, 10);
    EXPECT_EQ(af.Record().Count(), 0u);
    af.InputAfPair(250, 10);
    EXPECT_EQ(af.Record().Count(), 0u);
    af.InputAfPair(230, 10);
    EXPECT_EQ(af.Record().Count(), 2u);
    EXPECT_EQ(af.Record().Freq(1), 8850u);
    af.InputAfPair(205, 204);
    EXPECT_EQ(af.Record().Freq(2), 10790u);
}

TEST_F(AfFixture, ClosedCallbacksReachNoTuner) {
    StartFollowing({10});
    ASSERT_EQ(af.CloseCallbacks(0), 1);
    int before = FakeTuner::Get().calls;
    FakeTuner::Get().level = 170;
    Passes(20);
    EXPECT_EQ(FakeTuner::Get().calls, before);
}

}  // namespace
