// Group dispatch into the filters, the AF manager and the other-networks table.
#include <gtest/gtest.h>

#include "AfManager.h"
#include "RdsParser.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"
#include "ce/clock.h"

namespace {

class FakeLink : public IRdsManagerLink, public IEonContext {
public:
    DWORD Seconds() const override { return seconds; }
    BYTE Quality() const override { return quality; }
    int PauseDecoder() override { return 1; }
    int ResumeDecoder() override { return 1; }
    bool FastTp() override { return false; }
    bool FastTa() override { return false; }
    void ResetTpTa() override {}
    void EnableEon(bool) override {}
    bool TaOn() const override { return true; }
    bool EonOn() const override { return true; }
    DWORD seconds = 0;
    BYTE quality = 32;
};

struct ParserFixture : ::testing::Test {
    FakeLink link;
    CAfManager af{&link};
    CTransactorPty pty;
    CTransactorTp tp;
    CTransactorTa ta;
    CTransactorMS ms;
    CTransactorRt rt;
    CTransactorCt ct;
    CTransactorEon eon{&af, &link};
    CRdsGroupBuffer ring;
    CRdsParser parser;

    void SetUp() override {
        ce::clock::use_manual();
        parser.SetReceivers({&af, &pty, &tp, &ta, &ms, &rt, &ct, &eon});
        parser.UseCallerThread(&ring);
        parser.Start();
        // The AF manager running and following, as after a start.
        af.Start(9010, 0);
        af.Pass();  // start message: run mode 1
        af.Pass();  // state 1: AF following on
    }
    void Send(WORD a, WORD b, WORD c, WORD d, int times = 1) {
        for (int i = 0; i < times; ++i) parser.Dispatch(T_RDS_GROUP{{a, b, c, d}});
    }
};

TEST_F(ParserFixture, Group0AFeedsFlagsAfAndPs) {
    // B = 0x0408: TP 1, TA 0, MS 1, PTY 0, segment 0; C: AF codes 230 (count) and 10.
    Send(0xD00F, 0x0408, 230 << 8 | 10, 'A' << 8 | 'B', 2);
    BYTE v = 9;
    EXPECT_EQ(tp.GetFast(&v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ta.GetFast(&v), 1);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(ms.GetFast(&v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(pty.GetFast(&v), 1);
    EXPECT_EQ(v, 0);
    WORD pi = 0;
    EXPECT_EQ(af.PiFilter().GetFast(&pi), 1);
    EXPECT_EQ(pi, 0xD00F);
    EXPECT_EQ(af.Record().Count(), 2u);
    EXPECT_EQ(af.Record().Freq(1), 8850u);
}

TEST_F(ParserFixture, Group15AIsIgnoredAnd15BFeedsFlagsTwice) {
    Send(0xD00F, 0xF000, 0xD00F, 0xF000);
    BYTE v;
    EXPECT_EQ(tp.GetFast(&v), 0);
    // 15B: TP 1, TA 1 in block B and again in block D: one group makes them fast.
    Send(0xD00F, 0xF810 | 1 << 10, 0xD00F, 0xF810 | 1 << 10);
    EXPECT_EQ(tp.GetFast(&v), 1);
    EXPECT_EQ(ta.GetFast(&v), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(ParserFixture, Group2ARadioTextAnd4AClockTime) {
    Send(0xD00F, 0x2000, 'H' << 8 | 'I', '\r' << 8, 1);
    char buf[64];
    ASSERT_EQ(rt.Get(buf, true), 1);
    EXPECT_EQ(std::string(buf), "HI");
    // 4A: MJD 58849, 10:15 UTC, +1 h.
    const DWORD mjd = 58849;
    Send(0xD00F, static_cast<WORD>(0x4000 | mjd >> 15), static_cast<WORD>((mjd & 0x7FFF) << 1 | 0),
         static_cast<WORD>(10 << 12 | 15 << 6 | 2));
    auto now = ct.Current();
    EXPECT_EQ(now.byHour, 11);
    EXPECT_EQ(now.byMinute, 15);
    EXPECT_EQ(now.byDay, 1);
}

TEST_F(ParserFixture, Group14FeedsTheOtherNetworksTable) {
    // 14A variant 4, C = 0x0A14: 88.5 and 89.5 MHz for PI 0xD3C2.
    Send(0xD00F, 0xE004 | 1 << 4, 0x0A14, 0xD3C2);
    T_RDS_ON_RECORD on;
    ASSERT_TRUE(eon.Find(0xD3C2, &on));
    EXPECT_EQ(on.byCount, 2);
    EXPECT_EQ(on.adwFreq[0], 8850u);
    EXPECT_EQ(on.adwFreq[1], 8950u);
}

}  // namespace
