#include "RegText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::vector<std::string> Sections(const CRegTextDict& d) {
    std::vector<std::string> out;
    for (size_t n = 0; n < d.SectionCount(); ++n) out.emplace_back(d.SectionName(n));
    return out;
}

std::vector<std::string> Keys(const CRegTextDict& d, std::string_view section) {
    std::vector<std::string> out;
    for (size_t n = 0; n < d.KeyCount(section); ++n) out.emplace_back(d.Key(section, n));
    return out;
}

std::string ValueOf(const CRegTextDict& d, const std::string& name) {
    const char* v = d.Get(name, "<missing>");
    return v ? v : "<no value>";
}

// The USB network driver's settings as the link preparer carries them.
const std::string kLinkText = Crlf(R"(REGEDIT4

; NCM client driver
[HKEY_LOCAL_MACHINE\Drivers\USB\LoadClients]
"DoNotPromptUser"=dword:0001

[HKEY_LOCAL_MACHINE\Drivers\USB\ClientDrivers\Ririd_Ncm]
"Miniport"="ZADUDUZU"
"Prefix"="NDS"
"Dll"="ndis.dlll"

[HKEY_LOCAL_MACHINE\Comm\ZADUDUZU\Linkage]
"Route"=hex(7):5a,41,44,55,44,55,5a,55,31,00,00
[HKEY_LOCAL_MACHINE\Comm\ZADUDUZU1]
"DisplayName"="Ririd USB NCM Ethernet Driver"
@="ZALNCM.DLL"

[HKEY_LOCAL_MACHINE\Comm\ZADUDUZU1\Parms]
# bus settings
	"RebindOnResume"=dword:0
"BusType" = dword:0   ; internal
"BusNumber"=dword:0
)");

