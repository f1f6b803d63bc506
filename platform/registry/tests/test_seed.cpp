#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "ce/registry.h"
#include "ce/registry_seed.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "reg_test_util.h"

namespace {

using regtest::Key;

std::vector<BYTE> bytes(std::u16string_view units) {
    std::vector<BYTE> out(units.size() * 2);
    if (!out.empty()) std::memcpy(out.data(), units.data(), out.size());
    return out;
}

TEST(SeedParse, ReadsEveryValueForm) {
    std::string error;
    auto keys = ce::registry::parse_seed(
        "\xEF\xBB\xBF; the unit's defaults\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo]  ; comment\r\n"
        "\"Radio\"=dword:00000004\r\n"
        "  \"Rds\" = DWORD:1   ; spaces and case\r\n"
        "\"Name\"=\"Car \\\"Audio\\\" C:\\\\x\\n\"\r\n"
        "\"Blob\"=hex:01, 2,ff\r\n"
        "\"None\"=hex:\r\n"
        "\"Route\"=multi_sz:\"ZADUDUZU1\", \"Ещё\"\r\n"
        "@=\"Станция\"\r\n"
        "[hkcu\\Software\\RQN]\r\n",
        "t.reg", &error);
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 2u);
    const auto& info = (*keys)[0];
    EXPECT_EQ(info.root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(info.path, u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo");
    struct Expect {
        std::u16string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::vector<Expect> expected = {
        {u"Radio", REG_DWORD, {4, 0, 0, 0}},
        {u"Rds", REG_DWORD, {1, 0, 0, 0}},
        {u"Name", REG_SZ, bytes(std::u16string(u"Car \"Audio\" C:\\x\n\0", 18))},
        {u"Blob", REG_BINARY, {1, 2, 0xFF}},
        {u"None", REG_BINARY, {}},
        {u"Route", REG_MULTI_SZ, bytes(std::u16string(u"ZADUDUZU1\0Ещё\0\0", 15))},
        {u"", REG_SZ, bytes(std::u16string(u"Станция\0", 8))},
    };
    ASSERT_EQ(info.values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(ce::to_utf8(expected[i].name));
        EXPECT_EQ(info.values[i].name, expected[i].name);
        EXPECT_EQ(info.values[i].type, expected[i].type);
        EXPECT_EQ(info.values[i].data, expected[i].data);
    }
    EXPECT_EQ((*keys)[1].root, HKEY_CURRENT_USER);
    EXPECT_EQ((*keys)[1].path, u"Software\\RQN");
}

TEST(SeedParse, ErrorsNameTheFileAndTheLine) {
    const std::string head = "; defaults\n[HKLM\\SOFTWARE\\X]\n";  // lines 1 and 2
    struct Case {
        std::string text;
        std::string where;  // "file:line"
        std::string what;   // part of the message
    };
    const std::vector<Case> cases = {
        {"\"A\"=dword:1\n", "s.reg:1", "before the first [key]"},
        {head + "\"A\"=dword:123456789\n", "s.reg:3", "1 to 8 hexadecimal digits"},
        {head + "\"A\"=dword:\n", "s.reg:3", "1 to 8 hexadecimal digits"},
        {head + "\"A\"=dword:12g\n", "s.reg:3", "unexpected text after the value"},
        {head + "; c\r\n\"A\"=\"unterminated\r\n", "s.reg:4", "unterminated string"},
        {"[BOGUS\\X]\n", "s.reg:1", "unknown root \"BOGUS\""},
        {"[HKLM\\X\n", "s.reg:1", "without ']'"},
        {"[HKLM\\X] tail\n", "s.reg:1", "unexpected text after ']'"},
        {"[HKLM\\a\\\\b]\n", "s.reg:1", "empty key name"},
        {"[HKLM\\a\\]\n", "s.reg:1", "empty key name"},
        {"[HKLM\\" + std::string(256, 'k') + "]\n", "s.reg:1", "longer than 255"},
        {head + "\"" + std::string(256, 'v') + "\"=dword:1\n", "s.reg:3", "longer than 255"},
        {head + "\"A\"=hex:1,,2\n", "s.reg:3", "hex takes bytes"},
        {head + "\"A\"=hex:1,\n", "s.reg:3", "hex takes bytes"},
        {head + "\"A\"=hex:123\n", "s.reg:3", "unexpected text"},
        {head + "\"A\"=multi_sz:\"a\",\"\"\n", "s.reg:3", "cannot be empty"},
        {head + "\"A\"=multi_sz:a\n", "s.reg:3", "quoted strings"},
        {head + "\"A\"=word:1\n", "s.reg:3", "unknown value type \"word\""},
        {head + "\"A\"=12\n", "s.reg:3", "expected a \"string\""},
        {head + "\"A\" dword:1\n", "s.reg:3", "expected '='"},
        {head + "\"A\"=\"x\\q\"\n", "s.reg:3", "unknown escape"},
        {head + "\"A\"=\"a\" \"b\"\n", "s.reg:3", "unexpected text after the value"},
        {head + std::string("\"A\"=\"a\0b\"\n", 10), "s.reg:3", "NUL character"},
        {head + "\"A\"=\"\xC3\x28\"\n", "s.reg:3", "not UTF-8"},
        {head + "A=dword:1\n", "s.reg:3", "expected a [key] header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ce::registry::parse_seed(c.text, "s.reg", &error));
        EXPECT_EQ(error.rfind(c.where + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

TEST(SeedLoad, WritesEverythingAndReadsBackThroughTheRegistryCalls) {
    auto result = ce::registry::load_seed_text(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo]\n"
        "\"Radio\"=dword:00000004\n"
        "\"BtRemoteName\"=\"Car\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\VERSION]\n",
        "t.reg");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.values, 2u);
    Key info, version;
    ASSERT_EQ(regtest::open(u"software\\zal\\system\\factoryinfo", info), ERROR_SUCCESS);
    EXPECT_EQ(regtest::read_dword(info, u"Radio"), 4u);
    EXPECT_EQ(regtest::read_sz(info, u"BtRemoteName"), u"Car");
    EXPECT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", version), ERROR_SUCCESS);
}

TEST(SeedLoad, ABadLineWritesNothingAtAll) {
    Key info = regtest::create(u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo");
    ASSERT_EQ(regtest::set_dword(info, u"Sys_Mute", 1), ERROR_SUCCESS);
    auto result = ce::registry::load_seed_text(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\SystemInfo]\n"
        "\"Sys_Mute\"=dword:00000000\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n"
        "\"Broken\"=dword:xyz\n",
        "bad.reg");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.rfind("bad.reg:4: ", 0), 0u) << result.error;
    EXPECT_EQ(regtest::read_dword(info, u"Sys_Mute"), 1u);
    Key none;
    EXPECT_EQ(regtest::open(u"SOFTWARE\\New", none), ERROR_FILE_NOT_FOUND);
}

TEST(SeedLoad, AMissingFileIsNamedInTheError) {
    auto result = ce::registry::load_seed(ce::runtime::root_dir() / "absent.reg");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("absent.reg: cannot open"), std::string::npos) << result.error;
}

TEST(SeedLoad, ADumpLoadsBackToTheSameRegistry) {
    const char seed[] =
        "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU\\Linkage]\n"
        "\"Route\"=multi_sz:\"ZADUDUZU1\"\n"
        "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU1\\Parms]\n"
        "\"BusType\"=dword:00000000\n"
        "\"Blob\"=hex:00,7f,ff\n"
        "\"'; DROP TABLE keys; --\"=\"say \\\"100%\\\" \\\\ ok\\r\\n\"\n"
        "@=\"Настройка\"\n"
        "[HKEY_LOCAL_MACHINE\\Comm\\Empty\\Leaf]\n";
    ASSERT_TRUE(ce::registry::load_seed_text(seed, "a.reg").ok);
    auto first = ce::registry::dump_seed(HKEY_LOCAL_MACHINE, u"Comm");
    ASSERT_TRUE(first);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Comm"), ERROR_SUCCESS);
    auto reloaded = ce::registry::load_seed_text(*first, "dump.reg");
    ASSERT_TRUE(reloaded.ok) << reloaded.error << "\n" << *first;
    EXPECT_EQ(reloaded.values, 5u);
    EXPECT_EQ(ce::registry::dump_seed(HKEY_LOCAL_MACHINE, u"Comm"), first);
    Key leaf;
    EXPECT_EQ(regtest::open(u"Comm\\Empty\\Leaf", leaf), ERROR_SUCCESS);
    EXPECT_FALSE(ce::registry::dump_seed(HKEY_LOCAL_MACHINE, u"Nowhere"));
}

// The values each program reads from the unit's default seed, with the type it accepts.
TEST(UnitDefaults, HoldEveryFactoryAndSystemValueTheProgramsRead) {
    auto result = ce::registry::load_seed(UNIT_DEFAULTS_SEED);
    ASSERT_TRUE(result.ok) << result.error;

    Key factory, system, version;
    ASSERT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo", factory), ERROR_SUCCESS);
    // The radio's language reader spells the key in capitals.
    ASSERT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\SYSTEMINFO", system), ERROR_SUCCESS);
    EXPECT_EQ(regtest::open(u"SOFTWARE\\ZAL\\SYSTEM\\VERSION", version), ERROR_SUCCESS);

    struct Default {
        HKEY key;
        const char16_t* name;
        DWORD value;
    };
    const Default dwords[] = {
        {factory, u"BuyerInfo", 0},
        {factory, u"FuncInfo", 0x402},
        {factory, u"CodePage", 0},
        {factory, u"ModuleKinds", 0},
        {factory, u"MicomOptions", 0},
        {factory, u"Radio", 0},
        {factory, u"Rds", 1},
        {factory, u"BTCVC", 0},
        {system, u"Sys_Display_GUI_Lang", 1033},
        {system, u"Sys_Mute", 0},
        {system, u"Safe_Drive_Mode", 0},
        {system, u"PIP_Available", 0},
        {system, u"MAIN_PIP_1_4_Supported", 0},
        {system, u"Pip_Mode", 3},
        {system, u"APP_Show", 0},
        {system, u"Video_Mode", 0},
        {system, u"BOARD_QX_PLUS", 0},
    };
    for (const Default& d : dwords)
        EXPECT_EQ(regtest::read_dword(d.key, d.name), d.value) << ce::to_utf8(d.name);
    EXPECT_EQ(regtest::value_names(factory).size() + regtest::value_names(system).size(),
              std::size(dwords) + 1)
        << "only the values the programs read";

    // The Bluetooth link reads the name into 30 bytes.
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExW(factory, u"BtRemoteName", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_LE(size, 30u);
}

}  // namespace
