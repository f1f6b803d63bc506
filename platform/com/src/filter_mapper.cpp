// The filter mapper: built-in filters and the entries self-registration writes under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\Filter:
//   (default)  friendly name          Merit  DWORD
//   Pins\N     (default) pin name, Output, Rendered, Zero, Many (DWORD 0/1)
//   Pins\N\Types\M   Major, Subtype (GUID text)
#include <algorithm>
#include <cstring>
#include <string>

#include "ce/debug.h"
#include "ce/filter_mapper.h"
#include "ce/registry.h"
#include "ce/text.h"
#include "com_internal.h"

namespace ce::com {

namespace {

// Closes the key it holds.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    HKEY* put() { return &h_; }
    HKEY get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HKEY h_ = nullptr;
};

std::u16string class_key(REFCLSID clsid) {
    return u"CLSID\\" + guid_to_string(clsid);
}

LONG set_string(HKEY key, const char16_t* name, const std::u16string& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

LONG set_dword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

LONG create(HKEY parent, const std::u16string& path, Key& out) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, out.put(),
                           nullptr);
}

std::optional<std::u16string> read_string(HKEY key, const char16_t* name) {
    WCHAR buf[512] = {};
    DWORD type = 0, size = sizeof(buf) - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::u16string(buf, wide_length(buf, size / sizeof(WCHAR)));
}

DWORD read_dword(HKEY key, const char16_t* name) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

std::vector<std::u16string> subkeys(HKEY key) {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD len = 256;
        LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_SUCCESS) out.emplace_back(name, len);
    }
    return out;
}

LONG write_entry(HKEY filter, const FilterEntry& entry) {
    LONG rc = set_string(filter, nullptr, entry.name);
    if (rc == ERROR_SUCCESS) rc = set_dword(filter, u"Merit", entry.merit);
    for (size_t p = 0; rc == ERROR_SUCCESS && p < entry.pins.size(); ++p) {
        const FilterPin& pin = entry.pins[p];
        Key pk;
        rc = create(filter, u"Pins\\" + from_utf8(std::to_string(p)), pk);
        if (rc == ERROR_SUCCESS) rc = set_string(pk.get(), nullptr, pin.name);
        if (rc == ERROR_SUCCESS) rc = set_dword(pk.get(), u"Output", pin.output);
        if (rc == ERROR_SUCCESS) rc = set_dword(pk.get(), u"Rendered", pin.rendered);
        if (rc == ERROR_SUCCESS) rc = set_dword(pk.get(), u"Zero", pin.zero);
        if (rc == ERROR_SUCCESS) rc = set_dword(pk.get(), u"Many", pin.many);
        for (size_t t = 0; rc == ERROR_SUCCESS && t < pin.types.size(); ++t) {
            Key tk;
            rc = create(pk.get(), u"Types\\" + from_utf8(std::to_string(t)), tk);
            if (rc == ERROR_SUCCESS)
                rc = set_string(tk.get(), u"Major", guid_to_string(pin.types[t].major));
            if (rc == ERROR_SUCCESS)
                rc = set_string(tk.get(), u"Subtype", guid_to_string(pin.types[t].sub));
        }
    }
    return rc;
}

std::optional<FilterEntry> read_entry(REFCLSID clsid) {
    Key filter;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (class_key(clsid) + u"\\Filter").c_str(), 0, KEY_READ,
                      filter.put()) != ERROR_SUCCESS)
        return std::nullopt;
    FilterEntry entry;
    entry.clsid = clsid;
    entry.name = read_string(filter.get(), nullptr).value_or(u"");
    entry.merit = read_dword(filter.get(), u"Merit");
    Key pins;
    if (RegOpenKeyExW(filter.get(), u"Pins", 0, KEY_READ, pins.put()) == ERROR_SUCCESS) {
        for (const auto& p : subkeys(pins.get())) {
            Key pk;
            if (RegOpenKeyExW(pins.get(), p.c_str(), 0, KEY_READ, pk.put()) != ERROR_SUCCESS)
                continue;
            FilterPin pin;
            pin.name = read_string(pk.get(), nullptr).value_or(u"");
            pin.output = read_dword(pk.get(), u"Output") != 0;
            pin.rendered = read_dword(pk.get(), u"Rendered") != 0;
            pin.zero = read_dword(pk.get(), u"Zero") != 0;
            pin.many = read_dword(pk.get(), u"Many") != 0;
            Key types;
            if (RegOpenKeyExW(pk.get(), u"Types", 0, KEY_READ, types.put()) == ERROR_SUCCESS) {
                for (const auto& t : subkeys(types.get())) {
                    Key tk;
                    if (RegOpenKeyExW(types.get(), t.c_str(), 0, KEY_READ, tk.put()) !=
                        ERROR_SUCCESS)
                        continue;
                    auto major = guid_from_string(read_string(tk.get(), u"Major").value_or(u""));
                    auto sub = guid_from_string(read_string(tk.get(), u"Subtype").value_or(u""));
                    pin.types.push_back({major.value_or(GUID_NULL), sub.value_or(GUID_NULL)});
                }
            }
            entry.pins.push_back(std::move(pin));
        }
    }
    return entry;
}

