// The registry text written into the registry: the NCM driver's two blocks, the value forms
// of registry files, and the driver file a string value names, installed beside them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "LinkPrep.h"
#include "RegText.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/registry.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"

const char kRegTextBlock1[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients]\r\n"
    "\"DoNotPromptUser\"=dword:0001\r\n";

const char kRegTextBlock2[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\Default\\Default\\2_13\\Ririd_Ncm]\r\n"
    "\"Dll\"=\"zalncm\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\ClientDrivers\\Ririd_Ncm]\r\n"
    "\"Miniport\"=\"ZADUDUZU\"\r\n"
    "\"Prefix\"=\"NDS\"\r\n"
    "\"Dll\"=\"ndis.dlll\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU]\r\n"
    "\"ImagePath\"=\"ZALNCM.DLL\"\r\n"
    "\"Group\"=\"NDIS\"\r\n"
    "\"DisplayName\"=\"Ririd USB NCM Ethernet Driver\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU\\Linkage]\r\n"
    "\"Route\"=hex(7):5a,41,44,55,44,55,5a,55,31,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU1]\r\n"
    "\"ImagePath\"=\"ZALNCM.DLL\"\r\n"
    "\"Group\"=\"NDIS\"\r\n"
    "\"DisplayName\"=\"Ririd USB NCM Ethernet Driver\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Comm\\ZADUDUZU1\\Parms]\r\n"
    "\"RebindOnResume\"=dword:00000000\r\n"
    "\"BusType\"=dword:00000000\r\n"
    "\"BusNumber\"=dword:00000000\r\n";

HINSTANCE g_hLinkInstance = nullptr;

namespace {

constexpr size_t kMaxValueName = 259;
constexpr size_t kMaxListBytes = 260;

// Each byte a character of its own, as the text's narrow characters are.
std::u16string widen(std::string_view text) {
    return ce::widen(text, ce::kLatin1).value_or(u"");
}

bool starts_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// "5a,41,00": each item up to the next comma as a hexadecimal byte, at most kMaxListBytes.
std::string byte_list(std::string_view text) {
    std::string out;
    while (!text.empty() && out.size() < kMaxListBytes) {
        size_t comma = text.find(',');
        std::string item(text.substr(0, comma));
        out.push_back(static_cast<char>(std::strtoul(item.c_str(), nullptr, 16) & 0xFF));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

HKEY root_named(std::string_view name) {
    static const struct {
        const char* name;
        HKEY key;
    } kRoots[] = {{"hkey_classes_root", HKEY_CLASSES_ROOT},
                  {"hkey_local_machine", HKEY_LOCAL_MACHINE},
                  {"hkey_current_user", HKEY_CURRENT_USER},
                  {"hkey_users", HKEY_USERS}};
    for (const auto& r : kRoots)
        if (name.size() == std::strlen(r.name) && starts_no_case(name, r.name)) return r.key;
    return nullptr;
}

// The program's own folder, with its closing backslash.
std::u16string program_folder(HINSTANCE instance) {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    std::u16string p(path, n);
    const std::u16string_view folder = ce::storage::folder_part(p);
    return folder.empty() ? u"\\" : std::u16string(folder);
}

// A string value that names a file of the program's folder installs the file in
// "\windows\", overwriting a copy there. Only a plain file name is looked for.
void install_named_file(HINSTANCE instance, std::string_view text) {
    if (text.empty() || text == "." || text == ".." ||
        text.find_first_of("\\/:") != std::string_view::npos)
        return;
    const std::u16string name = widen(text);
    const std::u16string from = program_folder(instance) + name;
    if (GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    CreateDirectoryW(u"\\windows", nullptr);
    CopyFileW(from.c_str(), (u"\\windows\\" + name).c_str(), FALSE);
}

void write_value(HINSTANCE instance, HKEY key, std::string_view name, std::string_view text) {
    std::u16string value_name = name == "@" ? u"Default" : widen(name.substr(0, kMaxValueName));
    if (starts_no_case(text, "dword:")) {
        std::string digits(text.substr(6));
        DWORD v = static_cast<DWORD>(std::strtoul(digits.c_str(), nullptr, 16));
        RegSetValueExW(key, value_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                       sizeof v);
    } else if (starts_no_case(text, "hex(7):")) {
        std::u16string list = widen(byte_list(text.substr(7)));
        RegSetValueExW(key, value_name.c_str(), 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(list.data()),
                       static_cast<DWORD>(list.size() * sizeof(char16_t)));
    } else if (starts_no_case(text, "hex:")) {
        std::string bytes = byte_list(text.substr(4));
        RegSetValueExW(key, value_name.c_str(), 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    } else {
        install_named_file(instance, text);
        std::u16string wide = widen(text);
        RegSetValueExW(key, value_name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
    }
}

}  // namespace

int RegTextApply(HINSTANCE instance, const char* text) {
    if (!text) return 0;
    auto dict = RegTextLoad(text);
    if (!dict) return 0;
    for (size_t s = 0; s < dict->SectionCount(); ++s) {
        const std::string section = dict->SectionName(s);
        const size_t slash = section.find('\\');
        HKEY root = root_named(std::string_view(section).substr(0, slash));
        const std::u16string subkey =
            slash == std::string::npos ? u"" : widen(std::string_view(section).substr(slash + 1));
        HKEY key = nullptr;
        if (!root || RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                                     nullptr) != ERROR_SUCCESS)
            continue;  // this section only
        for (size_t k = 0; k < dict->KeyCount(section); ++k) {
            const std::string name = dict->Key(section, k);
            const char* value = dict->Get(section + ":" + name, nullptr);
            if (!value || !*value) continue;
            write_value(instance, key, name, value);
        }
        RegCloseKey(key);
    }
    return 1;
}

BOOL RegFlushAll() {
    if (RegFlushKey(HKEY_LOCAL_MACHINE) != ERROR_SUCCESS) return FALSE;
    Sleep(500);
    if (RegFlushKey(HKEY_CURRENT_USER) != ERROR_SUCCESS) return FALSE;
    Sleep(500);
    return RegFlushKey(HKEY_CLASSES_ROOT) == ERROR_SUCCESS;
}
