// The back buffer and the readers of the unit's shared settings.
#include <gtest/gtest.h>

#include "ce/registry.h"
#include "skinkit/BufferDC.h"
#include "skinkit/SharedSettings.h"
#include "system/UnitProtocol.h"

namespace {

TEST(BufferDC, ASecondCreateIsRefusedAndKeepsTheFirstBitmap) {
    CBufferDC buffer;
    EXPECT_FALSE(buffer.IsCreated());
    EXPECT_TRUE(buffer.Create(nullptr, 80, 40));
    HBITMAP first = buffer.GetBitmap();
    EXPECT_FALSE(buffer.Create(nullptr, 800, 480));
    EXPECT_EQ(buffer.GetBitmap(), first);
    BITMAP bm{};
    GetObjectW(first, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 80);
}

enum class Kind { None, Dword, String };

struct SettingCase {
    const char* name;
    Kind kind;
    DWORD value;
    int language;
};

void Store(const char16_t* name, Kind kind, DWORD value) {
    if (kind == Kind::None) return;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_SYSTEMINFO, 0, nullptr, 0, KEY_WRITE,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    if (kind == Kind::Dword) {
        RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    } else {
        const char16_t text[] = u"1042";
        RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    }
    RegCloseKey(h);
}

class GuiLanguage : public ::testing::TestWithParam<SettingCase> {};

TEST_P(GuiLanguage, FollowsTheDisplayLanguageRule) {
    Store(REG_SYS_DISPLAY_GUI_LANG, GetParam().kind, GetParam().value);
    EXPECT_EQ(GetGuiLanguage(), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(Table, GuiLanguage,
                         ::testing::Values(SettingCase{"english", Kind::Dword, 1033, 0},
                                           SettingCase{"korean", Kind::Dword, 1042, 1},
                                           SettingCase{"russian", Kind::Dword, 1049, 2},
                                           SettingCase{"spanish", Kind::Dword, 3082, 3},
                                           SettingCase{"japanese_is_english", Kind::Dword, 1041, 0},
                                           SettingCase{"missing", Kind::None, 0, 0},
                                           SettingCase{"not_a_dword", Kind::String, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class SysMute : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SysMute, IsOnOnlyForExactlyOne) {
    Store(REG_SYS_MUTE, GetParam().kind, GetParam().value);
    EXPECT_EQ(GetSysMute(), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(Table, SysMute,
                         ::testing::Values(SettingCase{"one", Kind::Dword, 1, 1},
                                           SettingCase{"two", Kind::Dword, 2, 0},
                                           SettingCase{"zero", Kind::Dword, 0, 0},
                                           SettingCase{"missing", Kind::None, 0, 0},
                                           SettingCase{"not_a_dword", Kind::String, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
