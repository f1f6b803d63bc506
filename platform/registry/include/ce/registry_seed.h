#pragma once
// Seed files: the unit's default registry values as text, loaded by the launcher, by tests
// and by the unit-reg tool. The format, UTF-8, one item per line:
//
//   ; a comment (also after a value or a section header)
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ZAL\SYSTEM\FactoryInfo]   the key the next lines fill
//   "Radio"=dword:00000000          REG_DWORD, 1 to 8 hexadecimal digits
//   "BtRemoteName"="Car \"A\" \\1"   REG_SZ; the escapes are \" \\ \n \r
//   "Blob"=hex:01,02,ff             REG_BINARY, comma-separated bytes (may be empty)
//   "List"=multi_sz:"a","b"         REG_MULTI_SZ, non-empty quoted items
//   @="text"                        the key's default value
//
// Roots: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS (or HKLM,
// HKCU, HKCR, HKU). Type prefixes and roots are matched without case.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ce/registry.h"

namespace ce::registry {

struct SeedValue {
    std::u16string name;  // empty: the default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // as RegSetValueEx takes it (strings UTF-16 with terminators)
};

struct SeedKey {
    HKEY root = nullptr;
    std::u16string path;  // below the root, components joined by '\'
    std::vector<SeedValue> values;
};

// Parses seed text. On failure returns nullopt and puts "SOURCE:LINE: what is wrong" into
// *error; `source` is the file name shown in that message.
std::optional<std::vector<SeedKey>> parse_seed(std::string_view text, std::string_view source,
                                               std::string* error);

struct LoadResult {
    bool ok = false;
    std::string error;  // "FILE:LINE: ..." for a bad line, else what failed
    size_t values = 0;  // values written
};

// Reads a seed file and writes all of it in one transaction: a bad line writes nothing.
LoadResult load_seed(const std::filesystem::path& path);
LoadResult load_seed_text(std::string_view text, std::string_view source);

// "HKEY_LOCAL_MACHINE\SOFTWARE\ZAL" -> {HKEY_LOCAL_MACHINE, u"SOFTWARE\ZAL"}.
std::optional<std::pair<HKEY, std::u16string>> split_root(std::u16string_view full_path);
std::u16string root_name(HKEY root);

// One value in seed form: dword:0000000a, "text", hex:01,02, multi_sz:"a","b".
std::string format_value(DWORD type, std::span<const BYTE> data);
// The key and all its subkeys in seed form, loadable again; nullopt when the key is missing.
std::optional<std::string> dump_seed(HKEY root, std::u16string_view path);

struct FileCheck {
    bool ok = true;              // the file can be used, or there is none yet
    std::string damage;          // what was wrong with it; empty when nothing was
    std::filesystem::path kept;  // where the damaged file was moved
};

// Checks the registry file before a unit starts on it, with SQLite's own integrity check. A
// file that fails (not a database, cut short, damaged pages, or not a file at all) is moved
// aside with its log files as ".registry.sqlite3.damaged-N" beside it, so that the next use
// makes a new one; `ok` is false only when that move fails. Call it before this process has
// used the registry.
FileCheck check_file();

}  // namespace ce::registry
