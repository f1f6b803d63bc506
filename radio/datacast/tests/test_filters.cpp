// The station-data filters on the manual clock: PI, PS, the flags, radio text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PiPsFilter.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"
#include "ce/clock.h"

namespace {

// Feeds the station-data filters directly, without a parser or threads, and checks when each one
// starts and stops giving an answer. PI, names and flags must repeat before they are believed: a
// PI counts as fast after two equal inputs and as stable after five, and one different PI discards
// both answers. Radio text is instead shown as soon as it is complete. Reading can change state,
// since fetching a name or text clears its new mark and a stale flag reading resets its filter, so
// the order of calls matters in these tests.
TEST(PiFilter, FastAtTwoStableAtFiveAndClearedByAnotherPi) {
    CPiFilter f;
    WORD pi = 0;
    f.Input(0x1234);
    EXPECT_FALSE(f.GetFast(&pi));
    f.Input(0x1234);
    EXPECT_TRUE(f.GetFast(&pi));
    EXPECT_EQ(pi, 0x1234);
    EXPECT_FALSE(f.GetStable(&pi));
    f.Input(0x1234);
    f.Input(0x1234);
    EXPECT_FALSE(f.GetStable(&pi));
    EXPECT_EQ(f.Input(0x1234), 1);  // became stable with the fifth
    EXPECT_TRUE(f.GetStable(&pi));
    f.Input(0x4321);
    EXPECT_FALSE(f.GetFast(&pi));
    EXPECT_FALSE(f.GetStable(&pi));
}

// Sends one whole name as four segments of two characters and adds each result to the running
// total, so callers compare totals over several names. The name is read by index, needs eight
// characters and may contain a zero.
void SendName(CPsAssembly& ps, const char* name, int* accepted) {
    for (int seg = 0; seg < 4; ++seg)
        *accepted += ps.Input(seg, name[2 * seg], name[2 * seg + 1], nullptr);
}

TEST(PsAssembly, AcceptedAtTheSecondIdenticalCompleteName) {
    CPsAssembly ps;
    int accepted = 0;
    SendName(ps, "RADIO 1 ", &accepted);
    EXPECT_EQ(accepted, 0);
    EXPECT_FALSE(ps.CheckNew());
    SendName(ps, "RADIO 1 ", &accepted);
    EXPECT_EQ(accepted, 1);
    EXPECT_TRUE(ps.CheckNew());
    SendName(ps, "RADIO 1 ", &accepted);
    EXPECT_EQ(accepted, 1);  // a repeat is not new
    char out[8];
    EXPECT_EQ(ps.Get(out), 1);
    EXPECT_EQ(std::string(out, 8), "RADIO 1 ");
    EXPECT_FALSE(ps.CheckNew());
}

TEST(PsAssembly, NeverAcceptsAlternatingNamesOrMixedHalves) {
    CPsAssembly ps;
    int accepted = 0;
    // Each name arrives complete ten times, but never twice in a row.
    for (int i = 0; i < 20; ++i) SendName(ps, i % 2 ? "NEWS    " : "MUSIC   ", &accepted);
    EXPECT_EQ(accepted, 0);
    // Halves of two names that alternate segment by segment never make a name twice.
    for (int i = 0; i < 20; ++i) {
        // Even rounds build "abcdEFGH" and odd rounds "ABCDefgh", so a complete name always
        // differs from the one before.
        const char* a = i % 2 ? "ABCDEFGH" : "abcdefgh";
        ps.Input(0, a[0], a[1], nullptr);
        ps.Input(1, a[2], a[3], nullptr);
        const char* b = i % 2 ? "abcdefgh" : "ABCDEFGH";
        accepted += ps.Input(2, b[4], b[5], nullptr);
        accepted += ps.Input(3, b[6], b[7], nullptr);
    }
    EXPECT_EQ(accepted, 0);
    char out[8];
    EXPECT_EQ(ps.Get(out), 0);
}

TEST(PsAssembly, ANameWithCharacterZeroNeverCompletes) {
    CPsAssembly ps;
    int accepted = 0;
    // The zero is the first character of segment 1, so that segment keeps the name incomplete
    // however often it is sent.
    for (int i = 0; i < 5; ++i) SendName(ps, "AB\0DEFGH", &accepted);
    EXPECT_EQ(accepted, 0);
}

struct FlagFreshness : ::testing::Test {
    void SetUp() override { ce::clock::use_manual(); }
};

TEST_F(FlagFreshness, FreshAt5000MsStaleAndResetAt5001) {
    CTransactorTp tp;
    for (int i = 0; i < 5; ++i) tp.Input(1);
    BYTE v = 0;
    // The limit is inclusive: a value 5000 ms old is still given, and one more millisecond makes
    // it stale.
    ce::clock::advance(5000);
    EXPECT_EQ(tp.GetStable(&v), 1);
    EXPECT_EQ(v, 1);
    ce::clock::advance(1);
    EXPECT_EQ(tp.GetStable(&v), 0);
    // The stale reading reset the filter: a fresh group alone does not bring it back.
    tp.Input(1);
    EXPECT_EQ(tp.GetFast(&v), 0);
    tp.Input(1);
    EXPECT_EQ(tp.GetFast(&v), 1);
}

TEST_F(FlagFreshness, AlternatingFlagNeverReachesTheFastCount) {
    CTransactorTp tp;
    BYTE v;
    // Every input differs from the one before, so the run of equal values never gets past one.
    for (BYTE x : {1, 0, 1, 0}) tp.Input(x);
    EXPECT_EQ(tp.GetFast(&v), 0);
}

TEST_F(FlagFreshness, MusicSpeechStartsUnknown) {
    CTransactorMS ms;
    BYTE v = 7;
    EXPECT_EQ(ms.GetFast(&v), 0);
    // 0 is a real reading here, so only the return value tells it from the unknown state at the
    // start.
    ms.Input(0);
    ms.Input(0);
    EXPECT_EQ(ms.GetFast(&v), 1);
    EXPECT_EQ(v, 0);
}

// Fetches the text and clears its new mark. The length is bounded because a text of 64 characters
// has no terminating zero.
std::string Text(CTransactorRt& rt) {
    char buf[64];
    if (!rt.Get(buf, true)) return "<none>";
    return std::string(buf, strnlen(buf, 64));
}

TEST(RadioText, CarriageReturnEndsTheTextAndRestIsZero) {
    CTransactorRt rt;
    rt.Input2A(0, 0, 'H' << 8 | 'E', 'L' << 8 | 'L');
    EXPECT_FALSE(rt.CheckNew());
    rt.Input2A(0, 1, 'O' << 8 | '\r', 0);
    EXPECT_TRUE(rt.CheckNew());
    char buf[64];
    ASSERT_EQ(rt.Get(buf, true), 1);
    EXPECT_EQ(std::string(buf, 5), "HELLO");
    for (int i = 5; i < 64; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_FALSE(rt.CheckNew());
}

TEST(RadioText, SegmentsInAnyOrderAndTheAbSwitchKeepsTheShownText) {
    CTransactorRt rt;
    // The carriage return in segment 1 fixes the end, but segment 0 is still missing, so the text
    // completes only with the next call.
    rt.Input2A(1, 1, 'O' << 8 | 'N', 'E' << 8 | '\r');
    rt.Input2A(1, 0, 'T' << 8 | 'E', 'X' << 8 | 'T');
    EXPECT_EQ(Text(rt), "TEXTONE");
    rt.Input2A(0, 0, 'T' << 8 | 'W', 'O' << 8 | '\r');  // new flag, complete at once
    EXPECT_EQ(Text(rt), "TWO");
    rt.Input2A(1, 0, 'T' << 8 | 'H', 'R' << 8 | 'E');  // flag flips: incomplete
    EXPECT_EQ(Text(rt), "TWO");
}

TEST(RadioText, Group2BHoldsThirtyTwoCharacters) {
    CTransactorRt rt;
    // Each 2B group carries two characters, so 16 addresses give 32 and the text completes without
    // a carriage return.
    for (DWORD a = 0; a < 16; ++a) rt.Input2B(0, a, static_cast<WORD>(('a' + a) << 8 | ('A' + a)));
    std::string t = Text(rt);
    EXPECT_EQ(t.size(), 32u);
    EXPECT_EQ(t.substr(0, 4), "aAbB");
}

TEST(RadioText, ExpiresThreeHundredSecondsAfterTheLastGroup) {
    CTransactorRt rt;
    rt.Input2A(0, 0, 'A' << 8 | '\r', 0);
    char buf[64];
    // Clears the new mark, so that the one seen after the 300th step can only come from the
    // expiry.
    rt.Get(buf, true);
    for (int i = 0; i < 299; ++i) rt.AgeStep();
    EXPECT_EQ(Text(rt), "A");
    rt.AgeStep();
    EXPECT_TRUE(rt.CheckNew());
    EXPECT_EQ(Text(rt), "<none>");
}

}  // namespace
