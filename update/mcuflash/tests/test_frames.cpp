// The protocol's frames without a line: building, checking, the signature layouts, the
// progress steps and the send thread's whole-frame writes.
#include <gtest/gtest.h>

#include <vector>

#include "MicomFrame.h"
#include "MicomUpdate.h"

using namespace mcuflash;

namespace {

std::vector<BYTE> Command(BYTE code, std::vector<BYTE> data) {
    std::vector<BYTE> out(300);
    out.resize(BuildCommandFrame(out, code, data));
    return out;
}

TEST(MicomFrames, CommandFramesCarryLengthSumAndEnd) {
    EXPECT_EQ(Command(MICOM_CMD_RESET, {}), (std::vector<BYTE>{0x01, 0x01, 0x00, 0xFF, 0x03}));
    EXPECT_EQ(Command(MICOM_CMD_SILICON_SIGNATURE, {}),
              (std::vector<BYTE>{0x01, 0x01, 0xC0, 0x3F, 0x03}));
    EXPECT_EQ(Command(MICOM_CMD_BAUD_RATE_SET, {0x08}),
              (std::vector<BYTE>{0x01, 0x02, 0x9A, 0x08, 0x5C, 0x03}));
    BYTE small[4];
    EXPECT_EQ(BuildCommandFrame(small, MICOM_CMD_RESET, {}), 0u);
}

TEST(MicomFrames, AWholeBlockGoesWithLengthZero) {
    std::vector<BYTE> block(256);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i);
    std::vector<BYTE> out(300);
    ASSERT_EQ(BuildDataFrame(out, block, false), 260u);
    EXPECT_EQ(out[0], MICOM_STX);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(out[259], MICOM_ETB);
    unsigned sum = 0;
    for (size_t i = 1; i <= 258; ++i) sum += out[i];
    EXPECT_EQ(sum & 0xFF, 0u);
    ASSERT_EQ(BuildDataFrame(out, block, true), 260u);
    EXPECT_EQ(out[259], MICOM_ETX);
}

TEST(MicomFrames, StatusFramesAreCheckedBeforeTheyCount) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool valid;
    };
    const Case cases[] = {
        {"ACK", {0x02, 0x01, 0x06, 0xF9, 0x03}, true},
        {"ACK without its ETX yet", {0x02, 0x01, 0x06, 0xF9}, false},
        {"data answer", {0x02, 0x02, 0x06, 0x06, 0xF2, 0x03}, true},
        {"wrong sum", {0x02, 0x01, 0x06, 0xF8, 0x03}, false},
        {"cut short", {0x02, 0x02, 0x06, 0x06}, false},
        {"length beyond the bytes", {0x02, 0xF0, 0x06, 0x0A, 0x03}, false},
        {"not STX", {0x01, 0x01, 0x06, 0xF9, 0x03}, false},
        {"one byte", {0x02}, false},
    };
    for (const auto& c : cases) {
        auto frame = CheckStatusFrame(c.bytes);
        EXPECT_EQ(frame.has_value(), c.valid) << c.what;
        if (frame) {
            EXPECT_EQ(frame->data[0], 0x06) << c.what;
        }
    }
    std::vector<BYTE> two = {0x02, 0x01, 0x06, 0xF9, 0x03, 0x02, 0x01, 0x15, 0xEA, 0x03};
    auto second = CheckStatusFrame(two, 5);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->data[0], 0x15);
    EXPECT_FALSE(CheckStatusFrame(two, 10));
}

// Signature data with the top bit set on every byte but the vendor code.
T_MICOM_STATUS SignatureData(int chip, DWORD last, BYTE blocks, size_t len) {
    T_MICOM_STATUS f;
    f.byLen = static_cast<BYTE>(len);
    for (auto& b : f.data) b = 0x80;
    f.data[0] = MICOM_VENDOR_CODE;
    int addr = chip == 0 ? 5 : chip == 1 ? 4 : 6;
    int name = chip == 0 ? 8 : chip == 1 ? 7 : 18;
    for (int i = 0; i < (chip == 2 ? 4 : 3); ++i)
        f.data[addr - 1 + i] = static_cast<BYTE>(0x80 | ((last >> (7 * i)) & 0x7F));
    for (int i = 0; i < 10; ++i) f.data[name - 1 + i] = static_cast<BYTE>(0x80 | ('A' + i));
    if (chip == 1) f.data[16] = static_cast<BYTE>(0x80 | blocks);
    return f;
}

