// unit-reg: reads and writes the registry of the unit in $HEADUNIT_ROOT, for the launcher
// and for people. Values print in seed form, so a dump loads back unchanged.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ce/registry.h"
#include "ce/registry_seed.h"
#include "ce/text.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: unit-reg load FILE\n"
    "       unit-reg get KEY NAME\n"
    "       unit-reg set KEY NAME dword|sz VALUE\n"
    "       unit-reg delete KEY [NAME]\n"
    "       unit-reg dump [KEY]\n"
    "KEY is a full path such as HKEY_LOCAL_MACHINE\\SOFTWARE\\ZAL\\SYSTEM\\SystemInfo;\n"
    "NAME @ is the key's default value. A dword VALUE is decimal or 0x-prefixed hex.\n"
    "The registry is the one of the unit in $HEADUNIT_ROOT (default\n"
    "~/.local/share/headunit/root). Exit status: 0 done, 1 no such key or value, a file\n"
    "that cannot be loaded or a value refused, 2 usage error.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "[unit-reg] ERROR: %s\n", message.c_str());
    return 1;
}

int fail_key(const char* key, LONG rc) {
    if (rc == ERROR_FILE_NOT_FOUND) return fail(std::string(key) + ": no such key");
    return fail(std::string(key) + ": error " + std::to_string(rc));
}

int usage(const std::string& message = "") {
    return ce::usage::refuse("unit-reg", message, kUsage);
}

std::u16string value_name(const char* arg) {
    std::string name = arg;
    return name == "@" ? std::u16string() : ce::from_utf8(name);
}

// Splits KEY into its root and path; prints the error itself.
std::optional<std::pair<HKEY, std::u16string>> parse_key(const char* arg) {
    auto key = ce::registry::split_root(ce::from_utf8(arg));
    if (!key) fail(std::string("unknown root in \"") + arg + "\"");
    return key;
}

int cmd_load(const char* file) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return fail(std::string(file) + ": is a directory");
    if (std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0)
        return fail(std::string(file) + ": empty file, nothing to load");
    auto result = ce::registry::load_seed(file);
    if (!result.ok) return fail(result.error);
    std::fprintf(stderr, "[unit-reg] %s: %zu values loaded\n", file, result.values);
    return 0;
}

int cmd_get(const char* key_arg, const char* name_arg) {
    auto key = parse_key(key_arg);
    if (!key) return 1;
    HKEY h = nullptr;
    LONG rc = RegOpenKeyExW(key->first, key->second.c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) return fail_key(key_arg, rc);
    std::u16string name = value_name(name_arg);
    DWORD type = 0, size = 0;
    std::vector<BYTE> data;
    do {
        rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) break;
        data.resize(size);
        rc = RegQueryValueExW(h, name.c_str(), nullptr, &type, data.data(), &size);
    } while (rc == ERROR_MORE_DATA);
    RegCloseKey(h);
    if (rc == ERROR_FILE_NOT_FOUND)
        return fail(std::string(key_arg) + ": no value \"" + name_arg + "\"");
    if (rc != ERROR_SUCCESS) return fail_key(key_arg, rc);
    data.resize(size);
    std::printf("%s\n", ce::registry::format_value(type, data).c_str());
    return 0;
}

int cmd_set(const char* key_arg, const char* name_arg, const std::string& type, const char* value) {
    std::vector<BYTE> data;
    DWORD reg_type;
    if (type == "dword") {
        char* end = nullptr;
        errno = 0;
        unsigned long long n = std::strtoull(value, &end, 0);
        if (!*value || *end || errno || n > 0xFFFFFFFFull || *value == '-')
            return fail(std::string("not a dword: \"") + value + "\"");
        auto dword = static_cast<DWORD>(n);
        data.assign(reinterpret_cast<BYTE*>(&dword), reinterpret_cast<BYTE*>(&dword) + 4);
        reg_type = REG_DWORD;
    } else if (type == "sz") {
        std::u16string text = ce::from_utf8(value);
        data.resize((text.size() + 1) * 2);
        std::memcpy(data.data(), text.c_str(), data.size());
        reg_type = REG_SZ;
    } else {
        return usage("a value's type is dword or sz, not \"" + type + "\"");
    }
    auto key = parse_key(key_arg);
    if (!key) return 1;
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(key->first, key->second.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return fail_key(key_arg, rc);
    rc = RegSetValueExW(h, value_name(name_arg).c_str(), 0, reg_type, data.data(),
                        static_cast<DWORD>(data.size()));
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) return fail_key(key_arg, rc);
    return 0;
}

int cmd_delete(const char* key_arg, const char* name_arg) {
    auto key = parse_key(key_arg);
    if (!key) return 1;
    LONG rc;
    if (name_arg) {
        HKEY h = nullptr;
        rc = RegOpenKeyExW(key->first, key->second.c_str(), 0, KEY_ALL_ACCESS, &h);
        if (rc == ERROR_SUCCESS) {
            rc = RegDeleteValueW(h, value_name(name_arg).c_str());
            RegCloseKey(h);
        }
    } else {
        if (key->second.empty()) return fail("a root cannot be deleted");
        rc = RegDeleteKeyW(key->first, key->second.c_str());
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        return fail(std::string(key_arg) + (name_arg ? ": no such key or value" : ": no such key"));
    if (rc != ERROR_SUCCESS) return fail_key(key_arg, rc);
    return 0;
}

int cmd_dump(const char* key_arg) {
    std::vector<std::pair<HKEY, std::u16string>> keys;
    if (key_arg) {
        auto key = parse_key(key_arg);
        if (!key) return 1;
        keys.push_back(*key);
    } else {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS})
            keys.emplace_back(root, u"");
    }
    for (const auto& [root, path] : keys) {
        auto text = ce::registry::dump_seed(root, path);
        if (!text) return fail(std::string(key_arg) + ": no such key");
        std::fputs(text->c_str(), stdout);
    }
    return 0;
}

struct Command {
    const char* name;
    int min_args, max_args;
    int (*run)(char** a, int n);
};

constexpr Command kCommands[] = {
    {"load", 1, 1, [](char** a, int) { return cmd_load(a[0]); }},
    {"get", 2, 2, [](char** a, int) { return cmd_get(a[0], a[1]); }},
    {"set", 4, 4, [](char** a, int) { return cmd_set(a[0], a[1], a[2], a[3]); }},
    {"delete", 1, 2, [](char** a, int n) { return cmd_delete(a[0], n == 2 ? a[1] : nullptr); }},
    {"dump", 0, 1, [](char** a, int n) { return cmd_dump(n == 1 ? a[0] : nullptr); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    if (ce::usage::is_option(cmd)) return ce::usage::unknown_option("unit-reg", cmd, kUsage);
    const int n = argc - 2;
    for (const Command& c : kCommands) {
        if (cmd != c.name) continue;
        if (n < c.min_args || n > c.max_args)
            return usage(cmd + " takes " +
                         (c.min_args == c.max_args
                              ? std::to_string(c.min_args)
                              : std::to_string(c.min_args) + " to " + std::to_string(c.max_args)) +
                         " arguments, not " + std::to_string(n));
        return c.run(argv + 2, n);
    }
    return usage("unknown command " + cmd);
}