TEST(RegTextLoad, LinkTextGivesLowerCaseSectionsAndKeysInOrderWithDataAsWritten) {
    auto d = RegTextLoad(kLinkText);
    ASSERT_TRUE(d);
    const std::string usb = R"(hkey_local_machine\drivers\usb\loadclients)";
    const std::string ncm = R"(hkey_local_machine\drivers\usb\clientdrivers\ririd_ncm)";
    const std::string route = R"(hkey_local_machine\comm\zaduduzu\linkage)";
    const std::string adapter = R"(hkey_local_machine\comm\zaduduzu1)";
    const std::string parms = R"(hkey_local_machine\comm\zaduduzu1\parms)";
    EXPECT_EQ(Sections(*d), (std::vector<std::string>{usb, ncm, route, adapter, parms}));
    EXPECT_EQ(Keys(*d, usb), (std::vector<std::string>{"donotpromptuser"}));
    EXPECT_EQ(Keys(*d, ncm), (std::vector<std::string>{"miniport", "prefix", "dll"}));
    EXPECT_EQ(Keys(*d, adapter), (std::vector<std::string>{"displayname", "@"}));
    EXPECT_EQ(Keys(*d, parms),
              (std::vector<std::string>{"rebindonresume", "bustype", "busnumber"}));
    EXPECT_EQ(d->Count(), 5u + 10u);

    const struct {
        std::string name, value;
    } cases[] = {
        {usb + ":donotpromptuser", "dword:0001"},
        {ncm + ":miniport", "ZADUDUZU"},
        {ncm + ":dll", "ndis.dlll"},
        {route + ":route", "hex(7):5a,41,44,55,44,55,5a,55,31,00,00"},
        {adapter + ":displayname", "Ririd USB NCM Ethernet Driver"},
        {adapter + ":@", "ZALNCM.DLL"},
        {parms + ":rebindonresume", "dword:0"},
        {parms + ":bustype", "dword:0"},
        {parms + ":busnumber", "dword:0"},
        {usb, "<no value>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueOf(*d, c.name), c.value) << c.name;
}

TEST(RegTextLoad, KeyLineForms) {
    const struct {
        const char* line;
        const char* key;  // nullptr: the line is ignored
        const char* value;
    } cases[] = {
        {R"("Dll"="zalncm")", "dll", "zalncm"},
        {R"("Dll" = "zalncm")", "dll", "zalncm"},
        {R"("Dll"='zalncm')", "dll", "zalncm"},
        {R"("Text"="keeps ; and # inside")", "text", "keeps ; and # inside"},
        {R"("Text"='keeps ; and # inside')", "text", "keeps ; and # inside"},
        {R"("Bare"=dword:10 ; comment)", "bare", "dword:10"},
        {R"("Bare"=hex:01,02 # comment)", "bare", "hex:01,02"},
        {R"("Spaced"="  x  ")", "spaced", "  x"},
        {R"("Open"="no closing quote)", "open", "no closing quote"},
        {R"("Empty"="")", "empty", ""},
        {R"("Empty"='')", "empty", ""},
        {R"(Plain Key = Some Value  )", "plain key", "Some Value"},
        {R"(Plain="quoted ; text")", "plain", "quoted ; text"},
        {R"(Plain='quoted')", "plain", "quoted"},
        {R"(Plain="")", "plain", ""},
        {R"(@="zalncm")", "@", "zalncm"},
        {"\t  \"Tab\"=1", "tab", "1"},
        {R"("UPPER"=MiXeD)", "upper", "MiXeD"},
        {R"("Missing"=)", nullptr, nullptr},
        {R"("Missing"=   )", nullptr, nullptr},
        {R"(Missing=)", nullptr, nullptr},
        {R"(Missing = ; only a comment)", nullptr, nullptr},
        {R"(no equals sign)", nullptr, nullptr},
        {R"(; "Commented"=1)", nullptr, nullptr},
        {R"(  # Commented=1)", nullptr, nullptr},
        {R"([])", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto d = RegTextLoad(std::string("[S]\r\n") + c.line + "\r\n");
        ASSERT_TRUE(d) << c.line;
        if (c.key == nullptr) {
            EXPECT_EQ(d->Count(), 1u) << c.line;
            continue;
        }
        ASSERT_EQ(Keys(*d, "s"), std::vector<std::string>{c.key}) << c.line;
        EXPECT_EQ(ValueOf(*d, std::string("s:") + c.key), c.value) << c.line;
    }
}

TEST(RegTextLoad, AnyRunOfLineBreaksEndsOneLine) {
    const char* texts[] = {
        "[A]\r\nk=v\r\n\r\n[B]\r\nj=w\r\n",
        "[A]\nk=v\n\n\n[B]\nj=w",
        "[A]\rk=v\r\r[B]\n\rj=w",
        // A leading line break is a blank line like any other.
        "\r\n[A]\r\nk=v\r\n[B]\r\nj=w\r\n",
        "\n\n[A]\nk=v\n[B]\nj=w",
    };
    for (const char* text : texts) {
        auto d = RegTextLoad(text);
        ASSERT_TRUE(d);
        EXPECT_EQ(Sections(*d), (std::vector<std::string>{"a", "b"})) << text;
        EXPECT_EQ(ValueOf(*d, "a:k"), "v") << text;
        EXPECT_EQ(ValueOf(*d, "b:j"), "w") << text;
    }
    for (const char* empty : {"", "\r\n\r\n", "; only a comment"}) {
        auto d = RegTextLoad(empty);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Count(), 0u);
    }
}

TEST(RegTextLoad, KeysBeforeTheFirstSectionHaveAnEmptySectionName) {
    auto d = RegTextLoad("k=v\r\n[A]\r\nj=w\r\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(ValueOf(*d, ":k"), "v");
    EXPECT_EQ(Sections(*d), std::vector<std::string>{"a"});
    EXPECT_EQ(Keys(*d, ""), std::vector<std::string>{"k"});
}

TEST(RegTextLoad, ARepeatedKeyTakesTheLaterValueInItsFirstSlot) {
    auto d = RegTextLoad("[A]\nk=1\nj=2\n\"K\"=3\n[a]\nm=4\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Count(), 4u);
    EXPECT_EQ(Sections(*d), std::vector<std::string>{"a"});
    EXPECT_EQ(Keys(*d, "a"), (std::vector<std::string>{"k", "j", "m"}));
    EXPECT_STREQ(d->SlotKey(1), "a:k");
    EXPECT_STREQ(d->SlotValue(1), "3");

    // A value set again from the dictionary's own copy survives the replacement.
    ASSERT_TRUE(d->Set("a:k", d->Get("a:k", nullptr)));
    EXPECT_EQ(ValueOf(*d, "a:k"), "3");
}

TEST(RegTextLoad, LinesAndFieldsOverTheirLimitsRejectTheText) {
    auto rep = [](size_t n, char c = 'x') { return std::string(n, c); };
    const struct {
        std::string line;
        bool accepted;
    } cases[] = {
        {rep(128, 'k') + "=" + rep(130), true},  // 259 characters
        {rep(128, 'k') + "=" + rep(131), false},
        {";" + rep(259), false},
        {"[" + rep(256) + "]", true},
        {"[" + rep(257) + "]", false},
        {rep(256, 'k') + "=v", true},
        {rep(257, 'k') + "=v", false},
        {"k=" + rep(256), true},
        {"k=" + rep(257), false},
        {"k=\"" + rep(255) + "\"", true},  // 259 characters
        {"k=\"" + rep(256) + "\"", false},
    };
    for (const auto& c : cases) {
        auto d = RegTextLoad("[S]\r\n" + c.line + "\r\n[T]\r\nk=v\r\n");
        EXPECT_EQ(d != nullptr, c.accepted) << c.line.size() << ": " << c.line.substr(0, 8);
        if (!d) continue;
        // Nothing of an accepted long line is cut off, and the text goes on after it.
        EXPECT_EQ(d->Count(), 4u);
        EXPECT_EQ(ValueOf(*d, "t:k"), "v");
        if (c.line.front() == '[') {
            EXPECT_EQ(d->SectionName(1), c.line.substr(1, c.line.size() - 2));
        }
    }
    auto longest = RegTextLoad("[S]\nk=" + rep(256) + "\n");
    ASSERT_TRUE(longest);
    EXPECT_EQ(ValueOf(*longest, "s:k"), rep(256));
}

TEST(RegTextHash, IsTheOneAtATimeHashOfSignedBytes) {
    // "a": 97 -> 99425 -> 98928 per byte; then 890352 -> 889922 -> 3392050242 at the end.
    const struct {
        std::string key;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 3392050242u},
        {"ab", 0x45e61e58},
        {"section:key", 0xef62cc27},
        {R"(hkey_local_machine\drivers\usb\loadclients:donotpromptuser)", 0x1c9fd80c},
        {"\xe9", 0x409848ff},  // taken as -23, not 233
        {"caf\xc3\xa9", 0xd99c709e},
    };
    for (const auto& c : cases) EXPECT_EQ(RegTextHash(c.key), c.hash) << c.key;

    auto d = RegTextLoad("[S]\nKey=v\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->SlotHash(1), RegTextHash("s:key"));
}

TEST(CRegTextDict, CapacityStartsAt128AndDoublesKeepingEverySlot) {
    const struct {
        size_t asked, given;
    } sizes[] = {{0, 128}, {1, 128}, {127, 128}, {128, 128}, {300, 300}};
    for (const auto& s : sizes) EXPECT_EQ(CRegTextDict::New(s.asked)->Capacity(), s.given);

    std::string text = "[S]\n";
    for (int i = 0; i < 128; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    auto full = RegTextLoad(text);  // 129 entries with the section's
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Capacity(), 256u);
    EXPECT_EQ(full->Count(), 129u);
    for (size_t i = 1; i < 129; ++i) {
        EXPECT_EQ(full->SlotKey(i), "s:k" + std::to_string(i - 1));
        EXPECT_EQ(full->Key("s", i - 1), "k" + std::to_string(i - 1));
        EXPECT_EQ(ValueOf(*full, "s:k" + std::to_string(i - 1)), std::to_string(i - 1));
    }
    EXPECT_EQ(full->SlotKey(129), nullptr);

    auto d = CRegTextDict::New(0);
    for (int i = 0; i < 128; ++i) ASSERT_TRUE(d->Set("e" + std::to_string(i), "v"));
    EXPECT_EQ(d->Capacity(), 128u);
    ASSERT_TRUE(d->Set("e128", nullptr));
    EXPECT_EQ(d->Capacity(), 256u);
    EXPECT_STREQ(d->SlotKey(0), "e0");
    EXPECT_STREQ(d->SlotKey(127), "e127");
    EXPECT_STREQ(d->SlotKey(128), "e128");
}

TEST(CRegTextDict, LookupsAndWalksStayInsideTheDictionary) {
    auto d = RegTextLoad("[A]\nk=1\n[AB]\nx=2\n[A:B]\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Get("A:K", "def"), std::string("def"));
    EXPECT_STREQ(d->GetString("A:K", "def"), "1");
    EXPECT_EQ(d->Get("a", "def"), nullptr);  // a section has no value
    // "[A:B]" has a colon, so it counts as a key of "a", not as a section.
    EXPECT_EQ(Sections(*d), (std::vector<std::string>{"a", "ab"}));
    EXPECT_EQ(Keys(*d, "a"), (std::vector<std::string>{"k", "b"}));
    EXPECT_EQ(Keys(*d, "ab"), std::vector<std::string>{"x"});
    EXPECT_EQ(d->KeyCount("none"), 0u);

    EXPECT_EQ(d->SectionName(2), nullptr);
    EXPECT_EQ(d->Key("ab", 1), nullptr);
    EXPECT_EQ(d->Key("none", 0), nullptr);
    EXPECT_EQ(d->SlotKey(d->Capacity()), nullptr);
    EXPECT_EQ(d->SlotValue(d->Capacity()), nullptr);
    EXPECT_EQ(d->SlotHash(d->Capacity()), 0u);

    // The whole key is lower-cased, however long: a stored prefix of it is not a match.
    const std::string prefix(256, 'p');
    ASSERT_TRUE(d->Set(prefix, "short"));
    ASSERT_TRUE(d->Set(prefix + "tail", "long"));
    EXPECT_STREQ(d->GetString(std::string(256, 'P') + "TAIL", nullptr), "long");
}

}  // namespace
