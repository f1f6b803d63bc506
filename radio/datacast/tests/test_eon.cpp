// Other networks: the table, the traffic-announcement request and the visit (state 6).
#include <gtest/gtest.h>

#include "FakeTuner.h"

namespace {

// Drives the other-networks table and the AF manager together: frequencies and flags fed to eon
// fill a table keyed by PI, and a traffic announcement found there becomes a request that af works
// through one Pass at a time. Both objects hold the same fake link, so a test steers time and
// switches by setting its fields. The tuner is a shared fake and is therefore reset and registered
// before af starts. SetUp leaves af following on 9010, with network 0xD3C2 known on 9500 and its
// TP flag received twice.
struct EonFixture : ::testing::Test {
    FakeManager link;
    CAfManager af{&link};
    CTransactorEon eon{&af, &link};

    void SetUp() override {
        FakeTuner::Reset();
        FakeTuner::Register(af);
        af.SetSwitches(1, 0, 1, 0);
        af.Start(9010, 0);
        for (int i = 0; i < 6; ++i) af.Pass();  // following in state 3
        ASSERT_EQ(af.State(), 3u);
        eon.InputFreq(0xD3C2, 9500);
        eon.InputTp(0xD3C2, 1);
        eon.InputTp(0xD3C2, 1);
    }
    // Runs one Pass so that the manager can act on a request, which means each call also moves af
    // on by a step.
    bool RequestQueued() {
        af.Pass();
        return af.State() == 6 || af.SubState6() != 0;
    }
};

TEST_F(EonFixture, TaOfATrafficNetworkRequestsOneVisitPer120Seconds) {
    eon.InputTa(0xD3C2, 1);
    eon.InputTa(0xD3C2, 1);
    EXPECT_TRUE(RequestQueued());
    // Within 120 s nothing more is asked for.
    CAfManager other(&link);
    // The test never starts this second manager, so only the table's own bookkeeping is looked at.
    // It shares link, whose seconds field is its clock.
    CTransactorEon eon2(&other, &link);
    eon2.InputFreq(0xD3C2, 9500);
    eon2.InputTp(0xD3C2, 1);
    eon2.InputTp(0xD3C2, 1);
    eon2.InputTa(0xD3C2, 1);
    eon2.InputTa(0xD3C2, 1);
    T_RDS_ON_RECORD r;
    ASSERT_TRUE(eon2.Find(0xD3C2, &r));
    EXPECT_EQ(r.dwHoldOff, 120u);
    // The request at 0 set the hold-off to 0 + 120. At 119 the flags are dropped and the count
    // stays 0; at exactly 120 a request passes again and sets 120 + 120 = 240.
    link.seconds = 119;
    eon2.InputTa(0xD3C2, 1);
    eon2.InputTa(0xD3C2, 1);
    eon2.Find(0xD3C2, &r);
    EXPECT_EQ(r.dwHoldOff, 120u);
    EXPECT_EQ(r.byTaCount, 0);
    link.seconds = 120;
    eon2.InputTa(0xD3C2, 1);
    eon2.InputTa(0xD3C2, 1);
    eon2.Find(0xD3C2, &r);
    EXPECT_EQ(r.dwHoldOff, 240u);
}

TEST_F(EonFixture, WithEonOffTheCountIsClearedAndNothingIsAsked) {
    link.eonOn = false;
    eon.InputTa(0xD3C2, 1);
    eon.InputTa(0xD3C2, 1);
    T_RDS_ON_RECORD r;
    eon.Find(0xD3C2, &r);
    EXPECT_EQ(r.byTaCount, 0);
    EXPECT_FALSE(RequestQueued());
}

TEST_F(EonFixture, TheTwentyFirstNetworkReplacesTheOldestUpdated) {
    for (WORD i = 0; i < 19; ++i) {  // with 0xD3C2 the table is full
        link.seconds = 100 + i;
        eon.InputFreq(static_cast<WORD>(0x1000 + i), 9000);
    }
    link.seconds = 200;
    eon.InputFreq(0x2000, 9100);
    T_RDS_ON_RECORD r;
    EXPECT_TRUE(eon.Find(0x2000, &r));
    EXPECT_FALSE(eon.Find(0xD3C2, &r));  // updated at 0, the oldest
    EXPECT_TRUE(eon.Find(0x1000, &r));
}

TEST_F(EonFixture, Variant4AddsBothFrequenciesToTheTableAndTheStoredNetworks) {
    ASSERT_EQ(af.LoadNetworkPool(3, 18, TRUE), 1);
    CNetworkRecord stored;
    stored.SetCurrent(9300);
    stored.SetPi(0xD3C2);
    af.WithPool([&](CNetworkPool& p) { return p.SavePreset(4, &stored); });
    // The high byte 0x0A is code 10, 8750 + 10 * 10 = 8850, and the low byte 0x14 is code 20,
    // 8950. They join 9500 in the table and 9300 in preset 4, which is matched by its PI, so both
    // counts reach 3.
    eon.InputVariant(0xD3C2, 4, 0x0A14);
    T_RDS_ON_RECORD r;
    ASSERT_TRUE(eon.Find(0xD3C2, &r));
    EXPECT_EQ(r.byCount, 3);
    EXPECT_EQ(r.adwFreq[1], 8850u);
    EXPECT_EQ(r.adwFreq[2], 8950u);
    auto net = af.WithPool([&](CNetworkPool& p) { return p.Preset(4)->byCount; });
    EXPECT_EQ(net, 3);
}

TEST_F(EonFixture, AVisitBelow200EndsAtOnceAndOneAbove200IsTakenUntilQuit) {
    eon.InputFreq(0xD3C2, 9600);
    FakeTuner::Get().afLevels = {{9500, 150}, {9600, 199}};
    eon.InputTa(0xD3C2, 1);
    eon.InputTa(0xD3C2, 1);
    for (int i = 0; i < 4; ++i) af.Pass();
    EXPECT_TRUE(FakeTuner::Get().changes.empty());
    EXPECT_EQ(af.State(), 5u);  // pause, then wait again

    // Another announcement, this time on a strong frequency with the right PI.
    FakeTuner::Get().afLevels = {{9500, 230}, {9600, 150}};
    // 500 is well past the hold-off of 120 left by the first request, which would otherwise block
    // this one.
    link.seconds = 500;
    for (int i = 0; i < 3; ++i) af.Pass();  // back in state 2/3
    eon.InputTa(0xD3C2, 0);
    eon.InputTa(0xD3C2, 1);
    eon.InputTa(0xD3C2, 1);
    for (int i = 0; i < 4 && af.SubState6() != 3; ++i) af.Pass();
    ASSERT_EQ(af.SubState6(), 3u);
    EXPECT_EQ(FakeTuner::Get().changes.back(), (std::pair<DWORD, int>{9500, 1}));
    EXPECT_FALSE(link.eonEnabled);
    // During the visit the PI must be that of the announcing network, and the link supplies the TP
    // and TA flags of the visited station.
    af.InputPi(0xD3C2);
    link.tp = link.ta = true;
    af.Pass();
    af.Pass();
    EXPECT_EQ(af.EonTaActive(), 1u);
    af.QuitEonTa();
    af.Pass();
    EXPECT_EQ(FakeTuner::Get().changes.back(), (std::pair<DWORD, int>{9010, 0}));
    EXPECT_EQ(af.EonTaActive(), 0u);
    EXPECT_TRUE(link.eonEnabled);
}

}  // namespace
