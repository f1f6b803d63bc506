#include "RegText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <iniparser/dictionary.h>

#include "ce/debug.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A small matcher with the meaning of the scanf directives the line forms are written in:
// a blank skips any white space, "%[^set]" takes one or more characters outside the set.
class Scan {
public:
    explicit Scan(std::string_view s) : m_s(s) {}
    bool Lit(char c) {
        if (m_pos >= m_s.size() || m_s[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    void Blank() {
        while (m_pos < m_s.size() && IsSpace(m_s[m_pos])) ++m_pos;
    }
    std::optional<std::string_view> NotIn(std::string_view set) {
        size_t end = m_s.find_first_of(set, m_pos);
        if (end == std::string_view::npos) end = m_s.size();
        if (end == m_pos) return std::nullopt;
        std::string_view out = m_s.substr(m_pos, end - m_pos);
        m_pos = end;
        return out;
    }

private:
    std::string_view m_s;
    size_t m_pos = 0;
};

enum class ValueForm { DoubleQuoted, SingleQuoted, Bare };

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// One key-value form; like scanf, it yields both parts once the value is read, whether or
// not its closing quote follows.
std::optional<KeyValue> TryForm(std::string_view line, bool quotedKey, ValueForm form) {
    Scan in(line);
    std::optional<std::string_view> key;
    if (quotedKey) {
        if (!in.Lit('"') || !(key = in.NotIn("\"=")) || !in.Lit('"')) return std::nullopt;
    } else if (!(key = in.NotIn("="))) {
        return std::nullopt;
    }
    in.Blank();
    if (!in.Lit('=')) return std::nullopt;
    in.Blank();
    std::optional<std::string_view> value;
    switch (form) {
        case ValueForm::DoubleQuoted:
            if (in.Lit('"')) value = in.NotIn("\"");
            break;
        case ValueForm::SingleQuoted:
            if (in.Lit('\'')) value = in.NotIn("'");
            break;
        case ValueForm::Bare:
            value = in.NotIn(";#");
            break;
    }
    if (!value) return std::nullopt;
    return KeyValue{*key, *value};
}

std::optional<KeyValue> MatchKeyLine(std::string_view line) {
    static constexpr ValueForm kForms[] = {ValueForm::DoubleQuoted, ValueForm::SingleQuoted,
                                           ValueForm::Bare};
    for (bool quotedKey : {true, false}) {
        for (ValueForm form : kForms) {
            if (auto kv = TryForm(line, quotedKey, form)) return kv;
        }
    }
    return std::nullopt;
}

int LineNumber(std::string_view text, size_t offset) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

bool SetOrFail(CRegTextDict& dict, const std::string& key, const char* value) {
    if (dict.Set(key, value)) return true;
    NKDbgPrintfW(u"[linkprep] ERROR: RegTextLoad - out of memory\r\n");
    return false;
}

bool FieldTooLong(std::string_view field, const char16_t* what, int line) {
    if (field.size() <= REGTEXT_MAX_FIELD) return false;
    NKDbgPrintfW(u"[linkprep] ERROR: RegTextLoad - %s in line %d is longer than %d characters\r\n",
                 what, line, static_cast<int>(REGTEXT_MAX_FIELD));
    return true;
}

}  // namespace

uint32_t RegTextHash(std::string_view key) {
    return dictionary_hash(std::string(key).c_str());
}

void CRegTextDict::Free::operator()(_dictionary_* d) const {
    dictionary_del(d);
}

std::unique_ptr<CRegTextDict> CRegTextDict::New(size_t capacity) {
    dictionary* d = dictionary_new(capacity);
    if (d == nullptr) return nullptr;
    // iniparser hands back a dictionary without its arrays when only those failed, and
    // dictionary_del would walk the missing key array.
    if (d->key == nullptr || d->val == nullptr || d->hash == nullptr) {
        std::free(d->key);
        std::free(d->val);
        std::free(d->hash);
        std::free(d);
        return nullptr;
    }
    return std::unique_ptr<CRegTextDict>(new CRegTextDict(d));
}

bool CRegTextDict::Set(std::string_view key, const char* value) {
    // Copies first: iniparser frees the old value before it copies the new one, which may
    // be that very string. It also reports success when that copy fails, leaving no value.
    std::string k(key);
    std::optional<std::string> v;
    if (value != nullptr) v = value;
    if (dictionary_set(m_pDict.get(), k.c_str(), v ? v->c_str() : nullptr) != 0) return false;
    return v.has_value() ? Get(k, nullptr) != nullptr : true;
}

const char* CRegTextDict::Get(std::string_view key, const char* def) const {
    return dictionary_get(m_pDict.get(), std::string(key).c_str(), def);
}

const char* CRegTextDict::GetString(std::string_view key, const char* def) const {
    return Get(Lower(key), def);
}

size_t CRegTextDict::Capacity() const {
    return static_cast<size_t>(m_pDict->size);
}
size_t CRegTextDict::Count() const {
    return static_cast<size_t>(m_pDict->n);
}

const char* CRegTextDict::SlotKey(size_t i) const {
    return i < Capacity() ? m_pDict->key[i] : nullptr;
}
const char* CRegTextDict::SlotValue(size_t i) const {
    return i < Capacity() ? m_pDict->val[i] : nullptr;
}
uint32_t CRegTextDict::SlotHash(size_t i) const {
    return i < Capacity() ? m_pDict->hash[i] : 0;
}

size_t CRegTextDict::SectionCount() const {
    size_t count = 0;
    for (size_t i = 0; i < Capacity(); ++i) {
        const char* k = SlotKey(i);
        if (k != nullptr && std::strchr(k, ':') == nullptr) ++count;
    }
    return count;
}

const char* CRegTextDict::SectionName(size_t n) const {
    for (size_t i = 0; i < Capacity(); ++i) {
        const char* k = SlotKey(i);
        if (k != nullptr && std::strchr(k, ':') == nullptr && n-- == 0) return k;
    }
    return nullptr;
}

size_t CRegTextDict::FindKeySlot(std::string_view section, size_t n) const {
    for (size_t i = 0; i < Capacity(); ++i) {
        const char* k = SlotKey(i);
        if (k == nullptr) continue;
        std::string_view name(k);
        if (name.size() > section.size() && name.starts_with(section) &&
            name[section.size()] == ':' && n-- == 0) {
            return i;
        }
    }
    return Capacity();
}

size_t CRegTextDict::KeyCount(std::string_view section) const {
    size_t count = 0;
    while (FindKeySlot(section, count) < Capacity()) ++count;
    return count;
}

const char* CRegTextDict::Key(std::string_view section, size_t n) const {
    size_t slot = FindKeySlot(section, n);
    return slot < Capacity() ? SlotKey(slot) + section.size() + 1 : nullptr;
}

std::unique_ptr<CRegTextDict> RegTextLoad(std::string_view text) {
    std::unique_ptr<CRegTextDict> dict = CRegTextDict::New(0);
    if (!dict) {
        NKDbgPrintfW(u"[linkprep] ERROR: RegTextLoad - out of memory\r\n");
        return nullptr;
    }
    std::string section;
    size_t pos = 0;
    while (pos < text.size()) {
        // A run of line-break characters ends one line.
        size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        const int lineNo = LineNumber(text, pos);
        pos = std::min(text.find_first_not_of("\r\n", end), text.size());

        if (line.size() > REGTEXT_MAX_LINE) {
            NKDbgPrintfW(
                u"[linkprep] ERROR: RegTextLoad - line %d is longer than %d characters\r\n", lineNo,
                static_cast<int>(REGTEXT_MAX_LINE));
            return nullptr;
        }
        while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.front() == '[') {
            Scan in(line.substr(1));
            if (auto name = in.NotIn("]")) {
                if (FieldTooLong(*name, u"section name", lineNo)) return nullptr;
                section = Lower(*name);
                if (!SetOrFail(*dict, section, nullptr)) return nullptr;
                continue;
            }
        }
        std::optional<KeyValue> kv = MatchKeyLine(line);
        if (!kv) continue;
        if (FieldTooLong(kv->key, u"key", lineNo) || FieldTooLong(kv->value, u"value", lineNo)) {
            return nullptr;
        }
        std::string value(TrimRight(kv->value));
        if (value == "\"\"" || value == "''") value.clear();
        if (!SetOrFail(*dict, section + ':' + Lower(TrimRight(kv->key)), value.c_str())) {
            return nullptr;
        }
    }
    return dict;
}
