// WM_COPYDATA records from other processes: the popup text is taken only in its exact
// shape, and every record logs as JSON without reading past its bytes.
#include <gtest/gtest.h>

#include <vector>

#include "CopyData.h"
#include "ce/text.h"
#include "system/UnitProtocol.h"

using namespace standin;

namespace {

std::vector<uint8_t> popup_bytes(DWORD appId, std::u16string_view text) {
    std::vector<uint8_t> b(sizeof(T_POPUP_TEXT), 0);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(appId >> (8 * i));
    for (size_t i = 0; i < text.size() && i < POPUP_TEXT_CHARS; ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(text[i]);
        b[5 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    return b;
}

TEST(PopupText, ARecordOfExactly524BytesGivesItsIdAndText) {
    auto b = popup_bytes(APP_ID_RADIO, u"FM 87.50 MHz \u0420\u0430\u0434\u0438\u043e");
    auto p = decode_popup_text(CDS_POPUP_TEXT, b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->appId, APP_ID_RADIO);
    EXPECT_EQ(p->text, u"FM 87.50 MHz \u0420\u0430\u0434\u0438\u043e");
    EXPECT_TRUE(p->terminated);
}

TEST(PopupText, ATextEndsAtItsTerminatorAndBytesAfterItAreIgnored) {
    auto b = popup_bytes(APP_ID_MUSIC, u"Track 1");
    b[4 + 2 * 10] = 'X';  // junk after the terminator
    auto p = decode_popup_text(CDS_POPUP_TEXT, b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text, u"Track 1");
}

TEST(PopupText, AnUnterminatedTextStopsAtTheRecordsEnd) {
    auto b = popup_bytes(APP_ID_VIDEO, std::u16string(300, u'a'));
    auto p = decode_popup_text(CDS_POPUP_TEXT, b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->text.size(), POPUP_TEXT_CHARS);
    EXPECT_FALSE(p->terminated);
}

TEST(PopupText, WrongSizesAndWrongDataWordsAreRefused) {
    auto b = popup_bytes(APP_ID_RADIO, u"x");
    std::string why;
    for (size_t size : {size_t{0}, size_t{4}, size_t{523}, size_t{525}, size_t{1048}}) {
        std::vector<uint8_t> r(size, 0);
        EXPECT_FALSE(decode_popup_text(CDS_POPUP_TEXT, r, &why)) << size;
        EXPECT_NE(why.find(std::to_string(size) + " bytes"), std::string::npos) << why;
    }
    EXPECT_FALSE(decode_popup_text(5, b, &why));
    EXPECT_NE(why.find("dwData 5"), std::string::npos);
}

TEST(CopyDataJson, PopupRecordsLogTheirTextAsUtf8) {
    auto b = popup_bytes(APP_ID_RADIO, u"\ub77c\ub514\uc624 \"1\"");
    EXPECT_EQ(copydata_json(CDS_POPUP_TEXT, b),
              "{\"dwData\":2,\"cbData\":524,\"record\":\"T_POPUP_TEXT\",\"appId\":1,"
              "\"text\":\"\xeb\x9d\xbc\xeb\x94\x94\xec\x98\xa4 \\\"1\\\"\"}");
}

TEST(CopyDataJson, OtherRecordsLogAtMost64BytesInHex) {
    std::vector<uint8_t> small{0x00, 0xAB, 0xFF};
    EXPECT_EQ(copydata_json(9, small), "{\"dwData\":9,\"cbData\":3,\"hex\":\"00abff\"}");
    std::vector<uint8_t> big(100, 0x11);
    auto j = copydata_json(9, big);
    EXPECT_NE(j.find("\"cbData\":100"), std::string::npos);
    EXPECT_NE(j.find(std::string(128, '1') + "\""), std::string::npos);
    EXPECT_NE(j.find("\"truncated\":true"), std::string::npos);
    std::vector<uint8_t> wrong(10, 0);
    EXPECT_NE(copydata_json(CDS_POPUP_TEXT, wrong).find("\"error\":\"T_POPUP_TEXT of 10 bytes"),
              std::string::npos);
}

TEST(CopyDataJson, ANullDescriptorHasNoBytes) {
    ULONG_PTR data = 7;
    EXPECT_TRUE(copydata_bytes(0, &data).empty());
    EXPECT_EQ(data, 0u);
}

}  // namespace
