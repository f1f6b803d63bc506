#pragma once
// The unit's registry: keys under the predefined roots and their DWORD, string, multi-string
// and binary values, shared by every process of the unit. Key paths and value names are
// matched without case and kept as first written. Every call returns an error code
// (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key or value, ...) instead of setting
// the last error. A handle to a key that another caller deleted gives ERROR_KEY_DELETED.
#include "ce/error.h"
#include "ce/types.h"

using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

// Access rights; accepted and not enforced, as on the unit.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u

// Dispositions of RegCreateKeyEx.
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);
// Opens the key, creating it and any missing parents.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
// Deletes the subkey together with all its subkeys and values.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegFlushKey(HKEY hKey);
// Subkey names by index, in the order they were created; ERROR_NO_MORE_ITEMS past the end.
// *lpcchName gives the buffer's room in units and returns the name's length without the
// terminator; a name that does not fit gives ERROR_MORE_DATA and leaves it unchanged.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime);

// A null or empty value name means the key's default value. A null lpData with a non-null
// lpcbData asks for the size; a buffer that is too small gives ERROR_MORE_DATA with the
// needed size in *lpcbData. String sizes are in bytes and include the terminator.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
// REG_DWORD takes exactly 4 bytes; strings take whole UTF-16 units and are stored with
// their terminator (a multi-string with its closing empty string) even when the caller's
// size leaves it out.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Values by index, in the order they were first written; names as for RegEnumKeyEx, type
// and data as for RegQueryValueEx.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegDeleteKey RegDeleteKeyW
#define RegEnumKeyEx RegEnumKeyExW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegDeleteValue RegDeleteValueW
#define RegEnumValue RegEnumValueW
