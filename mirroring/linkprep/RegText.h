#pragma once
// The link preparer's registry text as a dictionary. The text is in registry-file form
// ("[ROOT\path]" sections, "\"Name\"=data" lines); each section becomes an entry without a
// value, each value line an entry named "section:key". Names are stored in lower case and
// slots are filled in order, so a walk over the slots meets entries in the order in which
// they were first set. The dictionary itself is iniparser's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

struct _dictionary_;

// Longest line of the text, and longest section name, key or value in it.
inline constexpr size_t REGTEXT_MAX_LINE = 259;
inline constexpr size_t REGTEXT_MAX_FIELD = 256;
// A dictionary never starts smaller than this; it doubles when full.
inline constexpr size_t REGTEXT_MIN_CAPACITY = 128;

// The one-at-a-time hash of the key's bytes, each taken as a signed character.
uint32_t RegTextHash(std::string_view key);

class CRegTextDict {
public:
    // nullptr when out of memory. A capacity below REGTEXT_MIN_CAPACITY is raised to it.
    static std::unique_ptr<CRegTextDict> New(size_t capacity);

    // An existing entry takes a copy of the new value; otherwise the entry goes into the
    // first free slot, after doubling when full. A null value makes an entry without one.
    // false only when out of memory.
    bool Set(std::string_view key, const char* value);
    // The stored value (null for an entry without one) or def when there is no such entry.
    const char* Get(std::string_view key, const char* def) const;
    // Get with the key lower-cased first.
    const char* GetString(std::string_view key, const char* def) const;

    // Sections are the entries whose name has no colon, in slot order.
    size_t SectionCount() const;
    const char* SectionName(size_t n) const;  // nullptr past the last
    // The keys of a section: entries named "section:key", in slot order.
    size_t KeyCount(std::string_view section) const;
    const char* Key(std::string_view section, size_t n) const;  // the part after the colon

    // The slots as stored; an empty slot has a null key.
    size_t Capacity() const;
    size_t Count() const;
    const char* SlotKey(size_t i) const;
    const char* SlotValue(size_t i) const;
    uint32_t SlotHash(size_t i) const;

private:
    struct Free {
        void operator()(_dictionary_* d) const;
    };
    explicit CRegTextDict(_dictionary_* d) : m_pDict(d) {}
    // Slot index of the n-th key of a section, or Capacity() when there is none.
    size_t FindKeySlot(std::string_view section, size_t n) const;

    std::unique_ptr<_dictionary_, Free> m_pDict;
};

// Parses a whole registry text. nullptr when a line or a field is longer than its limit
// (the text is then not applied at all) or when out of memory; lines of no known form are
// ignored.
std::unique_ptr<CRegTextDict> RegTextLoad(std::string_view text);
