// The frame codec and the catalogue of ids: building, the reader's cuts over damaged and
// trickled streams, and how each received id is treated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/BtFrame.h"
#include "system/BtLog.h"
#include "system/BtMessages.h"

using namespace btlink;

namespace {

// Builds one whole frame and returns its bytes as a copy, so the result outlives the local frame.
// The tests damage or join these copies to make their streams. The length goes to BuildFrame as
// one BYTE, and data beyond 22 bytes gives no frame.
std::vector<BYTE> Bytes(BYTE id, std::vector<BYTE> data) {
    auto frame = BuildFrame(id, static_cast<BYTE>(data.size()), data.data());
    EXPECT_TRUE(frame);
    auto b = FrameBytes(*frame);
    return {b.begin(), b.end()};
}

void Append(std::vector<BYTE>& to, const std::vector<BYTE>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The reader's sink. It keeps each id with a copy of the data cut to the frame's len, so padding
// never shows up in a comparison.
struct Seen {
    std::vector<std::pair<BYTE, std::vector<BYTE>>> frames;
    void operator()(const T_BT_MSG& f) {
        auto d = FrameData(f);
        frames.emplace_back(f.id, std::vector<BYTE>(d.begin(), d.end()));
    }
};

// Collects log lines for as long as it lives. The sink holds a pointer to this object, so the
// destructor must take it out before the lines go.
struct LogWatch {
    std::vector<std::string> lines;
    LogWatch() {
        SetLogSink([this](const std::string& l) { lines.push_back(l); });
    }
    ~LogWatch() { SetLogSink(nullptr); }
};

TEST(BtFrame, FramesCarryStartIdLenAndZeroPadding) {
    EXPECT_EQ(Bytes(BT_INIT_REQ, {}), (std::vector<BYTE>{0xEF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Data starts at byte 3, after start, id and len: four digits fill bytes 3 to 6, and byte 7 is
    // the first of the padding.
    std::vector<BYTE> pin = Bytes(BT_PIN_CODE_RES, {'1', '2', '3', '4'});
    EXPECT_EQ(pin.size(), 25u);
    EXPECT_EQ(pin[2], 4);
    EXPECT_EQ(pin[6], '4');
    EXPECT_EQ(pin[7], 0);

    // The data field holds 22 bytes, so 22 is the last length accepted. A null pointer passes only
    // when the length is 0.
    BYTE data[23] = {};
    EXPECT_FALSE(BuildFrame(1, 23, data));
    EXPECT_TRUE(BuildFrame(1, 22, data));
    EXPECT_FALSE(BuildFrame(1, 1, nullptr));
    EXPECT_TRUE(BuildFrame(1, 0, nullptr));
    T_BT_SEND_RECORD record;
    record.id = BT_INQ_REQ;
    record.len = 1;
    record.data[0] = 10;
    EXPECT_EQ(FrameBytes(*BuildFrame(record))[3], 10);
}

TEST(BtFrame, CopiesAreBoundedByLenAndRoom) {
    T_BT_MSG f;
    f.len = 200;  // as a damaged frame might say
    for (BYTE i = 0; i < 22; ++i) f.data[i] = i;
    EXPECT_EQ(FrameData(f).size(), 22u);
    BYTE out[30] = {};
    // From offset 6, 22 - 6 = 16 bytes remain although len says 200. The smaller of what remains
    // and the room in the target decides, hence 4 below, and an offset of 22 leaves nothing.
    EXPECT_EQ(CopyFrameData(f, 6, out, 30), 16u);
    EXPECT_EQ(out[0], 6);
    EXPECT_EQ(CopyFrameData(f, 6, out, 4), 4u);
    EXPECT_EQ(CopyFrameData(f, 22, out, 4), 0u);
    f.len = 3;
    EXPECT_EQ(CopyFrameData(f, 1, out, 30), 2u);
    // An offset past len must give 0; an unsigned 3 - 5 would otherwise wrap to a huge count.
    EXPECT_EQ(CopyFrameData(f, 5, out, 30), 0u);
}

TEST(BtFrame, ReaderDeliversEachGoodFrameOnceInOrder) {
    const auto a = Bytes(BT_STATE_IND, {2});
    const auto b = Bytes(BT_CALLER_ID_IND, {'0', '1', '0'});
    const auto c = Bytes(BT_UART_IND, {});
    std::vector<BYTE> bad = Bytes(40, {});
    bad[2] = 40;  // len above 22

    struct Case {
        const char* what;
        std::vector<BYTE> stream;
        std::vector<BYTE> ids;
        size_t chunk;  // bytes per Feed; 0 all at once
    };
    std::vector<Case> cases;
    {
        std::vector<BYTE> s = a;
        Append(s, b);
        Append(s, c);
        cases.push_back({"clean", s, {8, 46, 74}, 0});
        cases.push_back({"trickled byte by byte", s, {8, 46, 74}, 1});
        // Seven does not divide 25, so chunks straddle the frame borders at bytes 25 and 50, and
        // the last of the 75 bytes come as a chunk of five.
        cases.push_back({"trickled in sevens", s, {8, 46, 74}, 7});
    }
    {
        std::vector<BYTE> s = {0x55};
        Append(s, a);
        s.push_back(0x13);
        Append(s, b);
        cases.push_back({"stray bytes before and between", s, {8, 46}, 0});
    }
    {
        std::vector<BYTE> s = a;
        Append(s, bad);
        Append(s, b);
        cases.push_back({"len 40 between good frames", s, {8, 46}, 0});
    }
    {
        std::vector<BYTE> s = a;
        std::vector<BYTE> lost = b;
        // Byte 10 is padding, as the three digits sit in bytes 3 to 5. The shortened frame
        // therefore still yields id 46, taking the next frame's 0xEF as its 25th byte. What is
        // left of that frame starts with 74 and is skipped until the last frame's start byte.
        lost.erase(lost.begin() + 10);  // a byte lost on the line
        Append(s, lost);
        Append(s, c);
        Append(s, a);
        // The damaged frame swallows the next start byte; that one frame is lost.
        cases.push_back({"a lost byte costs one frame", s, {8, 46, 8}, 0});
    }
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.what);
        BtFrameReader reader;
        Seen seen;
        auto sink = [&](const T_BT_MSG& f) { seen(f); };
        if (c2.chunk == 0) {
            reader.Feed(c2.stream, sink);
        } else {
            for (size_t i = 0; i < c2.stream.size(); i += c2.chunk)
                reader.Feed(
                    std::span(c2.stream).subspan(i, std::min(c2.chunk, c2.stream.size() - i)),
                    sink);
        }
        std::vector<BYTE> ids;
        for (auto& f : seen.frames) ids.push_back(f.first);
        EXPECT_EQ(ids, c2.ids);
    }
}

TEST(BtFrame, APartialFrameWaitsSilentlyAndBurstsKeepTheirOrder) {
    LogWatch log;
    BtFrameReader reader;
    Seen seen;
    auto sink = [&](const T_BT_MSG& f) { seen(f); };
    auto frame = Bytes(BT_INQ_RSLT, {1, 2, 3, 4, 5, 6});
    // One byte short of a frame: nothing is delivered and all 24 bytes stay pending until the next
    // Feed.
    reader.Feed(std::span(frame).first(24), sink);
    EXPECT_TRUE(seen.frames.empty());
    EXPECT_EQ(reader.Pending(), 24u);
    reader.Feed(std::span(frame).subspan(24), sink);
    ASSERT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.frames[0].second, (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(log.lines.empty());

    std::vector<BYTE> burst = {0, 0, 0};  // idle zero bytes are not worth a line
    for (int i = 0; i < 200; ++i) Append(burst, Bytes(BT_PB_IND_END, {static_cast<BYTE>(i)}));
    // Emptied so that index i below is the i-th frame of the burst.
    seen.frames.clear();
    reader.Feed(burst, sink);
    ASSERT_EQ(seen.frames.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen.frames[i].second[0], i);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(reader.Pending(), 0u);

    // Bytes that begin no frame: one line with their count, once a start byte ends them,
    // however they came in.
    reader.Feed(std::vector<BYTE>{0x42}, sink);
    reader.Feed(std::vector<BYTE>{0x17, 0, 0x99}, sink);
    // Four bytes have been skipped over two feeds, but the run is still open, so no line is
    // written yet.
    EXPECT_TRUE(log.lines.empty());
    seen.frames.clear();
    reader.Feed(Bytes(BT_PB_IND_END, {7}), sink);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "[BT STD]  4 byte(s) skipped: they begin no frame\n");
    ASSERT_EQ(seen.frames.size(), 1u);
    // The total also counts the three idle zeros that were never logged: 3 + 4 = 7. The zero
    // between 0x17 and 0x99 belongs to the logged run of four.
    EXPECT_EQ(reader.SkippedBytes(), 7u);
}

TEST(BtMessages, ReceivedIdsAreHandledIgnoredOrUndefined) {
    struct Case {
        BYTE id;
        IndicationKind kind;
    };
    // Id 2 is BT_INIT_REQ, which the link itself sends, so it is undefined when received. 130 and
    // 131 mark the upper edge of the handled ids, and 24 is a gap among the lower ones.
    const Case cases[] = {
        {0, IndicationKind::Undefined},   {2, IndicationKind::Undefined},
        {131, IndicationKind::Undefined}, {255, IndicationKind::Undefined},
        {24, IndicationKind::Undefined},  {35, IndicationKind::Ignored},
        {79, IndicationKind::Ignored},    {1, IndicationKind::Handled},
        {74, IndicationKind::Handled},    {121, IndicationKind::Handled},
        {130, IndicationKind::Handled},
    };
    // The cast makes a failure print the id as a number; a BYTE would come out as a character.
    for (const Case& c : cases) EXPECT_EQ(BT_IndicationKind(c.id), c.kind) << int(c.id);
    EXPECT_STREQ(BT_MessageName(BT_CONNECT_CMLT), "BT_CONNECT_CMLT");
    // An unknown id gives an empty text, not a null pointer; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(BT_MessageName(200), "");
    EXPECT_STREQ(BT_ResultText(RES_OK), "::RES_OK\n");
    EXPECT_STREQ(BT_ResultText(RES_CAN_NOT_HANDLE_MSG), "::RES_CAN_NOT_HANDLE_MSG\r\n");
    // A result code with no text of its own falls back to the general error line.
    EXPECT_STREQ(BT_ResultText(9), "::ERROR\r\n");
}

}  // namespace
