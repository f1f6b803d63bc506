// The decoder's block examination and the group ring, without threads; and the decoder's
// thread started and ended.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RdsDecoder.h"
#include "RdsGroupBuffer.h"
#include "ce/kernel.h"

namespace {

DWORD Word(WORD info, int id, bool ok = true) {
    return RdsBlockWord(info, id, ok);
}

struct DecoderFixture : ::testing::Test {
    CRdsGroupBuffer ring;
    CRdsDecoder dec{&ring, nullptr};
    T_RDS_BLOCK_RING blocks{};

    void SetUp() override {
        // Accepting without the thread: Pump sees the accept flag change on its first pass.
        dec.UseCallerThread();
        dec.Start();
    }
    void TearDown() override { dec.DeInit(); }

    // Writes words into the ring as the driver would and lets the decoder take them.
    void Feed(const std::vector<DWORD>& words) {
        dec.Pump(blocks, blocks.dwWriteIndex);  // first pass syncs the read index
        for (DWORD w : words) {
            blocks.adwBlock[blocks.dwWriteIndex] = w;
            blocks.dwWriteIndex = (blocks.dwWriteIndex + 1) % kRdsRingSlots;
        }
        dec.Pump(blocks, blocks.dwWriteIndex);
    }
    std::vector<T_RDS_GROUP> Groups() {
        std::vector<T_RDS_GROUP> out;
        while (ring.IsNotEmpty()) out.push_back(ring.Pop());
        return out;
    }
};

struct SequenceCase {
    const char* name;
    std::vector<DWORD> words;
    size_t groups;
};

TEST_F(DecoderFixture, OnlyCompleteGroupsInOrderReachTheRing) {
    const std::vector<SequenceCase> cases = {
        {"ABCD", {Word(1, 0), Word(2, 1), Word(3, 2), Word(4, 3)}, 1},
        {"ABD then ABCD",
         {Word(1, 0), Word(2, 1), Word(4, 3), Word(1, 0), Word(2, 1), Word(3, 2), Word(4, 3)},
         1},
        {"C not received", {Word(1, 0), Word(2, 1), Word(3, 2, false), Word(4, 3)}, 0},
        {"bit 26 set", {Word(1, 0), Word(2, 1), Word(3, 2) | 1u << 26, Word(4, 3)}, 0},
        {"bit 16 set", {Word(1, 0), Word(2, 1) | 1u << 16, Word(3, 2), Word(4, 3)}, 0},
        {"bit 22 set", {Word(1, 0) | 1u << 22, Word(2, 1), Word(3, 2), Word(4, 3)}, 0},
        {"only bit 23 of the status",
         {Word(1, 0), Word(2, 1), (Word(3, 2) & ~(3u << 24)), Word(4, 3)},
         0},
        {"D C swapped", {Word(1, 0), Word(2, 1), Word(4, 3), Word(3, 2)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(c.words);
        auto g = Groups();
        ASSERT_EQ(g.size(), c.groups);
        if (!g.empty()) {
            EXPECT_EQ(g[0].awBlock[0], 1);
            EXPECT_EQ(g[0].awBlock[3], 4);
        }
        Feed({Word(0, 3, false)});  // back to expecting A
        Groups();
    }
}

TEST_F(DecoderFixture, QualityCountsEveryFourthWordsValidity) {
    std::vector<DWORD> words;
    for (int i = 0; i < 8; ++i) {  // two groups: both sampled words (the D blocks) valid
        words.push_back(Word(1, i % 4));
    }
    Feed(words);
    EXPECT_EQ(dec.Quality(), 2);
    // A bad fourth word enters a 0.
    Feed({Word(1, 0), Word(2, 1), Word(3, 2), Word(4, 3) | 1u << 26});
    EXPECT_EQ(dec.Quality(), 2);
    dec.Stop();
    EXPECT_EQ(dec.Quality(), 0);
}

// A pause around a retune keeps the history: the station found after the jump is judged by
// the blocks counted so far and its own, not from zero. Words sent while paused are skipped.
TEST_F(DecoderFixture, APauseKeepsTheQualityAndSkipsWhatCameMeanwhile) {
    std::vector<DWORD> group{Word(1, 0), Word(2, 1), Word(3, 2), Word(4, 3)};
    Feed(group);
    Feed(group);
    ASSERT_EQ(dec.Quality(), 2);
    dec.Pause();
    EXPECT_FALSE(dec.Accepting());
    Feed(group);
    EXPECT_EQ(Groups().size(), 2u);  // the two before the pause
    EXPECT_EQ(dec.Quality(), 2);
    dec.Resume();
    Feed(group);
    EXPECT_EQ(dec.Quality(), 3);
    EXPECT_EQ(Groups().size(), 1u);
}

TEST_F(DecoderFixture, WriteIndexOutOfRangeIsNoDataAndLeavesTheReadIndex) {
    Feed({Word(1, 0), Word(2, 1)});
    const DWORD before = dec.ReadIndex();
    dec.Pump(blocks, 500);
    dec.Pump(blocks, 0xFFFFFFFF);
    EXPECT_EQ(dec.ReadIndex(), before);
    // Decoding goes on where it was.
    Feed({Word(3, 2), Word(4, 3)});
    EXPECT_EQ(Groups().size(), 1u);
}

TEST(DecoderThread, EndsWhenDeInitComesBeforeTheThreadFirstRuns) {
    CRdsGroupBuffer ring;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The window is between the thread's start and its first line: many rounds to meet it.
    for (int i = 0; i < 200; ++i) {
        CRdsDecoder dec{&ring, event};
        ASSERT_EQ(dec.CreateThread(), 1);
        ASSERT_EQ(dec.DeInit(), 1) << "round " << i;
    }
    CloseHandle(event);
}

// The radio starts and stops decoding from its own threads while the decoder's thread passes
// over the ring.
TEST(DecoderThread, StartAndStopFromAnotherThreadMeetThePassOverTheRing) {
    CRdsGroupBuffer ring;
    CRdsDecoder dec{&ring, nullptr};
    dec.UseCallerThread();
    T_RDS_BLOCK_RING blocks{};
    for (DWORD i = 0; i < kRdsRingSlots; ++i) blocks.adwBlock[i] = Word(WORD(i), int(i % 4));
    std::atomic<bool> done{false};
    std::thread pump([&] {
        for (DWORD w = 0; !done; w = (w + 4) % kRdsRingSlots) dec.Pump(blocks, w);
    });
    for (int i = 0; i < 2000; ++i) {
        dec.Start();
        dec.Stop();
    }
    done = true;
    pump.join();
    // The race detector build shows it when the two threads share a plain counter.
    dec.Stop();
    EXPECT_FALSE(dec.Accepting());
    EXPECT_EQ(dec.Quality(), 0);
}

TEST(GroupRing, AFullRingDropsTheNewestGroupsAndKeepsTheQueued) {
    CRdsGroupBuffer ring;
    for (WORD i = 0; i < 150; ++i) {
        ring.StoreA(i);
        ring.StoreB(0);
        ring.StoreC(0);
        ring.StoreDAndCommit(0);
    }
    EXPECT_EQ(ring.Dropped(), 150u - (CRdsGroupBuffer::kGroups - 1));
    std::vector<WORD> got;
    while (ring.IsNotEmpty()) got.push_back(ring.Pop().awBlock[0]);
    ASSERT_EQ(got.size(), CRdsGroupBuffer::kGroups - 1u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i);
    T_RDS_GROUP empty = ring.Pop();
    EXPECT_EQ(empty.awBlock[0] | empty.awBlock[1] | empty.awBlock[2] | empty.awBlock[3], 0);
}

}  // namespace
