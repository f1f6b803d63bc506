/*
 * Keeps the registry as two tables, keys and values, in one SQLite file and turns each registry
 * operation into a cached prepared statement. A process uses two connections, one for reading and
 * one for writing, each opened on first use, and open_database makes the tables if the file has
 * none. Callers lock the store, start a transaction, resolve a path to a row id, work on that id
 * and commit. SQLite errors pass through Store::fail, which turns them into registry error codes.
 * check_file has to run before either connection exists, because it may move the file away.
 */
#include "store.h"

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ce/debug.h"
#include "ce/registry_seed.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace ce::registry::detail {
namespace {

constexpr char kTag[] = "Registry";

// Roots are fixed rows so that a predefined HKEY maps to its row without a lookup.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id),
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, id);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key, id);
INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),
  (2, NULL, 'HKEY_CURRENT_USER', 'hkey_current_user'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (4, NULL, 'HKEY_USERS', 'hkey_users');
)sql";

// A plain BEGIN takes no lock until the first statement reads, which is enough for lookups.
constexpr char kBegin[] = "BEGIN";
// Takes the write lock at once, so waiting for another writer happens here. A transaction that
// began by reading and then wrote could be refused halfway through.
constexpr char kBeginImmediate[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kRollback[] = "ROLLBACK";
constexpr char kKeyExists[] = "SELECT 1 FROM keys WHERE id = ?1";
// Matches the folded name, so case does not count. UNIQUE(parent, folded) allows at most one hit
// and also supplies the index.
constexpr char kFindChild[] = "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kAddChild[] = "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)";
// Index order is row id order, thus the order of creation. AUTOINCREMENT never reuses an id, so a
// new key is always added at the end.
constexpr char kChildAt[] = "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
// Collects the key with all its descendants and deletes them in one statement, because a parent
// row cannot go while rows still refer to it. The values follow through ON DELETE CASCADE, which
// works only with foreign_keys switched on.
constexpr char kDeleteTree[] = R"sql(
WITH RECURSIVE tree(id) AS (
  SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)
DELETE FROM keys WHERE id IN tree)sql";
constexpr char kGetValue[] = "SELECT name, type, data FROM vals WHERE key = ?1 AND folded = ?2";
// On a conflict only type and data change. The value keeps its row, so its place in the
// enumeration and the spelling of its first write stay.
constexpr char kSetValue[] = R"sql(
INSERT INTO vals(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5)
ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data)sql";
constexpr char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kValueAt[] =
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";

// Waits for another process's write lock. Real time, not the platform clock: a test that
// runs the manual clock must not stall every registry write.
int busy_wait(void*, int count) {
    using namespace std::chrono;
    // SQLite passes only a retry count, with 0 for a new wait, so the start time is kept here, one
    // per thread.
    thread_local steady_clock::time_point started;
    if (count == 0) started = steady_clock::now();
    // Returning 0 ends the wait, and the statement then fails with SQLITE_BUSY.
    if (steady_clock::now() - started > seconds(20)) return 0;
    // The pause doubles from 20 microseconds: 20, 40, 80 and so on up to 20 << 8 = 5120, which the
    // next line cuts to 5 ms. Limiting the shift to 8 keeps it from overflowing on long waits.
    auto pause = microseconds(20L << std::min(count, 8));
    std::this_thread::sleep_for(std::min<microseconds>(pause, milliseconds(5)));
    return 1;
}