bool has_pin(const FilterEntry& entry, bool output, const FilterPinType& type, bool rendered) {
    for (const auto& pin : entry.pins) {
        if (pin.output != output || (rendered && !pin.rendered)) continue;
        for (const auto& t : pin.types)
            if (pin_type_matches(t, type)) return true;
    }
    return false;
}

bool matches(const FilterEntry& entry, const FilterQuery& q) {
    if (entry.merit < q.min_merit) return false;
    if (q.renderers_only) {
        bool any = false;
        for (const auto& pin : entry.pins) any = any || (!pin.output && pin.rendered);
        if (!any) return false;
    }
    if (q.input && !has_pin(entry, false, *q.input, q.renderers_only)) return false;
    if (q.output && !has_pin(entry, true, *q.output, false)) return false;
    return true;
}

}  // namespace

bool pin_type_matches(const FilterPinType& pin_type, const FilterPinType& offered) {
    auto field = [](const GUID& a, const GUID& b) {
        return a == GUID_NULL || b == GUID_NULL || a == b;
    };
    return field(pin_type.major, offered.major) && field(pin_type.sub, offered.sub);
}

HRESULT register_filter(const FilterEntry& filter) {
    std::u16string cls = class_key(filter.clsid);
    Key cls_key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, cls.c_str(), 0, KEY_ALL_ACCESS, cls_key.put()) !=
        ERROR_SUCCESS) {
        log_line("COM", "ERROR: cannot register the filter %s: its class is not registered",
                 to_utf8(cls).c_str());
        return SELFREG_E_CLASS;
    }
    RegDeleteKeyW(cls_key.get(), u"Filter");  // an older entry's pins go with it
    Key key;
    LONG rc = create(cls_key.get(), u"Filter", key);
    if (rc == ERROR_SUCCESS) rc = write_entry(key.get(), filter);
    if (rc != ERROR_SUCCESS) {
        log_line("COM", "ERROR: cannot register the filter %s (%ld)", to_utf8(cls).c_str(),
                 static_cast<long>(rc));
        RegDeleteKeyW(cls_key.get(), u"Filter");
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregister_filter(REFCLSID clsid) {
    LONG rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, (class_key(clsid) + u"\\Filter").c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

std::optional<FilterEntry> find_filter(REFCLSID clsid) {
    for (auto& f : detail::builtin_filters())
        if (f.clsid == clsid) return f;
    return read_entry(clsid);
}

std::vector<FilterEntry> find_filters(const FilterQuery& query) {
    std::vector<FilterEntry> all = detail::builtin_filters();
    size_t builtin = all.size();
    Key classes;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, classes.put()) == ERROR_SUCCESS) {
        for (const auto& name : subkeys(classes.get())) {
            auto clsid = guid_from_string(name);
            if (!clsid) continue;
            bool known = std::any_of(all.begin(), all.begin() + static_cast<long>(builtin),
                                     [&](const FilterEntry& f) { return f.clsid == *clsid; });
            if (known) continue;
            if (auto entry = read_entry(*clsid)) all.push_back(std::move(*entry));
        }
    }
    std::vector<FilterEntry> out;
    for (auto& f : all)
        if (matches(f, query)) out.push_back(std::move(f));
    std::sort(out.begin(), out.end(), [](const FilterEntry& a, const FilterEntry& b) {
        if (a.merit != b.merit) return a.merit > b.merit;
        if (a.name != b.name) return a.name < b.name;
        return std::memcmp(&a.clsid, &b.clsid, sizeof(GUID)) < 0;
    });
    return out;
}

}  // namespace ce::com
