// The value calls: query, set, delete, enumerate.
#include <cstring>

#include "ce/registry.h"
#include "store.h"

using namespace ce::registry::detail;

namespace {

// Hands a value's type and data to a caller the way the platform does: the size alone for
// a null buffer, ERROR_MORE_DATA with the needed size for a short one.
LONG copy_out(const Value& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpType) *lpType = value.type;
    if (!lpcbData) return ERROR_SUCCESS;
    auto size = static_cast<DWORD>(value.data.size());
    if (lpData && *lpcbData < size) {
        *lpcbData = size;
        return ERROR_MORE_DATA;
    }
    if (lpData && size > 0) std::memcpy(lpData, value.data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
}

// ERROR_FILE_NOT_FOUND for a missing value of a key that exists.
LONG missing(Store& store, KeyId key, LONG err) {
    if (err != ERROR_SUCCESS) return err;
    bool there = store.key_exists(key, err);
    if (err != ERROR_SUCCESS) return err;
    return there ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

}  // namespace

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    auto key = key_of(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    auto name = text_of(lpValueName);
    if (name.size() > kMaxNameLength) return ERROR_FILE_NOT_FOUND;  // none can be stored
    Store* store = Store::reader();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    LONG err = ERROR_SUCCESS;
    // One statement when the value is there; the key check for a miss needs no snapshot
    // shared with it (a key deleted in between is reported as deleted either way).
    auto value = store->get_value(*key, name, err);
    if (!value) return missing(*store, *key, err);
    return copy_out(*value, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    auto key = key_of(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    auto name = text_of(lpValueName);
    if (name.size() > kMaxNameLength) return ERROR_INVALID_PARAMETER;
    if (!lpData && cbData > 0) return ERROR_INVALID_PARAMETER;
    auto data = normalize_data(dwType, std::span<const BYTE>(lpData, lpData ? cbData : 0));
    if (!data) return ERROR_INVALID_PARAMETER;
    Store* store = Store::writer();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    Transaction txn(*store, Transaction::kWrite);
    if (txn.error() != ERROR_SUCCESS) return txn.error();
    if (LONG err = store->set_value(*key, name, dwType, *data); err != ERROR_SUCCESS) return err;
    return txn.commit();
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    auto key = key_of(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    auto name = text_of(lpValueName);
    if (name.size() > kMaxNameLength) return ERROR_FILE_NOT_FOUND;
    Store* store = Store::writer();
    if (!store) return ERROR_CANTOPEN;
    auto guard = store->lock();
    Transaction txn(*store, Transaction::kWrite);
    if (txn.error() != ERROR_SUCCESS) return txn.error();
    LONG err = store->delete_value(*key, name);
    if (err == ERROR_FILE_NOT_FOUND) return missing(*store, *key, ERROR_SUCCESS);
    if (err != ERROR_SUCCESS) return err;
    return txn.commit();
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    auto key = key_of(hKey);
    if (!key) return ERROR_INVALID_HANDLE;
    Store* store = Store::reader();
    if (!store) return ERROR_CANTOPEN;
    std::optional<Value> value;
    {
        auto guard = store->lock();
        Transaction txn(*store, Transaction::kRead);
        if (txn.error() != ERROR_SUCCESS) return txn.error();
        LONG err = ERROR_SUCCESS;
        value = store->value_at(*key, dwIndex, err);
        if (!value) {
            LONG why = missing(*store, *key, err);
            return why == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : why;
        }
    }
    if (*lpcchValueName <= value->name.size()) return ERROR_MORE_DATA;
    std::memcpy(lpValueName, value->name.c_str(), (value->name.size() + 1) * sizeof(WCHAR));
    *lpcchValueName = static_cast<DWORD>(value->name.size());
    return copy_out(*value, lpType, lpData, lpcbData);
}
