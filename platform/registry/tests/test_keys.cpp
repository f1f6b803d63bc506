#include <gtest/gtest.h>

#include <memory>

#include "ce/handles.h"
#include "ce/registry.h"
#include "ce/text.h"
#include "reg_test_util.h"

namespace {

using regtest::Key;

TEST(RegistryKeys, CreateMakesMissingParentsAndReportsWhetherTheKeyWasNew) {
    DWORD disposition = 0;
    Key info =
        regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", HKEY_LOCAL_MACHINE, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    Key parent;
    EXPECT_EQ(regtest::open(u"SOFTWARE\\ZAL", parent), ERROR_SUCCESS);
    EXPECT_EQ(regtest::subkeys(parent), std::vector<std::u16string>{u"SYSTEM"});

    Key again =
        regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo", HKEY_LOCAL_MACHINE, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    Key system;
    ASSERT_EQ(RegOpenKeyExW(parent, u"SYSTEM", 0, KEY_READ, system.out()), ERROR_SUCCESS);
    Key relative = regtest::create(u"systeminfo", system, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST(RegistryKeys, MissingKeyGivesFileNotFoundAndANullHandle) {
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Nowhere", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST(RegistryKeys, PathsMatchWithoutCaseAndKeepTheirFirstSpelling) {
    Key first = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo\\Настройки\\Été");
    for (const char16_t* spelling : {
             u"SOFTWARE\\ZAL\\SYSTEM\\SYSTEMINFO\\Настройки\\Été",
             u"software\\zal\\system\\systeminfo\\настройки\\été",
             u"Software\\Zal\\System\\SystemInfo\\НАСТРОЙКИ\\ÉTÉ",
         }) {
        Key key;
        EXPECT_EQ(regtest::open(spelling, key), ERROR_SUCCESS) << ce::to_utf8(spelling);
        DWORD disposition = 0;
        Key created = regtest::create(spelling, HKEY_LOCAL_MACHINE, &disposition);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << ce::to_utf8(spelling);
    }
    Key system;
    ASSERT_EQ(regtest::open(u"software\\zal\\system", system), ERROR_SUCCESS);
    EXPECT_EQ(regtest::subkeys(system), std::vector<std::u16string>{u"SystemInfo"});
    // Hangul has no case: a different syllable is a different key.
    Key hangul = regtest::create(u"SOFTWARE\\방송");
    Key other;
    EXPECT_EQ(regtest::open(u"SOFTWARE\\방솔", other), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryKeys, RootsAreSeparateTrees) {
    Key user = regtest::create(u"Software\\RQN\\fixforge", HKEY_CURRENT_USER);
    Key key;
    EXPECT_EQ(regtest::open(u"Software\\RQN\\fixforge", key, HKEY_LOCAL_MACHINE),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regtest::open(u"Software\\RQN\\fixforge", key, HKEY_CLASSES_ROOT),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(regtest::open(u"Software\\RQN\\fixforge", key, HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST(RegistryKeys, SubkeysEnumerateInCreationOrderUntilNoMoreItems) {
    Key parent = regtest::create(u"Drivers\\BuiltIn");
    for (const char16_t* name : {u"VCU", u"MSC", u"TCC_DSS", u"Audio"})
        regtest::create(name, parent);
    regtest::create(u"msc", parent);  // the same key again
    EXPECT_EQ(regtest::subkeys(parent),
              (std::vector<std::u16string>{u"VCU", u"MSC", u"TCC_DSS", u"Audio"}));

    WCHAR small[4];
    DWORD cch = 4;  // "TCC_DSS" needs 8 with its terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 2, small, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    WCHAR exact[8];
    cch = 8;
    EXPECT_EQ(RegEnumKeyExW(parent, 2, exact, &cch, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(cch, 7u);
    EXPECT_EQ(std::u16string(exact), u"TCC_DSS");
}

TEST(RegistryKeys, DeletingAKeyTakesItsSubkeysAndValues) {
    {
        Key deep = regtest::create(u"Comm\\ZADUDUZU1\\Parms\\Deeper");
        EXPECT_EQ(regtest::set_dword(deep, u"BusType", 0), ERROR_SUCCESS);
        Key sibling = regtest::create(u"Comm\\ZADUDUZU");
        EXPECT_EQ(regtest::set_sz(sibling, u"Group", u"NDIS"), ERROR_SUCCESS);
    }
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"comm\\zaduduzu1"), ERROR_SUCCESS);

    Key gone;
    EXPECT_EQ(regtest::open(u"Comm\\ZADUDUZU1\\Parms", gone), ERROR_FILE_NOT_FOUND);
    Key comm;
    ASSERT_EQ(regtest::open(u"Comm", comm), ERROR_SUCCESS);
    EXPECT_EQ(regtest::subkeys(comm), std::vector<std::u16string>{u"ZADUDUZU"});
    // Made again, the key starts empty: nothing of the old subtree survives.
    Key remade = regtest::create(u"Comm\\ZADUDUZU1\\Parms\\Deeper");
    EXPECT_TRUE(regtest::value_names(remade).empty());

    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Comm\\Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, AHandleToADeletedKeyFailsInsteadOfWritingIntoNothing) {
    Key key = regtest::create(u"SOFTWARE\\ZAL\\Bluetooth");
    ASSERT_EQ(regtest::set_dword(key, u"RemoteDevNum", 2), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZAL"), ERROR_SUCCESS);

    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"RemoteDevNum", nullptr, nullptr, nullptr, &size),
              ERROR_KEY_DELETED);
    EXPECT_EQ(regtest::set_dword(key, u"RemoteDevNum", 3), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"Child", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    // A key made again at the same path is a new key; the old handle still names the old.
    Key remade = regtest::create(u"SOFTWARE\\ZAL\\Bluetooth");
    EXPECT_EQ(regtest::set_dword(key, u"RemoteDevNum", 3), ERROR_KEY_DELETED);
    EXPECT_FALSE(regtest::read_dword(remade, u"RemoteDevNum"));
}

TEST(RegistryKeys, BadHandlesAreRefusedByEveryCall) {
    auto other = ce::insert_handle(std::make_shared<ce::Object>());  // not a key
    for (HKEY bad : {static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(other),
                     reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000009u))}) {
        HKEY out = nullptr;
        DWORD value = 1, size = 4, cch = 8;
        WCHAR name[8];
        EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, 0, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExW(bad, u"x", 0, nullptr, 0, 0, nullptr, &out, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(bad, u"x", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExW(bad, u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueW(bad, u"x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyW(bad, u"x"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumValueW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // RegCloseKey left the other object alone.
    EXPECT_EQ(CloseHandle(other), TRUE);
}

TEST(RegistryKeys, ClosedHandlesStopWorkingAndPredefinedRootsNeverClose) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    Key again;
    EXPECT_EQ(regtest::open(u"A", again), ERROR_SUCCESS);
}

TEST(RegistryKeys, AKeyNameLongerThan255UnitsIsRefused) {
    std::u16string longest(255, u'k'), too_long(256, u'k');
    Key ok = regtest::create(longest.c_str());
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"A\\" + too_long).c_str(), 0, nullptr, 0, 0,
                              nullptr, &out, nullptr),
              ERROR_INVALID_PARAMETER);
    Key a;
    EXPECT_EQ(regtest::open(u"A", a), ERROR_FILE_NOT_FOUND);  // nothing half-made
}

TEST(RegistryKeys, OpeningWithNoSubkeyGivesAnotherHandleToTheSameKey) {
    Key key = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\VERSION");
    Key same;
    ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, KEY_READ, same.out()), ERROR_SUCCESS);
    EXPECT_NE(same.get(), key.get());
    ASSERT_EQ(regtest::set_sz(same, u"BLUETOOTH", u"v02.00.1"), ERROR_SUCCESS);
    EXPECT_EQ(regtest::read_sz(key, u"BLUETOOTH"), u"v02.00.1");
}

}  // namespace