// A pragma or a schema step; retried while another process holds the file's lock.
int exec_retrying(sqlite3* db, const char* sql, sqlite3_callback row = nullptr,
                  void* context = nullptr) {
    int rc = SQLITE_BUSY;
    // Up to 4000 pauses of 5 ms, about 20 seconds, on top of the busy handler's own waiting. The
    // loop is needed because SQLite can return SQLITE_BUSY without calling the handler.
    for (int attempt = 0; attempt < 4000; ++attempt) {
        rc = sqlite3_exec(db, sql, row, context, nullptr);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rc;
}

// Whether the file's tables are made; `rc` takes the query's result.
bool schema_present(sqlite3* db, int& rc) {
    int tables = 0;
    rc = exec_retrying(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')",
        [](void* count, int, char** row, char**) {
            *static_cast<int*>(count) = row[0] ? std::atoi(row[0]) : 0;
            return 0;
        },
        &tables);
    // A failed query leaves the count at 0 and so also gives false; the caller must look at rc to
    // tell that from a new file.
    return tables == 2;
}

std::filesystem::path database_path() {
    return ce::runtime::root_dir() / ".registry.sqlite3";
}

// SQLite's own words on a damaged file can quote the damaged bytes: those are shown as '?'.
std::string printable(std::string_view text) {
    std::string out(text);
    // Works whether char is signed or not: a byte above 0x7F is either negative, so below 0x20, or
    // above 0x7E.
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

// What is wrong with the file at `path`; empty when it passes SQLite's integrity check. A file
// it cannot open for another reason (no right to it) is not damage: its open says so later.
std::string damage_of(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Also false when the status could not be read, so a path that cannot be examined is not
    // called damaged.
    if (!std::filesystem::exists(status)) return {};
    if (!std::filesystem::is_regular_file(status)) return "it is not a file";
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so checking never makes a file.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::string damage;
    if (rc == SQLITE_OK) {
        // The check writes nothing: a log is left for the file it belongs to.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_handler(db, busy_wait, nullptr);
        std::string first;
        rc = exec_retrying(
            db, "PRAGMA integrity_check(1)",
            [](void* out, int, char** row, char**) {
                if (row[0]) *static_cast<std::string*>(out) = row[0];
                return 0;
            },
            &first);
        if (rc == SQLITE_OK && first != "ok")
            damage = "it fails its integrity check: " + printable(first);
    }
    if (rc != SQLITE_OK && damage.empty()) {
        const std::string said = printable(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // The low byte of a result code is its primary code, so extended codes fall into the same
        // cases. A busy or unreadable file reaches the default, leaves the text empty and is not
        // moved.
        switch (rc & 0xFF) {
            case SQLITE_NOTADB:
                damage = "it is not a database: " + said;
                break;
            case SQLITE_CORRUPT:
            case SQLITE_FORMAT:
                damage = "it is malformed: " + said;
                break;
            default:
                break;
        }
    }
    // Needed after a failed open too, since SQLite usually hands out a connection even then;
    // closing null does nothing.
    sqlite3_close(db);
    return damage;
}

sqlite3* open_database() {
    std::string path = database_path().string();
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_handler(db, busy_wait, nullptr);
        sqlite3_extended_result_codes(db, 1);
        // foreign_keys is a setting of the connection, not of the file, so each open repeats it.
        // The cascade to values and the ERROR_KEY_DELETED result for vanished keys depend on it.
        for (const char* step : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
            rc = exec_retrying(db, step);
            if (rc != SQLITE_OK) break;
        }
    }
    // A file another connection has made needs no write to be used. Its log mode is kept in
    // the file; set again, it costs nothing once the read above has opened the log.
    const bool made = rc == SQLITE_OK && schema_present(db, rc);
    if (rc == SQLITE_OK && made) rc = exec_retrying(db, "PRAGMA journal_mode = WAL");
    // The order of the steps matters: the encoding can be chosen only before the database has
    // content, and the change to WAL cannot be made inside a transaction, so BEGIN IMMEDIATE comes
    // last.
    if (rc == SQLITE_OK && !made) {
        // UTF-16 text, so names go in and out exactly as the unit's calls give them.
        for (const char* step :
             {"PRAGMA encoding = 'UTF-16le'", "PRAGMA journal_mode = WAL", "BEGIN IMMEDIATE"}) {
            rc = exec_retrying(db, step);
            if (rc != SQLITE_OK) break;
        }
        if (rc == SQLITE_OK) {
            // Two processes may both have found the tables missing. The second gets the lock after
            // the first has committed, and IF NOT EXISTS and OR IGNORE then make its run change
            // nothing.
            rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    if (rc != SQLITE_OK) {
        ce::log_line(kTag, "ERROR: cannot open %s: %s", path.c_str(),
                     db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

}  // namespace ce::registry::detail

namespace ce::registry {

FileCheck check_file() {
    namespace fs = std::filesystem;
    const fs::path path = detail::database_path();
    FileCheck check;
    check.damage = detail::damage_of(path);
    if (check.damage.empty()) return check;
    fs::path kept;
    std::error_code ec;
    // Takes the first free number, so earlier damaged files are kept: with .damaged-1 present the
    // name ends in -2. symlink_status makes a dangling link count as taken.
    for (int n = 1;; ++n) {
        kept = path;
        kept += ".damaged-" + std::to_string(n);
        if (!fs::exists(fs::symlink_status(kept, ec))) break;
    }
    // The log files go with it: a new file must not take up an old file's log.
    fs::rename(path, kept, ec);
    // The suffix goes after the new name, as in .registry.sqlite3.damaged-1-wal, so SQLite still
    // finds the logs that belong to the moved file. After a failed rename the remaining ones are
    // not tried.
    for (const char* log : {"-wal", "-shm"}) {
        if (ec) break;
        fs::path from = path, to = kept;
        from += log;
        to += log;
        if (fs::exists(fs::symlink_status(from))) fs::rename(from, to, ec);
    }
    if (ec) {
        ce::log_line(detail::kTag, "ERROR: cannot move the damaged %s aside: %s", path.c_str(),
                     ec.message().c_str());
        check.ok = false;
        return check;
    }
    check.kept = kept;
    return check;
}

}  // namespace ce::registry

namespace ce::registry::detail {

// The statement is reset but not finalized, since it stays in the store's cache. The reset ends
// its hold on the result rows, and clearing the bindings keeps old arguments from reaching the
// next use. Two live Statements for the same SQL would share one sqlite3_stmt, so one has to end
// before the next is prepared.
Statement::~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Parameters count from 1. With a null statement binding does nothing, so calls can be chained and
// the failure shows in step().
Statement& Statement::bind(int index, int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the text before the call returns, so a temporary such as the
// result of fold_case may be passed. The length is given in bytes, two per unit.
Statement& Statement::bind(int index, std::u16string_view text) {
    // A non-null pointer even for "", which must bind as empty text, not NULL.
    const char16_t* p = text.empty() ? u"" : text.data();
    if (stmt_)
        sqlite3_bind_text16(stmt_, index, p, static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
    return *this;
}

// An empty blob needs a non-null pointer too: a null one would bind NULL, which the NOT NULL data
// column refuses.
Statement& Statement::bind(int index, std::span<const BYTE> blob) {
    static const BYTE empty = 0;
    const BYTE* p = blob.empty() ? &empty : blob.data();
    if (stmt_) sqlite3_bind_blob(stmt_, index, p, static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    return *this;
}

int Statement::step() {
    // A statement that could not be prepared reports SQLITE_MISUSE, which fail() turns into
    // ERROR_CANTWRITE.
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE;
}

// Columns count from 0, unlike parameters, and can be read only while the last step() returned
// SQLITE_ROW.
int64_t Statement::column_int(int col) const {
    return sqlite3_column_int64(stmt_, col);
}

std::u16string Statement::column_text(int col) const {
    // The text is fetched before its size, because fetching may convert it and the size must be
    // that of the UTF-16 form. It is copied out, as SQLite's pointer ends with the reset.
    auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, col));
    size_t units = static_cast<size_t>(sqlite3_column_bytes16(stmt_, col)) / 2;
    return p ? std::u16string(p, units) : std::u16string();
}

std::vector<BYTE> Statement::column_blob(int col) const {
    auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
    size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt_, col));
    // SQLite returns a null pointer for a blob of length zero, which becomes an empty vector.
    return p ? std::vector<BYTE>(p, p + size) : std::vector<BYTE>();
}

Store* Store::open() {
    sqlite3* db = open_database();
    return db ? new Store(db) : nullptr;  // lives until exit, like the handle table
}

// The static is set once per process, also when several threads arrive together. A failed open is
// remembered as null, so later calls do not try again.
Store* Store::reader() {
    static Store* store = open();
    return store;
}

// A connection of its own, so in WAL mode reads on the other one go on while a write transaction
// is open here.
Store* Store::writer() {
    static Store* store = open();
    return store;
}

Statement Store::prepare(const char* sql) {
    // Each SQL text is compiled once per connection and then reused. The list is short, so a
    // linear search will do.
    for (auto& [text, stmt] : cache_)
        if (text == sql) return Statement(stmt);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Called only to log the error. Nothing enters the cache, so the next call tries to
        // compile the text again.
        fail("prepare", rc);
        return Statement(nullptr);
    }
    cache_.emplace_back(sql, stmt);
    return Statement(stmt);
}

LONG Store::fail(const char* what, int rc) {
    // Tested before the log line, as it is an expected outcome and not a fault of the file. It is
    // an extended code, which is why open_database turns those on.
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) return ERROR_KEY_DELETED;  // another process won
    ce::log_line(kTag, "ERROR: %s: %s", what, sqlite3_errmsg(db_));
    // Reduces an extended code to its primary one: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF =
    // 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_FULL:
            return ERROR_DISK_FULL;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return ERROR_BADDB;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return ERROR_ACCESS_DENIED;
        default:
            return ERROR_CANTWRITE;
    }
}

// For statements that return no rows, so only SQLITE_DONE counts as success.
LONG Store::run(const char* sql) {
    auto st = prepare(sql);
    int rc = st.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fail(sql, rc);
}

LONG Store::begin_read() {
    return run(kBegin);
}

LONG Store::begin_write() {
    return run(kBeginImmediate);
}

LONG Store::commit() {
    LONG err = run(kCommit);
    // A failed commit can leave the transaction open, and the next BEGIN on this connection would
    // then fail. The caller still gets the commit's own error.
    if (err != ERROR_SUCCESS) rollback();
    return err;
}

void Store::rollback() {
    if (sqlite3_get_autocommit(db_)) return;  // SQLite already rolled back after an error
    auto st = prepare(kRollback);
    st.step();
}

// False with ERROR_SUCCESS in err means the key is missing; false with another code means the
// lookup failed. The other lookups below report an absent row the same way.
bool Store::key_exists(KeyId key, LONG& err) {
    auto st = prepare(kKeyExists);
    st.bind(1, key);
    int rc = st.step();
    err = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? ERROR_SUCCESS : fail("key lookup", rc);
    return rc == SQLITE_ROW;
}

std::optional<KeyId> Store::find_child(KeyId parent, std::u16string_view name, LONG& err) {
    auto st = prepare(kFindChild);
    st.bind(1, parent).bind(2, ce::fold_case(name));
    int rc = st.step();
    err = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? ERROR_SUCCESS : fail("key lookup", rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    return st.column_int(0);
}

// Stores the name as given for display and a folded copy for matching. If the parent has been
// deleted, the foreign key refuses the row and err becomes ERROR_KEY_DELETED.
std::optional<KeyId> Store::add_child(KeyId parent, std::u16string_view name, LONG& err) {
    auto st = prepare(kAddChild);
    st.bind(1, parent).bind(2, name).bind(3, ce::fold_case(name));
    int rc = st.step();
    if (rc != SQLITE_DONE) {
        err = fail("key insert", rc);
        return std::nullopt;
    }
    err = ERROR_SUCCESS;
    // The id column is the table's rowid, so this is the new key's id. The value belongs to the
    // connection, so the store's lock must be held from the insert to here.
    return sqlite3_last_insert_rowid(db_);
}

std::optional<KeyId> Store::resolve(KeyId start, std::u16string_view path, bool create,
                                    bool* created, LONG& err) {
    if (created) *created = false;
    std::vector<std::u16string_view> parts;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = std::min(path.find(u'\\', pos), path.size());
        auto part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (part.size() > kMaxNameLength) {
            err = ERROR_INVALID_PARAMETER;
            return std::nullopt;
        }
        parts.push_back(part);
    }
    // With nothing to walk, the result is the start key, which still has to be looked up because a
    // handle can outlive its row.
    if (parts.empty()) {
        if (key_exists(start, err)) return start;
        if (err == ERROR_SUCCESS) err = ERROR_KEY_DELETED;
        return std::nullopt;
    }
    KeyId current = start;
    for (auto part : parts) {
        auto next = find_child(current, part, err);
        if (!next && err != ERROR_SUCCESS) return std::nullopt;
        if (!next) {
            if (!create) {
                // A missing child can also mean that the key above it is gone, so that one is
                // checked to choose between ERROR_FILE_NOT_FOUND and ERROR_KEY_DELETED.
                bool parent_there = key_exists(current, err);
                if (err == ERROR_SUCCESS)
                    err = parent_there ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
                return std::nullopt;
            }
            next = add_child(current, part, err);
            if (!next) return std::nullopt;
            if (created) *created = true;
        }
        current = *next;
    }
    return current;
}

LONG Store::delete_key(KeyId key) {
    auto st = prepare(kDeleteTree);
    st.bind(1, key);
    int rc = st.step();
    // Deleting an id that no longer exists removes no rows and still succeeds.
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fail("key delete", rc);
}

std::optional<std::u16string> Store::child_name(KeyId parent, int64_t index, LONG& err) {
    auto st = prepare(kChildAt);
    st.bind(1, parent).bind(2, index);
    int rc = st.step();
    err = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? ERROR_SUCCESS : fail("key list", rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    return st.column_text(0);
}

// The returned name is the stored spelling, which may differ in case from the one asked for.
std::optional<Value> Store::get_value(KeyId key, std::u16string_view name, LONG& err) {
    auto st = prepare(kGetValue);
    st.bind(1, key).bind(2, ce::fold_case(name));
    int rc = st.step();
    err = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? ERROR_SUCCESS : fail("value lookup", rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    return Value{st.column_text(0), static_cast<DWORD>(st.column_int(1)), st.column_blob(2)};
}

// Writes the data as it comes, so callers pass it through normalize_data first. A key deleted in
// the meantime gives ERROR_KEY_DELETED through the foreign key.
LONG Store::set_value(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
    auto st = prepare(kSetValue);
    st.bind(1, key).bind(2, name).bind(3, ce::fold_case(name));
    st.bind(4, static_cast<int64_t>(type)).bind(5, data);
    int rc = st.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fail("value write", rc);
}

LONG Store::delete_value(KeyId key, std::u16string_view name) {
    auto st = prepare(kDeleteValue);
    st.bind(1, key).bind(2, ce::fold_case(name));
    int rc = st.step();
    if (rc != SQLITE_DONE) return fail("value delete", rc);
    // The delete also succeeds when nothing matched, so the number of changed rows tells whether
    // the value was there.
    return sqlite3_changes(db_) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Counts from 0 in the order the values were first written; no value and no error means the index
// is past the end.
std::optional<Value> Store::value_at(KeyId key, int64_t index, LONG& err) {
    auto st = prepare(kValueAt);
    st.bind(1, key).bind(2, index);
    int rc = st.step();
    err = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? ERROR_SUCCESS : fail("value list", rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    return Value{st.column_text(0), static_cast<DWORD>(st.column_int(1)), st.column_blob(2)};
}

// With synchronous = NORMAL a commit in WAL mode is not synced to disk at once. The checkpoint
// syncs the log and copies what it can into the main file.
LONG Store::flush() {
    // PASSIVE never waits; BUSY means another connection is checkpointing (and syncing).
    int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return (rc == SQLITE_OK || rc == SQLITE_BUSY) ? ERROR_SUCCESS : fail("flush", rc);
}

// Brings data into the one form the store keeps, or returns nullopt for a DWORD that is not 4
// bytes, text with an odd byte count and any type not listed.
std::optional<std::vector<BYTE>> normalize_data(DWORD type, std::span<const BYTE> data) {
    switch (type) {
        case REG_DWORD:
            if (data.size() != sizeof(DWORD)) return std::nullopt;
            return std::vector<BYTE>(data.begin(), data.end());
        case REG_BINARY:
            return std::vector<BYTE>(data.begin(), data.end());
        case REG_SZ:
        case REG_MULTI_SZ: {
            if (data.size() % 2 != 0) return std::nullopt;
            std::u16string units(data.size() / 2, u'\0');
            if (!data.empty()) std::memcpy(units.data(), data.data(), data.size());
            if (type == REG_SZ) {
                // Cuts at the first NUL and adds one back: the units a b 0 c become a b 0, and
                // empty input becomes a single NUL.
                units.resize(std::min(units.find(u'\0'), units.size()));
                units.push_back(u'\0');
            } else {
                // Adds NULs until the last two units are zero: a becomes a 0 0, and empty input
                // becomes 0 0. The size test comes first so that size() - 2 cannot wrap around.
                while (units.size() < 2 || units[units.size() - 1] != 0 ||
                       units[units.size() - 2] != 0)
                    units.push_back(u'\0');
            }
            std::vector<BYTE> out(units.size() * 2);
            std::memcpy(out.data(), units.data(), out.size());
            return out;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace ce::registry::detail
