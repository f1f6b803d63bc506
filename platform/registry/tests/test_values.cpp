#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "ce/registry.h"
#include "ce/text.h"
#include "reg_test_util.h"

namespace {

using regtest::Key;

std::vector<BYTE> bytes(std::u16string_view units) {
    std::vector<BYTE> out(units.size() * 2);
    if (!out.empty()) std::memcpy(out.data(), units.data(), out.size());
    return out;
}

// A key holding one value of every type the unit uses.
class RegistryValues : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo");
        ASSERT_EQ(regtest::set_dword(key_, u"Radio", 4), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_sz(key_, u"BtRemoteName", u"Car"), ERROR_SUCCESS);
        auto list = bytes(std::u16string(u"a\0bc\0\0", 6));
        ASSERT_EQ(RegSetValueExW(key_, u"Route", 0, REG_MULTI_SZ, list.data(), 12), ERROR_SUCCESS);
        const BYTE blob[3] = {1, 0, 0xFF};
        ASSERT_EQ(RegSetValueExW(key_, u"Blob", 0, REG_BINARY, blob, 3), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key_, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
        ASSERT_EQ(regtest::set_sz(key_, nullptr, u"default"), ERROR_SUCCESS);
    }
    Key key_;
};

TEST_F(RegistryValues, QueryGivesTypeSizeAndDataAsThePlatformDoes) {
    constexpr DWORD kNull = 0xFFFFFFFF;  // no data buffer
    struct Case {
        const char16_t* name;
        DWORD buffer;  // bytes offered, or kNull
        LONG rc;
        DWORD type;
        DWORD size;  // *lpcbData afterwards
    };
    const Case cases[] = {
        {u"Radio", 4, ERROR_SUCCESS, REG_DWORD, 4},
        {u"Radio", kNull, ERROR_SUCCESS, REG_DWORD, 4},
        {u"Radio", 3, ERROR_MORE_DATA, REG_DWORD, 4},
        {u"Radio", 64, ERROR_SUCCESS, REG_DWORD, 4},
        {u"BtRemoteName", kNull, ERROR_SUCCESS, REG_SZ, 8},  // "Car" and its terminator
        {u"BtRemoteName", 8, ERROR_SUCCESS, REG_SZ, 8},
        {u"BtRemoteName", 6, ERROR_MORE_DATA, REG_SZ, 8},
        {u"BtRemoteName", 4, ERROR_MORE_DATA, REG_SZ, 8},  // a DWORD reader's buffer
        {u"Route", kNull, ERROR_SUCCESS, REG_MULTI_SZ, 12},
        {u"Route", 11, ERROR_MORE_DATA, REG_MULTI_SZ, 12},
        {u"Blob", 3, ERROR_SUCCESS, REG_BINARY, 3},
        {u"Blob", 0, ERROR_MORE_DATA, REG_BINARY, 3},
        {u"Empty", 0, ERROR_SUCCESS, REG_BINARY, 0},
        {u"Empty", kNull, ERROR_SUCCESS, REG_BINARY, 0},
        {nullptr, kNull, ERROR_SUCCESS, REG_SZ, 16},  // the default value
        {u"", 16, ERROR_SUCCESS, REG_SZ, 16},
        {u"radio", 4, ERROR_SUCCESS, REG_DWORD, 4},
        {u"Rds", 4, ERROR_FILE_NOT_FOUND, 0xAA, 4},  // missing: outputs untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.name) + " with " + std::to_string(c.buffer) + " bytes");
        BYTE buffer[64];
        std::memset(buffer, 0xEE, sizeof buffer);
        DWORD type = 0xAA, size = c.buffer == kNull ? 0 : c.buffer;
        LONG rc = RegQueryValueExW(key_, c.name, nullptr, &type,
                                   c.buffer == kNull ? nullptr : buffer, &size);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(type, c.type);
        if (c.buffer != kNull || rc == ERROR_SUCCESS) {
            EXPECT_EQ(size, c.size);
        }
        if (rc == ERROR_MORE_DATA || c.buffer == kNull) {
            EXPECT_EQ(buffer[0], 0xEE) << "a short or absent buffer is not written";
        }
    }
}

