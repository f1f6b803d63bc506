#include "system/UnitReports.h"

#include "ce/debug.h"
#include "ce/message.h"
#include "ce/registry.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

BOOL PostToWindow(LPCWSTR title, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hWnd = FindWindowW(nullptr, title);
    if (!hWnd) return FALSE;
    return PostMessageW(hWnd, msg, wParam, lParam);
}

LRESULT SendToWindow(LPCWSTR title, UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pFound) {
    HWND hWnd = FindWindowW(nullptr, title);
    if (pFound) *pFound = hWnd != nullptr;
    if (!hWnd) return 0;
    return SendMessageW(hWnd, msg, wParam, lParam);
}

BOOL SendPopupText(HWND hPopup, DWORD appId, LPCWSTR text, LPCWSTR errorLine) {
    T_POPUP_TEXT record;
    MakePopupText(record, appId, text);
    COPYDATASTRUCT cds{CDS_POPUP_TEXT, sizeof record, &record};
    if (!hPopup) return FALSE;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(hPopup, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                            POPUP_SEND_TIMEOUT_MS, &result)) {
        return TRUE;
    }
    if (errorLine) NKDbgPrintfW(errorLine, static_cast<int>(result));
    return FALSE;
}

BOOL SendPopupTextTo(LPCWSTR title, DWORD appId, LPCWSTR text, LPCWSTR errorLine) {
    return SendPopupText(FindWindowW(nullptr, title), appId, text, errorLine);
}

BOOL ReadSharedDword(LPCWSTR key, LPCWSTR name, DWORD* pValue) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    LONG rc = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data) return FALSE;
    if (pValue) *pValue = data;
    return TRUE;
}

DWORD ReadSharedDwordOr(LPCWSTR key, LPCWSTR name, DWORD fallback) {
    DWORD value = fallback;
    return ReadSharedDword(key, name, &value) ? value : fallback;
}

BOOL WriteSharedDword(LPCWSTR key, LPCWSTR name, DWORD value) {
    HKEY hKey = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                        nullptr, &hKey, &disposition) != ERROR_SUCCESS) {
        return FALSE;
    }
    LONG rc = RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}
