// The registry text written into the unit's registry: the driver's two blocks, the value
// forms, the sections that cannot be written and the driver file installed with them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LinkPrep.h"
#include "ce/clock.h"
#include "ce/registry.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

struct Value {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool found = false;
};

Value read_value(HKEY root, const char16_t* key, const char16_t* name) {
    Value v;
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
    DWORD size = 0;
    if (RegQueryValueExW(k, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.data.resize(size);
        v.found =
            RegQueryValueExW(k, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
    return v;
}

std::vector<BYTE> wide_bytes(std::u16string_view text) {
    auto* p = reinterpret_cast<const BYTE*>(text.data());
    return {p, p + text.size() * sizeof(char16_t)};
}
std::vector<BYTE> sz(std::u16string_view text) {
    auto out = wide_bytes(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}
std::vector<BYTE> dword(DWORD v) {
    auto* p = reinterpret_cast<const BYTE*>(&v);
    return {p, p + 4};
}

std::string read_file(const char16_t* path) {
    HANDLE f = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    char buf[256];
    DWORD n = 0;
    ReadFile(f, buf, sizeof buf, &n, nullptr);
    CloseHandle(f);
    return std::string(buf, n);
}

void write_file(const char16_t* path, std::string_view text) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
}

// The program's folder: where the settings' driver file is looked for.
std::u16string program_folder() {
    WCHAR path[MAX_PATH] = {};
    std::u16string p(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    return p.substr(0, p.find_last_of(u'\\') + 1);
}

TEST(RegTextApply, BothBlocksGiveTheDriversKeysValuesAndTypes) {
    const std::u16string folder = program_folder();
    CreateDirectoryW(u"\\ZAL", nullptr);
    CreateDirectoryW(folder.substr(0, folder.size() - 1).c_str(), nullptr);
    write_file((folder + u"ZALNCM.DLL").c_str(), "the NCM driver");
    CreateDirectoryW(u"\\windows", nullptr);
    write_file(u"\\windows\\ZALNCM.DLL", "an old driver");

    ASSERT_EQ(RegTextApply(nullptr, kRegTextBlock1), 1);
    ASSERT_EQ(RegTextApply(nullptr, kRegTextBlock2), 1);

    struct Row {
        const char16_t* key;
        const char16_t* value;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::u16string route(u"ZADUDUZU1\0\0", 11);
    const Row rows[] = {
        {u"drivers\\usb\\loadclients", u"donotpromptuser", REG_DWORD, dword(1)},
        {u"drivers\\usb\\loadclients\\default\\default\\2_13\\ririd_ncm", u"dll", REG_SZ,
         sz(u"zalncm")},
        {u"drivers\\usb\\clientdrivers\\ririd_ncm", u"miniport", REG_SZ, sz(u"ZADUDUZU")},
        {u"drivers\\usb\\clientdrivers\\ririd_ncm", u"prefix", REG_SZ, sz(u"NDS")},
        {u"drivers\\usb\\clientdrivers\\ririd_ncm", u"dll", REG_SZ, sz(u"ndis.dlll")},
        {u"comm\\zaduduzu", u"imagepath", REG_SZ, sz(u"ZALNCM.DLL")},
        {u"comm\\zaduduzu", u"group", REG_SZ, sz(u"NDIS")},
        {u"comm\\zaduduzu", u"displayname", REG_SZ, sz(u"Ririd USB NCM Ethernet Driver")},
        {u"comm\\zaduduzu\\linkage", u"route", REG_MULTI_SZ, wide_bytes(route)},
        {u"comm\\zaduduzu1", u"imagepath", REG_SZ, sz(u"ZALNCM.DLL")},
        {u"comm\\zaduduzu1", u"group", REG_SZ, sz(u"NDIS")},
        {u"comm\\zaduduzu1", u"displayname", REG_SZ, sz(u"Ririd USB NCM Ethernet Driver")},
        {u"comm\\zaduduzu1\\parms", u"rebindonresume", REG_DWORD, dword(0)},
        {u"comm\\zaduduzu1\\parms", u"bustype", REG_DWORD, dword(0)},
        {u"comm\\zaduduzu1\\parms", u"busnumber", REG_DWORD, dword(0)},
    };
    for (const Row& r : rows) {
        Value v = read_value(HKEY_LOCAL_MACHINE, r.key, r.value);
        ASSERT_TRUE(v.found) << ce::to_utf8(r.key) << " " << ce::to_utf8(r.value);
        EXPECT_EQ(v.type, r.type) << ce::to_utf8(r.value);
        EXPECT_EQ(v.data, r.data) << ce::to_utf8(r.value);
    }
    // The names are stored as the parser gives them: lower case.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\LoadClients", 0, KEY_READ, &k),
              ERROR_SUCCESS);
    WCHAR name[64] = {};
    DWORD chars = 64;
    ASSERT_EQ(RegEnumValueW(k, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"donotpromptuser");
    RegCloseKey(k);

    EXPECT_EQ(read_file(u"\\windows\\ZALNCM.DLL"), "the NCM driver") << "copied, overwriting";
}

TEST(RegTextApply, WritesEachValueForm) {
    const std::string text =
        "[HKEY_CURRENT_USER\\Forms]\r\n"
        "\"Number\"=DWORD:1F\r\n"
        "\"List\"=hex(7):41,00,42,00,00\r\n"
        "\"Bytes\"=hex:01,ff,10\r\n"
        "@=\"at sign\"\r\n"
        "\"Text\"=\"Zw\xC3\"\r\n"
        "\"Empty\"=\"\"\r\n";
    ASSERT_EQ(RegTextApply(nullptr, text.c_str()), 1);
    struct Row {
        const char16_t* value;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Row rows[] = {
        {u"number", REG_DWORD, dword(0x1F)},
        {u"list", REG_MULTI_SZ, wide_bytes(std::u16string(u"A\0B\0\0", 5))},
        {u"bytes", REG_BINARY, {0x01, 0xFF, 0x10}},
        {u"Default", REG_SZ, sz(u"at sign")},
        {u"text", REG_SZ, sz(u"Zw\u00C3")},  // each byte a character
    };
    for (const Row& r : rows) {
        Value v = read_value(HKEY_CURRENT_USER, u"forms", r.value);
        ASSERT_TRUE(v.found) << ce::to_utf8(r.value);
        EXPECT_EQ(v.type, r.type) << ce::to_utf8(r.value);
        EXPECT_EQ(v.data, r.data) << ce::to_utf8(r.value);
    }
    EXPECT_FALSE(read_value(HKEY_CURRENT_USER, u"forms", u"empty").found) << "skipped";
}

TEST(RegTextApply, ASectionThatCannotBeWrittenIsSkippedAlone) {
    const char text[] =
        "[HKEY_NOWHERE\\Lost]\r\n\"A\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Kept]\r\n\"B\"=\"2\"\r\n";
    ASSERT_EQ(RegTextApply(nullptr, text), 1);
    EXPECT_TRUE(read_value(HKEY_LOCAL_MACHINE, u"kept", u"b").found);
    EXPECT_FALSE(read_value(HKEY_LOCAL_MACHINE, u"lost", u"a").found);

    const std::string too_long = "[HKEY_LOCAL_MACHINE\\" + std::string(300, 'x') + "]\r\n";
    EXPECT_EQ(RegTextApply(nullptr, too_long.c_str()), 0) << "a text that cannot be parsed";
    EXPECT_EQ(RegTextApply(nullptr, nullptr), 0);
}

TEST(RegTextApply, AValueNamingAFileOutsideTheFolderCopiesNothing) {
    CreateDirectoryW(u"\\windows", nullptr);
    write_file(u"\\secret.txt", "not to be copied");
    const char text[] = "[HKEY_LOCAL_MACHINE\\Paths]\r\n\"A\"=\"..\\..\\secret.txt\"\r\n";
    ASSERT_EQ(RegTextApply(nullptr, text), 1);
    EXPECT_TRUE(read_value(HKEY_LOCAL_MACHINE, u"paths", u"a").found) << "the value is written";
    EXPECT_EQ(read_file(u"\\windows\\secret.txt"), "<missing>");
}

TEST(RegFlushAll, FlushesTheThreeRootsWithItsPauses) {
    ce::clock::use_manual();
    BOOL ok = FALSE;
    std::thread flusher([&] { ok = RegFlushAll(); });
    // The first pause ends into the second; the second into the end of the call.
    while (ce::clock::sleepers() == 0) std::this_thread::yield();
    ASSERT_TRUE(ce::clock::advance_settled(500));
    ce::clock::advance(500);
    flusher.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ce::clock::now_ms(), 1000u);
}

}  // namespace
