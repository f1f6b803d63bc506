#pragma once
// GetOpenFileName: a modal chooser of the unit's files, run by a nested loop on the
// caller's thread. It lists the folders (and ".." below the root) and the files of the
// chosen filter ("GPS Log File (*.gps;*.txt)\0*.gps;*.txt\0", matched without case), and
// gives the chosen file's CE path. The window server records what was asked; tests and
// headless runs answer with `unitctl answer-open PATH|cancel`.
#include "ce/types.h"

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;  // pairs of description and patterns, each ending in a null
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based; 0 takes the first pair
    LPWSTR lpstrFile;    // in: the name to start with; out: the chosen CE path
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;  // out: the chosen file's name, when given
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;     // out: where the name starts in lpstrFile
    WORD nFileExtension;  // out: where its extension starts (0 for none)
    LPCWSTR lpstrDefExt;  // added to a name given without an extension
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};
using OPENFILENAME = OPENFILENAMEW;
using LPOPENFILENAMEW = OPENFILENAMEW*;
using LPOPENFILENAME = OPENFILENAMEW*;

// TRUE with the path in lpstrFile when a file was chosen; FALSE for Cancel (or when the
// path does not fit lpstrFile).
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
#define GetOpenFileName GetOpenFileNameW