TEST(MicomSignature, EachChipHasItsLayout) {
    struct Case {
        int chip;
        DWORD last;
        size_t len;
        const char16_t* name;
        BYTE blocks;
    };
    const Case cases[] = {
        {0, 0x01FFFF, 17, u"ABCDEFGHI", 0},
        {1, 0x00FFFF, 17, u"ABCDEFGHIJ", 8},
        {2, 0x0FFFFFF, 27, u"ABCDEFGHIJ", 0},
    };
    for (const auto& c : cases) {
        auto sig =
            DecodeSignature(static_cast<BYTE>(c.chip), SignatureData(c.chip, c.last, 8, c.len));
        ASSERT_TRUE(sig) << c.chip;
        EXPECT_EQ(sig->dwLastAddress, c.last) << c.chip;
        EXPECT_EQ(std::u16string(sig->szDeviceName), c.name) << c.chip;
        EXPECT_EQ(sig->byBlockCount, c.blocks) << c.chip;
    }
}

TEST(MicomSignature, WrongVendorShortFrameOrUnknownChipIsRefused) {
    auto wrongVendor = SignatureData(0, 0xFFFF, 0, 17);
    wrongVendor.data[0] = 0x11;
    EXPECT_FALSE(DecodeSignature(0, wrongVendor));
    EXPECT_FALSE(DecodeSignature(2, SignatureData(2, 0xFFFF, 0, 17)));  // chip 2 needs 27
    EXPECT_FALSE(DecodeSignature(1, SignatureData(1, 0xFFFF, 4, 16)));  // block count is D17
    EXPECT_FALSE(DecodeSignature(3, SignatureData(0, 0xFFFF, 0, 27)));
}

TEST(MicomProgress, RaisesFollowTheFrameCount) {
    auto raises = [](DWORD last) {
        DWORD frames = FrameCount(last), n = 0;
        for (DWORD i = 0; i < frames; ++i) n += FrameRaisesProgress(i, frames);
        return n;
    };
    EXPECT_EQ(FrameCount(0x00FFFF), 256u);
    EXPECT_EQ(raises(0x00FFFF), 52u);  // step 5: frames 0, 5, ..., 255
    EXPECT_EQ(raises(0x002FFF), 48u);
    EXPECT_EQ(raises(0x000FFF), 16u);  // fewer than 48 frames: every frame
    EXPECT_EQ(FrameCount(0x0000FE), 0u);
    EXPECT_EQ(FrameCount(0xFFFFFFFF), 0x1000000u);
}

TEST(MicomSend, APartialWriteIsFollowedByTheRest) {
    std::vector<BYTE> frame = Command(MICOM_CMD_BAUD_RATE_SET, {0x08});
    std::vector<BYTE> wire;
    std::vector<DWORD> asked;
    size_t done = WriteWholeFrame(frame, [&](const BYTE* p, DWORD n, DWORD* wrote) {
        asked.push_back(n);
        *wrote = n < 4 ? n : 4;
        wire.insert(wire.end(), p, p + *wrote);
        return true;
    });
    EXPECT_EQ(done, frame.size());
    EXPECT_EQ(wire, frame);
    EXPECT_EQ(asked, (std::vector<DWORD>{6, 2}));

    int calls = 0;
    done = WriteWholeFrame(frame, [&](const BYTE*, DWORD, DWORD* wrote) {
        *wrote = calls++ ? 0 : 1;
        return calls < 3;
    });
    EXPECT_EQ(done, 1u);  // a write that fails or writes nothing gives the frame up
}

}  // namespace