TEST_F(RegistryValues, QueryCopiesTheDataWithStringTerminators) {
    BYTE buffer[16] = {};
    DWORD size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key_, u"Route", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), bytes(std::u16string(u"a\0bc\0\0", 6)));
    EXPECT_EQ(regtest::read_sz(key_, u"BtRemoteName"), u"Car");
    EXPECT_EQ(regtest::read_dword(key_, u"Radio"), 4u);
    EXPECT_EQ(regtest::read_dword(key_, u"BtRemoteName"), std::nullopt);  // wrong type
}

TEST_F(RegistryValues, QueryArgumentChecks) {
    BYTE buffer[4];
    EXPECT_EQ(RegQueryValueExW(key_, u"Radio", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"Radio", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(RegQueryValueExW(key_, u"Nothing", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, SetRefusesDataThatCannotBeOfItsType) {
    const BYTE raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        DWORD type;
        const BYTE* data;
        DWORD size;
        LONG rc;
    };
    const Case cases[] = {
        {REG_DWORD, raw, 4, ERROR_SUCCESS},
        {REG_DWORD, raw, 3, ERROR_INVALID_PARAMETER},
        {REG_DWORD, raw, 8, ERROR_INVALID_PARAMETER},
        {REG_DWORD, nullptr, 0, ERROR_INVALID_PARAMETER},
        {REG_SZ, raw, 5, ERROR_INVALID_PARAMETER},
        {REG_MULTI_SZ, raw, 7, ERROR_INVALID_PARAMETER},
        {REG_BINARY, nullptr, 4, ERROR_INVALID_PARAMETER},
        {11 /* QWORD */, raw, 8, ERROR_INVALID_PARAMETER},
        {REG_NONE, raw, 2, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.size) + " bytes");
        EXPECT_EQ(RegSetValueExW(key_, u"Checked", 0, c.type, c.data, c.size), c.rc);
    }
    // Only the good write landed.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(key_, u"Checked", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryValues, StringsAreStoredTerminatedWhateverSizeTheWriterGave) {
    struct Case {
        DWORD type;
        std::u16string written;  // exactly the units handed over
        std::u16string stored;
    };
    const std::vector<Case> cases = {
        {REG_SZ, u"NDIS", std::u16string(u"NDIS\0", 5)},  // size without the terminator
        {REG_SZ, std::u16string(u"ab\0junk", 7), std::u16string(u"ab\0", 3)},
        {REG_SZ, u"", std::u16string(u"\0", 1)},
        {REG_MULTI_SZ, u"ZADUDUZU1", std::u16string(u"ZADUDUZU1\0\0", 11)},
        {REG_MULTI_SZ, std::u16string(u"a\0b\0", 4), std::u16string(u"a\0b\0\0", 5)},
        {REG_MULTI_SZ, u"", std::u16string(u"\0\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.written));
        auto data = bytes(c.written);
        ASSERT_EQ(
            RegSetValueExW(key_, u"Text", 0, c.type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
        BYTE buffer[64];
        DWORD size = sizeof buffer;
        ASSERT_EQ(RegQueryValueExW(key_, u"Text", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), bytes(c.stored));
    }
}

TEST_F(RegistryValues, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    Key key = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo");
    ASSERT_EQ(regtest::set_dword(key, u"Sys_Mute", 1), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_sz(key, u"SYS_MUTE", u"now text"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_dword(key, u"Громкость", 7), ERROR_SUCCESS);
    EXPECT_EQ(regtest::read_dword(key, u"ГРОМКОСТЬ"), 7u);
    EXPECT_EQ(regtest::read_sz(key, u"sys_mute"), u"now text");
    EXPECT_EQ(regtest::value_names(key), (std::vector<std::u16string>{u"Sys_Mute", u"Громкость"}));
}

TEST_F(RegistryValues, ValuesEnumerateInFirstWrittenOrder) {
    EXPECT_EQ(
        regtest::value_names(key_),
        (std::vector<std::u16string>{u"Radio", u"BtRemoteName", u"Route", u"Blob", u"Empty", u""}));
    ASSERT_EQ(regtest::set_dword(key_, u"RADIO", 5), ERROR_SUCCESS);  // overwrite keeps its place
    ASSERT_EQ(RegDeleteValueW(key_, u"route"), ERROR_SUCCESS);
    ASSERT_EQ(regtest::set_dword(key_, u"Route", 1), ERROR_SUCCESS);  // written anew: goes last
    EXPECT_EQ(
        regtest::value_names(key_),
        (std::vector<std::u16string>{u"Radio", u"BtRemoteName", u"Blob", u"Empty", u"", u"Route"}));
}

TEST_F(RegistryValues, EnumerationGivesTypeAndDataAndReportsShortBuffers) {
    WCHAR name[16];
    DWORD cch = 16, type = 0, size = 4;
    BYTE data[4];
    ASSERT_EQ(RegEnumValueW(key_, 1, name, &cch, nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);  // the name came through, the data needs 8 bytes
    EXPECT_EQ(std::u16string(name, cch), u"BtRemoteName");
    EXPECT_EQ(type, REG_SZ);

    WCHAR tiny[12];  // "BtRemoteName" is 12 units and needs 13
    cch = 12;
    EXPECT_EQ(RegEnumValueW(key_, 1, tiny, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    cch = 16;
    EXPECT_EQ(RegEnumValueW(key_, 6, name, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(key_, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, DeletingAValueLeavesTheOthers) {
    EXPECT_EQ(RegDeleteValueW(key_, u"BLOB"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key_, u"Blob"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key_, nullptr), ERROR_SUCCESS);  // the default value
    EXPECT_EQ(regtest::value_names(key_),
              (std::vector<std::u16string>{u"Radio", u"BtRemoteName", u"Route", u"Empty"}));
}

TEST_F(RegistryValues, AValueNameLongerThan255UnitsIsRefused) {
    std::u16string longest(255, u'v'), too_long(256, u'v');
    EXPECT_EQ(regtest::set_dword(key_, longest.c_str(), 1), ERROR_SUCCESS);
    EXPECT_EQ(regtest::set_dword(key_, too_long.c_str(), 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(regtest::read_dword(key_, longest.c_str()), 1u);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, too_long.c_str(), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST(RegistryHostileNames, QuotesPercentSignsAndSqlAreStoredAsPlainData) {
    const std::u16string names[] = {
        u"'; DROP TABLE vals; --",    u"\" OR 1=1 --", u"100%", u"%", u"_",  u"a_c",
        u"x'); DELETE FROM keys; --", u"\\\\",         u"*",    u"?", u"[]",
    };
    Key parent = regtest::create(u"Hostile");
    for (const auto& name : names) {
        SCOPED_TRACE(ce::to_utf8(name));
        ASSERT_EQ(regtest::set_sz(parent, name.c_str(), name), ERROR_SUCCESS);
        if (name.find(u'\\') == std::u16string::npos) regtest::create(name.c_str(), parent);
    }
    // Near misses of the wildcards must not match them.
    EXPECT_FALSE(regtest::read_sz(parent, u"abc"));
    EXPECT_FALSE(regtest::read_sz(parent, u"100x"));
    Key none;
    EXPECT_EQ(RegOpenKeyExW(parent, u"abc", 0, 0, none.out()), ERROR_FILE_NOT_FOUND);
    for (const auto& name : names) EXPECT_EQ(regtest::read_sz(parent, name.c_str()), name);
    EXPECT_EQ(regtest::value_names(parent),
              std::vector<std::u16string>(std::begin(names), std::end(names)));
    // Deleting "%" and "_" keys takes exactly those keys.
    EXPECT_EQ(RegDeleteKeyW(parent, u"%"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, u"_"), ERROR_SUCCESS);
    auto left = regtest::subkeys(parent);
    EXPECT_EQ(left.size(), std::size(names) - 3);  // "\\\\" was never a key
    EXPECT_EQ(std::count(left.begin(), left.end(), u"100%"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), u"a_c"), 1);
}

}  // namespace
