#pragma once
// The small helpers every program of the unit uses to meet the others: reports to a window
// found by title right before each message, the popup-text send with its time-out, and the
// shared REG_DWORD values under HKEY_LOCAL_MACHINE.
#include "ce/types.h"

// Time-out of a popup-text send; a popup screen that does not answer in time is given up.
inline constexpr UINT POPUP_SEND_TIMEOUT_MS = 3000;

// Radio's failure line for a popup send, with the send's result word.
inline constexpr const WCHAR* POPUP_SEND_ERROR_LINE =
    u"[Main] ERROR: InfoBar > SendMessageTimeout resultCode = %d\r\n";

// Posts to the window titled `title` (found by title alone, right now). FALSE, and nothing
// posted, when no window has the title.
BOOL PostToWindow(LPCWSTR title, UINT msg, WPARAM wParam, LPARAM lParam);

// Sends to the window titled `title` and waits for its answer; a missing window gets
// nothing and gives 0 (and *pFound FALSE when asked).
LRESULT SendToWindow(LPCWSTR title, UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pFound = nullptr);

// Sends a T_POPUP_TEXT (at most 259 characters of `text`) to `hPopup` by WM_COPYDATA with
// a time-out of POPUP_SEND_TIMEOUT_MS. 1 on success; 0 without sending when hPopup is
// null; 0 after logging `errorLine` (a format with one %d for the result word) on failure.
BOOL SendPopupText(HWND hPopup, DWORD appId, LPCWSTR text,
                   LPCWSTR errorLine = POPUP_SEND_ERROR_LINE);

// As SendPopupText, to the window titled `title` found right before the send.
BOOL SendPopupTextTo(LPCWSTR title, DWORD appId, LPCWSTR text,
                     LPCWSTR errorLine = POPUP_SEND_ERROR_LINE);

// Reads a REG_DWORD under HKLM\key. TRUE with *pValue set only when the key and value exist
// and the value is a 4-byte REG_DWORD; otherwise FALSE and *pValue untouched.
BOOL ReadSharedDword(LPCWSTR key, LPCWSTR name, DWORD* pValue);

// ReadSharedDword with a value for "not set".
DWORD ReadSharedDwordOr(LPCWSTR key, LPCWSTR name, DWORD fallback);

// Writes a REG_DWORD under HKLM\key, creating the key when missing. FALSE when the key
// cannot be created or the value not written.
BOOL WriteSharedDword(LPCWSTR key, LPCWSTR name, DWORD value);
