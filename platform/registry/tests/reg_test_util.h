/*
 * Wraps the registry calls so that tests can make keys, write and read values and list names in
 * one line each. Handles travel in a move-only owner that closes them, and converts to a plain
 * handle wherever a helper or registry call takes one. Failures surface in two ways: creating and
 * listing record a test failure themselves, while the other helpers hand back a code or nullopt
 * for the test to judge.
 */
#pragma once
// Small helpers for the registry tests: an owned key handle and typed value writes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ce/registry.h"

namespace regtest {

// Closes the key when it goes.
class Key {
public:
    Key() = default;
    explicit Key(HKEY h) : h_(h) {}
    Key(Key&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
    Key& operator=(Key&& o) noexcept {
        // The handle held before moves into `o` and is closed when `o` goes.
        std::swap(h_, o.h_);
        return *this;
    }
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    HKEY get() const { return h_; }
    // For an empty Key: a handle already held would be overwritten without being closed.
    HKEY* out() { return &h_; }
    operator HKEY() const { return h_; }

private:
    HKEY h_ = nullptr;
};

inline Key create(const char16_t* path, HKEY root = HKEY_LOCAL_MACHINE,
                  DWORD* disposition = nullptr) {
    Key key;
    LONG rc =
        RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), disposition);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return key;
}

inline LONG open(const char16_t* path, Key& key, HKEY root = HKEY_LOCAL_MACHINE) {
    return RegOpenKeyExW(root, path, 0, KEY_READ, key.out());
}

inline LONG set_dword(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

inline LONG set_sz(HKEY key, const char16_t* name, std::u16string_view text) {
    // The copy guarantees a terminator, which a view need not have; the size counts it, so "ab" is
    // written as 6 bytes.
    std::u16string s(text);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * 2));
}

// The readers' shape: a 4-byte query that counts only as a REG_DWORD.
inline std::optional<DWORD> read_dword(HKEY key, const char16_t* name) {
    // A value longer than 4 bytes gives ERROR_MORE_DATA, hence nullopt, just as a missing one
    // does.
    DWORD value = 0, type = 0, size = 4;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
}

inline std::optional<std::u16string> read_sz(HKEY key, const char16_t* name) {
    // Room for 511 units and the terminator; longer text reads as nullopt.
    WCHAR buffer[512] = {};
    DWORD type = 0, size = sizeof buffer;
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(buffer);
}

inline std::vector<std::u16string> subkeys(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR buffer[256];
        DWORD cch = 256;
        LONG rc = RegEnumKeyExW(key, i, buffer, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(buffer, cch);
    }
    return names;
}

inline std::vector<std::u16string> value_names(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR buffer[256];
        // Set anew each round, since the call replaces it with the name's length; 256 fits the
        // longest name, 255 units, plus its terminator.
        DWORD cch = 256;
        LONG rc = RegEnumValueW(key, i, buffer, &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            break;
        }
        names.emplace_back(buffer, cch);
    }
    return names;
}

}  // namespace regtest
