// Loading seed files into the registry, and writing keys back out in the same form.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ce/registry_seed.h"
#include "ce/text.h"
#include "store.h"

namespace ce::registry {
namespace {

// The reverse of LineReader::quoted: a"b is written as "a\"b". Working byte by byte is enough,
// because in UTF-8 the bytes of a multi-byte character never equal a quote, a backslash or a line
// end.
std::string quote(std::u16string_view text) {
    std::string out = "\"";
    for (char c : ce::to_utf8(text)) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

// Copies with memcpy because a byte buffer need not be aligned for 16-bit units. An odd last byte
// would be dropped, so callers test for an even size first.
std::u16string units_of(std::span<const BYTE> data) {
    std::u16string units(data.size() / 2, u'\0');
    if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
    return units;
}

// An empty name stands for the default value and is written as @, the form parse_value reads back.
std::string value_line(const std::u16string& name, DWORD type, std::span<const BYTE> data) {
    return (name.empty() ? std::string("@") : quote(name)) + "=" + format_value(type, data) + "\n";
}

// The value's type and data, asking again while another process makes it grow.
std::optional<std::pair<DWORD, std::vector<BYTE>>> read_value_at(HKEY key, DWORD index,
                                                                 std::u16string& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        WCHAR buffer[detail::kMaxNameLength + 1];
        // The count goes in as the room in the buffer and comes back as the name's length, so it
        // has to be set again before the second call.
        DWORD cch = std::size(buffer), type = 0, size = 0;
        if (RegEnumValueW(key, index, buffer, &cch, nullptr, &type, nullptr, &size) != 0)
            return std::nullopt;
        std::vector<BYTE> data(size);
        cch = std::size(buffer);
        LONG rc = RegEnumValueW(key, index, buffer, &cch, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // The value may have shrunk between the two calls, so the buffer is cut to the size the
        // second one reported.
        data.resize(size);
        name.assign(buffer, cch);
        return std::pair{type, std::move(data)};
    }
    return std::nullopt;
}

// Writes the key's own section first and then goes down into each child, so a parent stands before
// its subkeys in the text.
void dump_key(HKEY key, const std::u16string& full_name, bool is_root, std::string& out) {
    std::string values;
    for (DWORD i = 0;; ++i) {
        std::u16string name;
        auto value = read_value_at(key, i, name);
        if (!value) break;
        values += value_line(name, value->first, value->second);
    }
    // The names are all collected before any child is opened, since whether this key is a leaf
    // decides if it gets a section.
    std::vector<std::u16string> children;
    for (DWORD i = 0;; ++i) {
        WCHAR buffer[detail::kMaxNameLength + 1];
        DWORD cch = std::size(buffer);
        if (RegEnumKeyExW(key, i, buffer, &cch, nullptr, nullptr, nullptr, nullptr) != 0) break;
        children.emplace_back(buffer, cch);
    }
    // A key shows as a section when it has values, or when it is a leaf (so that loading
    // the dump makes it again); a root only for its values.
    if (!values.empty() || (children.empty() && !is_root))
        out += "[" + ce::to_utf8(full_name) + "]\n" + values + "\n";
    for (const auto& child : children) {
        HKEY sub = nullptr;
        // A child that can no longer be opened, for instance because it was deleted after the
        // listing, is left out and the dump goes on.
        if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
        dump_key(sub, full_name + u"\\" + child, false, out);
        RegCloseKey(sub);
    }
}

}  // namespace

// A type gets its own form only when the data fits it. The rest, such as a REG_DWORD that is not 4
// bytes long, falls through to hex.
std::string format_value(DWORD type, std::span<const BYTE> data) {
    // The longest text put here is "dword:" with 8 digits and the terminator, 6 + 8 + 1 = 15
    // bytes.
    char buffer[16];
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
        DWORD value;
        std::memcpy(&value, data.data(), sizeof value);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", value);
        return buffer;
    }
    if (type == REG_SZ && data.size() % 2 == 0) {
        std::u16string text = units_of(data);
        // Without a NUL, find returns npos and substr takes the whole text.
        return quote(std::u16string_view(text).substr(0, text.find(u'\0')));
    }
    if (type == REG_MULTI_SZ && data.size() % 2 == 0) {
        std::u16string units = units_of(data);
        std::string out = "multi_sz:";
        size_t start = 0;
        // For the units a 0 b 0 0, start goes 0, 2, 4 and stops at the empty item, giving "a","b".
        // If the last terminator is absent, end is clamped to the size and start then passes it,
        // which also ends the loop.
        while (start < units.size() && units[start] != 0) {
            size_t end = std::min(units.find(u'\0', start), units.size());
            if (start > 0) out += ",";
            out += quote(std::u16string_view(units).substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
    std::string out = "hex:";
    for (size_t i = 0; i < data.size(); ++i) {
        // The comma goes before each byte except the first, so 01 ff gives hex:01,ff. Empty data
        // gives a bare "hex:", which parse_hex accepts.
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", data[i]);
        out += buffer;
    }
    return out;
}

// The whole text is parsed before the store is opened, so a bad line is reported without a
// transaction having been started.
LoadResult load_seed_text(std::string_view text, std::string_view source) {
    LoadResult result;
    auto keys = parse_seed(text, source, &result.error);
    if (!keys) return result;
    detail::Store* store = detail::Store::writer();
    if (!store) {
        result.error = std::string(source) + ": the registry file cannot be opened";
        return result;
    }
    auto guard = store->lock();
    detail::Transaction txn(*store, detail::Transaction::kWrite);
    LONG err = txn.error();
    for (const SeedKey& key : *keys) {
        if (err != ERROR_SUCCESS) break;
        // The key is made even when its section has no values. root_id always has a result here,
        // because split_root yields only the four predefined roots.
        auto id = store->resolve(*detail::root_id(key.root), key.path, true, nullptr, err);
        for (size_t i = 0; id && i < key.values.size() && err == ERROR_SUCCESS; ++i) {
            const SeedValue& v = key.values[i];
            auto data = detail::normalize_data(v.type, v.data);
            err = data ? store->set_value(*id, v.name, v.type, *data) : ERROR_INVALID_PARAMETER;
            // Counts writes, not distinct values: a name given twice in a section counts twice,
            // and the later line wins.
            if (err == ERROR_SUCCESS) ++result.values;
        }
        if (err != ERROR_SUCCESS) {
            result.error = std::string(source) + ": cannot write [" +
                           ce::to_utf8(root_name(key.root) + u"\\" + key.path) + "]: error " +
                           std::to_string(err);
        }
    }
    if (err == ERROR_SUCCESS) err = txn.commit();
    if (err != ERROR_SUCCESS) {
        if (result.error.empty())
            result.error = std::string(source) + ": cannot commit: error " + std::to_string(err);
        // Nothing was committed, so the writes counted so far must not be reported.
        result.values = 0;
        return result;
    }
    result.ok = true;
    return result;
}

LoadResult load_seed(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LoadResult result;
        result.error = path.string() + ": cannot open: " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    // Inserting from an empty file sets the fail bit on the string stream and not on the file. An
    // empty file therefore goes on as empty text and loads with zero values.
    text << file.rdbuf();
    if (file.bad()) {
        LoadResult result;
        result.error = path.string() + ": cannot read";
        return result;
    }
    return load_seed_text(text.str(), path.string());
}

std::optional<std::string> dump_seed(HKEY root, std::u16string_view path) {
    HKEY key = nullptr;
    // The key call needs a terminated string, which a view does not promise.
    std::u16string sub(path);
    if (RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::u16string full = root_name(root);
    if (!path.empty()) full += u"\\" + sub;
    std::string out;
    // An empty path means a root, and a root without values gets no section of its own.
    dump_key(key, full, path.empty(), out);
    RegCloseKey(key);
    return out;
}

}  // namespace ce::registry
