// The phone's window-free rules: address texts, the settings record, the status icons, the
// page bar's arithmetic and the call key's choice.
#include <gtest/gtest.h>

#include <string>

#include "BtCore.h"

using namespace bluetooth;

namespace {

// Checks the phone's plain rules by calling them with fixed values, with no window or module
// running. The cases share no state and can run in any order. Most go through a table or list of
// inputs and add the input to the failure message, so that a failing row can be told from the
// others. The settings cases also read and build records byte by byte, which pins the file layout:
// the switch at 0, the address text at 4, the slot at 28, 32 bytes in all.
TEST(BtAddress, TwelveHexDigitsOfEitherCaseAreTakenAndAnythingElseIsRefused) {
    const struct {
        std::u16string text;
        bool ok;
    } cases[] = {
        {u"001122AABBCC", true},  {u"001122aabbcc", true},   {u"001122AaBbCc", true},
        {u"001122AABBC", false},  {u"001122AABBCCD", false}, {u"", false},
        {u"00112GAABBCC", false}, {u"00:11:22:AA", false},   {u"0011 2AABBCC", false},
    };
    for (const auto& c : cases) {
        auto bytes = TranslateAddr(c.text);
        EXPECT_EQ(bytes.has_value(), c.ok) << std::string(c.text.begin(), c.text.end());
        // EXPECT does not stop the test, so the result is checked again before it is dereferenced.
        // Every accepted row spells the same address, hence one expected value.
        if (bytes && c.ok) {
            const std::array<BYTE, 6> expected{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
            EXPECT_EQ(*bytes, expected);
        }
    }
    const BYTE addr[6] = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
    EXPECT_EQ(AddrText(addr), u"0A1B00FF0120");
}

TEST(BtConfig, TheRecordHoldsSwitchUnpaddedAddressAndSlot) {
    T_BT_CONFIG_VALUES v;
    v.autoConnect = 1;
    const BYTE addr[6] = {0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};
    std::copy(addr, addr + 6, v.addr);
    v.slot = 3;
    const auto rec = BuildConfig(v);
    EXPECT_EQ(rec[0], 1);
    // The switch is four bytes, low byte first: 1 is stored as 01 00 00 00.
    EXPECT_EQ(rec[1] | rec[2] | rec[3], 0);
    std::u16string text;
    // Puts each UTF-16 character together from its low and high byte; the shift binds tighter than
    // the OR.
    for (int i = 0; i < 12; ++i)
        text += static_cast<char16_t>(rec[4 + 2 * i] | rec[5 + 2 * i] << 8);
    // Each byte is written without a leading zero: A, 1B, 0, FF, 1, 20 make nine characters, and
    // three zero characters fill the field of twelve.
    EXPECT_EQ(text, std::u16string(u"A1B0FF120") + std::u16string(3, u'\0'));
    EXPECT_EQ(rec[28], 3);
    auto back = ParseConfig(rec);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->autoConnect, 1u);
    EXPECT_EQ(back->slot, 3);

    // A twelve-character text fills the field without a terminator.
    const BYTE wide[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    std::copy(wide, wide + 6, v.addr);
    const auto full = BuildConfig(v);
    // Byte 26 is the low half of the twelfth character. The slot follows at 28, so a terminator
    // written after the text would overwrite it.
    EXPECT_EQ(full[4 + 22], u'F');
    EXPECT_EQ(full[28], 3);
}

TEST(BtConfig, ASlotOutsideTheTableCountsAsZeroAndAShortFileIsRefused) {
    for (DWORD slot : {8u, 0xFFu, 0x100u, 0xFFFFFFFFu}) {
        std::array<BYTE, BT_CONFIG_SIZE> rec{};
        rec[0] = 1;
        // Stores the slot low byte first: 0x100 becomes 00 01 00 00. A slot out of range is read
        // as 0, while the record is still accepted and its switch kept.
        for (int i = 0; i < 4; ++i) rec[28 + i] = static_cast<BYTE>(slot >> (8 * i));
        auto v = ParseConfig(rec);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->slot, 0) << slot;
        EXPECT_EQ(v->autoConnect, 1u);
    }
    // One byte less and one byte more than the record's 32: only the exact size is taken.
    std::array<BYTE, 31> shorter{};
    EXPECT_FALSE(ParseConfig(shorter));
    std::array<BYTE, 33> longer{};
    EXPECT_FALSE(ParseConfig(longer));
}

TEST(BtIcons, SignalAndBatteryFrames) {
    const struct {
        int level;
        int signal, battery;
    } cases[] = {
        {0, 0, 1}, {1, 0, 1}, {2, 1, 1}, {3, 2, 2},    {4, 3, 3},
        {5, 4, 4}, {6, 0, 1}, {9, 0, 1}, {15, -1, -1},
    };
    for (const auto& c : cases) {
        // Puts the same level into both fields, so level 3 gives 0x00030003 and one row serves
        // both functions. Levels 6 and 9 show the same frames as level 0, and 15 gives -1 for
        // both.
        const DWORD value = static_cast<DWORD>(c.level) << 16 | static_cast<DWORD>(c.level);
        EXPECT_EQ(SignalFrame(value), c.signal) << c.level;
        EXPECT_EQ(BatteryFrame(value), c.battery) << c.level;
    }
    // Only bits 16-23 and 0-7 count.
    EXPECT_EQ(SignalFrame(0x0F030000u), 2);
    EXPECT_EQ(BatteryFrame(0x0000FF03u), 2);
}

TEST(BtPageBar, ThumbAndPageStayInsideTheTravelForAnyPageCount) {
    EXPECT_EQ(PageBarThumbTop(0, 1), 0);
    EXPECT_EQ(PageBarThumbTop(0, 2), 0);
    EXPECT_EQ(PageBarThumbTop(1, 2), 151);
    // A page past the last one is held at the end of the travel, 151.
    EXPECT_EQ(PageBarThumbTop(9, 2), 151);
    EXPECT_EQ(PageBarIndexAt(0, 2), 0);
    EXPECT_EQ(PageBarIndexAt(151, 2), 1);
    // With two pages the change lies at the middle of the travel, 75.5: pixel 75 is still page 0,
    // pixel 76 is page 1.
    EXPECT_EQ(PageBarIndexAt(75, 2), 0);
    EXPECT_EQ(PageBarIndexAt(76, 2), 1);
    // 2000 contacts make 400 pages: more pages than pixels, no division by zero.
    for (int pages : {151, 152, 400, 1000}) {
        EXPECT_EQ(PageBarIndexAt(0, pages), 0) << pages;
        EXPECT_EQ(PageBarIndexAt(151, pages), pages - 1) << pages;
        const int mid = PageBarIndexAt(75, pages);
        EXPECT_GT(mid, 0) << pages;
        EXPECT_LT(mid, pages - 1) << pages;
        EXPECT_LE(PageBarThumbTop(pages - 1, pages), 151);
    }
    // A position beyond the travel gives the last page, index 2 of three.
    EXPECT_EQ(PageBarIndexAt(500, 3), 2);
}

TEST(BtCallKey, TheChoiceByLinkStatePendingRequestAndNumber) {
    using A = CallAction;
    // Without hands-free the key goes to the service codes, whatever else is set. With a request
    // pending the state decides and the number is ignored: 3 transfers, 1 accepts, 0 and 2 drop
    // it. Otherwise the number decides: empty redials, the single digit 5 is a memory dial, and
    // longer ones are dialled, apart from the microphone test's code.
    const struct {
        bool hf;
        BYTE state;
        bool pending;
        std::u16string number;
        A action;
    } cases[] = {
        {false, 0, false, u"0123", A::ServiceCodes},
        {false, 3, true, u"", A::ServiceCodes},
        {true, 3, true, u"12", A::Transfer},
        {true, 1, true, u"12", A::Accept},
        {true, 0, true, u"12", A::DropPending},
        {true, 2, true, u"", A::DropPending},
        {true, 0, false, u"", A::Redial},
        {true, 0, false, u"5", A::MemoryDial},
        {true, 2, false, u"0123456", A::Dial},
        {true, 0, false, u"#9152839", A::MicTest},
        {true, 0, false, u"*#*#*#", A::Dial},
        {true, 0, false, std::u16string(25, u'7'), A::Dial},
    };
    // The state is cast to int because a BYTE would be printed as a character.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseCallAction(c.hf, c.state, c.pending, c.number), c.action)
            << c.hf << " " << int(c.state) << " " << c.pending << " "
            << std::string(c.number.begin(), c.number.end());
}

TEST(BtCallKey, ServiceCodesWithoutALink) {
    EXPECT_TRUE(ParseServiceCode(u"**31##").hidden);
    EXPECT_TRUE(ParseServiceCode(u"*#*#*#").prompt);
    // The prompt stands in the number field and the typed digit lands behind it, so the code is
    // parsed from both together.
    const std::u16string prompt(kMicPrompt);
    for (int d = 0; d <= 3; ++d)
        EXPECT_EQ(ParseServiceCode(prompt + static_cast<char16_t>(u'0' + d)).micChoice, d);
    // A digit above 3, no digit, two digits and a number without the prompt all leave the choice
    // at -1.
    for (const std::u16string& other :
         {prompt + u"4", prompt, prompt + u"12", std::u16string(u"123")}) {
        const ServiceCode c = ParseServiceCode(other);
        EXPECT_FALSE(c.prompt);
        EXPECT_EQ(c.micChoice, -1);
    }
}

}  // namespace
