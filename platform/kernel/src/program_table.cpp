#include "program_table.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ce/debug.h"
#include "ce/process.h"
#include "ce/storage_path.h"
#include "ce/text.h"

namespace ce::kernel {
namespace {

struct Entry {
    std::u16string key;  // folded CE path
    std::filesystem::path host;
};

std::u16string table_key(std::u16string_view ce_path) {
    std::u16string key = fold_case(ce_path);
    for (auto& c : key)
        if (c == u'/') c = u'\\';
    return key;
}

std::mutex g_lock;
std::vector<Entry>& registered() {
    static std::vector<Entry> entries;
    return entries;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The table file is read on every look-up: it is small, and the launcher may write it
// after this process started.
std::vector<Entry> file_entries() {
    std::vector<Entry> out;
    const char* path = std::getenv("HEADUNIT_PROGRAMS");
    if (!path || !*path) return out;
    std::ifstream in(path);
    if (!in) {
        log_line("Kernel", "Warning: program table %s cannot be read", path);
        return out;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        std::string ce = eq == std::string::npos ? std::string() : trim(t.substr(0, eq));
        std::string host = eq == std::string::npos ? std::string() : trim(t.substr(eq + 1));
        if (ce.empty() || host.empty()) {
            log_line("Kernel", "Warning: %s:%d is not \"CE path = host path\"", path, number);
            continue;
        }
        out.push_back({table_key(from_utf8(ce)), host});
    }
    return out;
}

template <class Match>
std::optional<std::filesystem::path> find(Match match) {
    {
        std::lock_guard guard(g_lock);
        for (const auto& e : registered())
            if (match(e.key)) return e.host;
    }
    for (const auto& e : file_entries())
        if (match(e.key)) return e.host;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_table_entry(std::u16string_view ce_path) {
    auto key = table_key(ce_path);
    return find([&](const std::u16string& k) { return k == key; });
}

std::optional<std::filesystem::path> find_table_file_name(std::u16string_view file_name) {
    auto key = table_key(file_name);
    return find([&](const std::u16string& k) { return storage::file_name(k) == key; });
}

void register_program(std::u16string_view ce_path, const std::filesystem::path& host_path) {
    auto key = table_key(ce_path);
    std::lock_guard guard(g_lock);
    for (auto& e : registered()) {
        if (e.key == key) {
            e.host = host_path;
            return;
        }
    }
    registered().push_back({key, host_path});
}

std::optional<std::filesystem::path> find_program(std::u16string_view ce_path) {
    return find_table_entry(ce_path);
}

}  // namespace ce::kernel
