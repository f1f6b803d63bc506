#include <gtest/gtest.h>

#include <string>

#include "system/BoardGpio.h"
#include "system/UnitProtocol.h"

namespace {

TEST(UnitProtocol, MessageNumbersAreTheUnitsOwn) {
    struct Case {
        UINT number;
        UINT expected;
    };
    for (auto c : {Case{UM_KEY_TOUCH_NOTIFY, 1424},    Case{UM_SHOWWINDOW, 1426},
                   Case{UM_TUNING_STATE, 1433},        Case{UM_APP_ACTIVE_REPORT, 1434},
                   Case{UM_APP_INACTIVE_REPORT, 1435}, Case{UM_APP_CLOSE_REQ, 1436},
                   Case{UM_APP_CLOSE_REPORT, 1437},    Case{UM_SLEEP, 1465},
                   Case{UM_GUI_LANG_CHANGED, 1474},    Case{UM_MAINMENU_SHOW_REQ, 1478},
                   Case{UM_STATUSBAR_UPDATE, 1479},    Case{UM_RDS_EVENT, 1480},
                   Case{UM_RDS_AF_CHANGED, 1481},      Case{UM_STORAGE_DEVICE_CHANGED, 1633},
                   Case{UM_HW_KEY_SEEK, 1638},         Case{UM_SWC_HW_KEY, 1639},
                   Case{UM_VIDEO_SHOW_REPORT, 1640},   Case{UM_SAFE_DRIVE_MODE, 1641},
                   Case{UM_VIDEO_FULL_REPORT, 1645},   Case{UM_NO_MEDIA_REPORT, 1648},
                   Case{UM_SETUP_MODE, 1651},          Case{UM_PIP_AVAILABLE_CHANGED, 1664},
                   Case{UM_A2M_PIP_CHANGE_REQ, 1665},  Case{UM_M2A_PIP_MODE_SET, 1666},
                   Case{UM_A2M_PIP_MODE_REPORT, 1667}, Case{UM_REPEAT_MODE_CHANGE, 1685},
                   Case{UM_LIST_TOGGLE, 1690},         Case{UM_TUNER_DEBUG, 2524}}) {
        EXPECT_EQ(c.number, c.expected);
    }
    EXPECT_EQ(APP_ID_RADIO, 1u);
    EXPECT_EQ(APP_ID_MUSIC, 12u);
    EXPECT_EQ(APP_ID_VIDEO, 13u);
    EXPECT_EQ(APP_ID_BLUETOOTH, 14u);
    EXPECT_EQ(APP_ID_BT_CALL, 15u);
    EXPECT_EQ(APP_ID_VIEWER, 26u);
}

TEST(UnitProtocol, PopupTextIsCutTo259CharactersAndZeroPadded) {
    T_POPUP_TEXT record;
    std::u16string long_text(300, u'x');
    MakePopupText(record, APP_ID_RADIO, long_text.c_str());
    EXPECT_EQ(record.appId, APP_ID_RADIO);
    EXPECT_EQ(std::u16string(record.text), std::u16string(259, u'x'));
    EXPECT_EQ(record.text[259], 0);

    MakePopupText(record, APP_ID_MUSIC, u"FM 87.50");
    EXPECT_EQ(std::u16string(record.text), u"FM 87.50");
    for (size_t i = 8; i < POPUP_TEXT_CHARS; ++i) ASSERT_EQ(record.text[i], 0) << i;
}

TEST(UnitProtocol, LanguageRuleMapsLocaleIdsToTextIndexes) {
    EXPECT_EQ(LanguageIndexFromLangId(1033), 0);
    EXPECT_EQ(LanguageIndexFromLangId(1042), 1);
    EXPECT_EQ(LanguageIndexFromLangId(1049), 2);
    EXPECT_EQ(LanguageIndexFromLangId(3082), 3);
    EXPECT_EQ(LanguageIndexFromLangId(0), 0);
    EXPECT_EQ(LanguageIndexFromLangId(1041), 0);
}

TEST(BoardGpio, RequestIsEightBytesLittleEndian) {
    T_ZAL_GPIO g{1, GPIO_PORT_BT_RESET, {0, 0}, GPIO_MASK_BT_RESET};
    const auto* b = reinterpret_cast<const uint8_t*>(&g);
    const uint8_t expected[8] = {1, 2, 0, 0, 0x00, 0x00, 0x00, 0x04};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], expected[i]) << i;
}

}  // namespace
