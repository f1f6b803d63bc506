#pragma once
// The player's storages: ids, root folders, display names, and which storage and which
// resume record a path belongs to. A path lies on a storage when it starts with the
// storage's root followed by a backslash (or is the root), compared without regard to
// case: a folder named "MUL_USB x" on the SD card stays on the SD card.
#include "ce/types.h"

enum STORAGE_ID : int {
    STORAGE_NONE = -1,
    STORAGE_SDCARD = 0,
    STORAGE_MULTICARD = 1,
    STORAGE_USB1 = 2,
    STORAGE_USB2 = 3,
    STORAGE_USB3 = 4,
    STORAGE_USB4 = 5,
};
inline constexpr int STORAGE_COUNT = 6;

// The frame's state byte per storage.
enum : BYTE { STORAGE_ABSENT = 0, STORAGE_PRESENT = 1, STORAGE_IN_USE = 3 };

// "\SDMMC Card", "\MULTI Card", "\MUL_USB" ... "\MUL_USB4"; null for other ids.
LPCWSTR StorageRoot(int id);
// "SD CARD", "MULTI CARD", "USB 1" ... "USB 4"; null for other ids.
LPCWSTR StorageDisplayName(int id);

// The storage whose root the path starts with, else STORAGE_NONE.
int StorageOfPath(LPCWSTR path);
// A find-first on the storage's root succeeds and finds a folder.
BOOL StoragePresent(int id);
// The path is exactly one of the six roots.
BOOL IsStorageRoot(LPCWSTR path);
// The storage kind of an id: TRUE for the cards (0, 1), FALSE for USB 1-4.
inline BOOL IsCardStorage(int id) {
    return id == STORAGE_SDCARD || id == STORAGE_MULTICARD;
}

// The resume record (RESUME_*) that a playing file writes, by its path's storage and the
// media source (0 music, 1 movie); -1 when the path is on no storage or the source is
// neither.
int ResumeRecordOfPath(LPCWSTR path, DWORD source);
// The resume record that resuming a storage reads; -1 for an unknown id or source.
int ResumeRecordOfStorage(int id, DWORD source);
