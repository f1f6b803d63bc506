// Key handles and the key calls: open, create, close, delete, enumerate, flush.
#include <algorithm>
#include <cstring>

#include "ce/handles.h"
#include "ce/registry.h"
#include "ce/text.h"
#include "store.h"

namespace ce::registry::detail {
namespace {

// An open key of this process. It names the key's row, so a key deleted by anyone makes
// later calls through the handle fail with ERROR_KEY_DELETED.
class RegKey : public ce::Object {
public:
    // The stored id is only a row number and keeps nothing alive, so each call has to look the row
    // up again before it relies on it.
    explicit RegKey(KeyId id) : id(id) {}
    const KeyId id;
};

}  // namespace

// A null pointer becomes empty text, which resolve() takes as the start key itself. Opening with a
// null subkey therefore gives a second handle to the same key.
std::u16string_view text_of(LPCWSTR text) {
    return text ? std::u16string_view(text, ce::wide_length(text)) : std::u16string_view();
}

// The four predefined handles map to rows 1 to 4 by plain arithmetic: 0x80000002 gives 2 + 1 = 3,
// the HKEY_LOCAL_MACHINE row. The fixed ids in kSchema must keep this order.
std::optional<KeyId> root_id(HKEY root) {
    auto value = reinterpret_cast<uintptr_t>(root);
    if (value >= 0x80000000u && value <= 0x80000003u)
        return static_cast<KeyId>(value - 0x80000000u + 1);
    return std::nullopt;
}

// Roots are tested first because they are constants and not entries of the handle table. A result
// says only which row is meant, not that the row still exists.
std::optional<KeyId> key_of(HKEY key) {
    if (auto root = root_id(key)) return root;
    if (auto open = ce::lookup_as<RegKey>(key)) return open->id;
    return std::nullopt;
}

// Each call inserts a new RegKey, so opening one key twice gives two handles, and each needs its
// own RegCloseKey.
HKEY open_handle(KeyId key) {
    return static_cast<HKEY>(ce::insert_handle(std::make_shared<RegKey>(key)));
}

}  // namespace ce::registry::detail

using namespace ce::registry::detail;

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto start = key_of(hKey);
    if (!start) return ERROR_INVALID_HANDLE;
    Store* store = Store::reader();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    // One transaction spans the whole path walk, so all its lookups see the same state of the
    // file. It is declared after the guard and so destroyed before it, while the lock is still
    // held.
    Transaction txn(*store, Transaction::kRead);
    if (txn.error() != ERROR_SUCCESS) return txn.error();
    LONG err = ERROR_SUCCESS;
    auto key = store->resolve(*start, text_of(lpSubKey), false, nullptr, err);
    if (!key) return err;
    *phkResult = open_handle(*key);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    auto start = key_of(hKey);
    if (!start) return ERROR_INVALID_HANDLE;
    Store* store = Store::writer();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    Transaction txn(*store, Transaction::kWrite);
    if (txn.error() != ERROR_SUCCESS) return txn.error();
    LONG err = ERROR_SUCCESS;
    bool created = false;
    auto key = store->resolve(*start, text_of(lpSubKey), true, &created, err);
    if (!key) return err;
    // The commit comes before the handle is made. When it fails, the caller gets the error and a
    // null handle, not a handle to a row that was never saved.
    if (LONG done = txn.commit(); done != ERROR_SUCCESS) return done;
    *phkResult = open_handle(*key);
    // The flag is set when any component had to be made. A new component has no children, so the
    // ones after it are new too, and the flag holds for the last key.
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    if (root_id(hKey)) return ERROR_SUCCESS;  // predefined keys stay open
    // Only a key handle: another kind of handle passed here must not be closed by mistake.
    if (!ce::lookup_as<RegKey>(hKey)) return ERROR_INVALID_HANDLE;
    ce::remove_handle(hKey);
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    auto start = key_of(hKey);
    if (!start) return ERROR_INVALID_HANDLE;
    auto path = text_of(lpSubKey);
    // This is true for an empty path as well. Without the check, null, "" or "\" would resolve to
    // hKey itself, and even a root row could be deleted.
    if (std::all_of(path.begin(), path.end(), [](char16_t c) { return c == u'\\'; }))
        return ERROR_INVALID_PARAMETER;  // a key is deleted through its parent
    Store* store = Store::writer();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    Transaction txn(*store, Transaction::kWrite);
    if (txn.error() != ERROR_SUCCESS) return txn.error();
    LONG err = ERROR_SUCCESS;
    auto key = store->resolve(*start, path, false, nullptr, err);
    if (!key) return err;
    if (LONG done = store->delete_key(*key); done != ERROR_SUCCESS) return done;
    return txn.commit();
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPWSTR lpClass, LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
    auto key = key_of(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    Store* store = Store::reader();
    if (!store) return ERROR_CANTOPEN;
    std::u16string name;
    {
        // The inner block ends the transaction and drops the lock before the caller's buffers are
        // written.
        auto guard = store->lock();
        Transaction txn(*store, Transaction::kRead);
        if (txn.error() != ERROR_SUCCESS) return txn.error();
        LONG err = ERROR_SUCCESS;
        auto found = store->child_name(*key, dwIndex, err);
        // No name and no error means no row at this index. The key itself is then looked up, to
        // tell the end of the list from a key that has been deleted.
        if (!found) {
            if (err != ERROR_SUCCESS) return err;
            bool there = store->key_exists(*key, err);
            if (err != ERROR_SUCCESS) return err;
            return there ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
        }
        name = std::move(*found);
    }
    // A name of 3 characters needs a count of at least 4 on entry and returns 3. When the buffer
    // is too small, the count is left as it was.
    if (*lpcchName <= name.size()) return ERROR_MORE_DATA;  // room for the terminator too
    std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    *lpcchName = static_cast<DWORD>(name.size());
    // Keys carry no class and no write time here.
    if (lpClass && lpcchClass && *lpcchClass > 0) lpClass[0] = 0;
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

// The handle is only checked for being a key; the flush covers the whole registry file.
LONG RegFlushKey(HKEY hKey) {
    if (!key_of(hKey)) return ERROR_INVALID_HANDLE;
    Store* store = Store::writer();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    return store->flush();
}
