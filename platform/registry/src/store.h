#pragma once
// The registry file: one SQLite database under the unit's root, shared by every process.
// Keys form a tree of rows (roots are rows 1-4); values belong to a key. Names are stored as
// first written beside a case-folded copy that the lookups and the uniqueness rules use.
// Every statement is prepared once with placeholders: names and data never become SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ce/registry.h"

namespace ce::registry::detail {

using KeyId = int64_t;

// Longest key-name component and value name, in UTF-16 units.
inline constexpr size_t kMaxNameLength = 255;

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A prepared statement borrowed from the store's cache; reset and unbound when it goes.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::u16string_view text);
    Statement& bind(int index, std::span<const BYTE> blob);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error code

    int64_t column_int(int col) const;
    std::u16string column_text(int col) const;
    std::vector<BYTE> column_blob(int col) const;

private:
    sqlite3_stmt* stmt_;
};

class Store {
public:
    // The process's connections to $HEADUNIT_ROOT/.registry.sqlite3, each opened on first
    // use; null when the file cannot be opened (logged). The calls that only read take the
    // reader, those that write the writer: a read then never waits for another thread's write
    // in this process, as the file's own locks let it pass one of another process.
    static Store* reader();
    static Store* writer();

    // Every use of a connection holds its lock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // Transactions (caller holds the lock). A write transaction takes the write lock at
    // once, so concurrent writers queue behind the busy handler instead of failing.
    // A read transaction gives several lookups one snapshot (and one lock round).
    LONG begin_read();
    LONG begin_write();
    LONG commit();
    void rollback();

    // Lookups and changes, inside a Transaction.
    bool key_exists(KeyId key, LONG& err);
    std::optional<KeyId> find_child(KeyId parent, std::u16string_view name, LONG& err);
    std::optional<KeyId> add_child(KeyId parent, std::u16string_view name, LONG& err);
    // Walks the path from `start`; `create` adds missing keys (and sets *created when the last
    // one is new). Empty components are skipped.
    std::optional<KeyId> resolve(KeyId start, std::u16string_view path, bool create, bool* created,
                                 LONG& err);
    // Deletes the key with all subkeys and values.
    LONG delete_key(KeyId key);
    // The n-th subkey name in creation order; nullopt past the end.
    std::optional<std::u16string> child_name(KeyId parent, int64_t index, LONG& err);

    std::optional<Value> get_value(KeyId key, std::u16string_view name, LONG& err);
    LONG set_value(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    // ERROR_FILE_NOT_FOUND when there was no such value.
    LONG delete_value(KeyId key, std::u16string_view name);
    std::optional<Value> value_at(KeyId key, int64_t index, LONG& err);

    // Makes committed writes durable (a WAL checkpoint, which syncs).
    LONG flush();

private:
    explicit Store(sqlite3* db) : db_(db) {}
    static Store* open();  // a new connection, or null
    Statement prepare(const char* sql);
    LONG run(const char* sql);            // a statement without results
    LONG fail(const char* what, int rc);  // logs, maps to the platform's code

    sqlite3* db_;
    std::mutex mutex_;
    std::vector<std::pair<const char*, sqlite3_stmt*>> cache_;
};

// A transaction that rolls back unless committed (caller holds the store's lock).
class Transaction {
public:
    enum Kind { kRead, kWrite };
    Transaction(Store& store, Kind kind)
        : store_(store), error_(kind == kWrite ? store.begin_write() : store.begin_read()) {}
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
        if (error_ == ERROR_SUCCESS && !done_) store_.rollback();
    }
    LONG error() const { return error_; }
    LONG commit() {
        done_ = true;
        return store_.commit();
    }

private:
    Store& store_;
    LONG error_;
    bool done_ = false;
};

// The key a handle names: a predefined root or a key opened by this process.
std::optional<KeyId> key_of(HKEY key);
// A new handle naming the key.
HKEY open_handle(KeyId key);
// The root row of a predefined key, nullopt for anything else.
std::optional<KeyId> root_id(HKEY root);

// A caller's null-terminated text; null gives "".
std::u16string_view text_of(LPCWSTR text);

// Brings string data to the stored form (whole units, terminator included); nullopt when
// the data cannot be a value of that type.
std::optional<std::vector<BYTE>> normalize_data(DWORD type, std::span<const BYTE> data);

}  // namespace ce::registry::detail
