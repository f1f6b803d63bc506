#include "StorageMap.h"

#include "MultimediaConfig.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

constexpr LPCWSTR kRoots[STORAGE_COUNT] = {u"\\SDMMC Card", u"\\MULTI Card", u"\\MUL_USB",
                                           u"\\MUL_USB2",   u"\\MUL_USB3",   u"\\MUL_USB4"};
constexpr LPCWSTR kNames[STORAGE_COUNT] = {u"SD CARD", u"MULTI CARD", u"USB 1",
                                           u"USB 2",   u"USB 3",      u"USB 4"};

WCHAR Fold(WCHAR c) {
    return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
}

// `path` begins with `root` (without case) and goes on with a backslash or ends.
bool OnRoot(std::u16string_view path, std::u16string_view root) {
    if (path.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i)
        if (Fold(path[i]) != Fold(root[i])) return false;
    return path.size() == root.size() || path[root.size()] == u'\\';
}

}  // namespace

LPCWSTR StorageRoot(int id) {
    return id >= 0 && id < STORAGE_COUNT ? kRoots[id] : nullptr;
}
LPCWSTR StorageDisplayName(int id) {
    return id >= 0 && id < STORAGE_COUNT ? kNames[id] : nullptr;
}

int StorageOfPath(LPCWSTR path) {
    if (!path) return STORAGE_NONE;
    for (int id = 0; id < STORAGE_COUNT; ++id)
        if (OnRoot(path, kRoots[id])) return id;
    return STORAGE_NONE;
}

BOOL IsStorageRoot(LPCWSTR path) {
    if (!path) return FALSE;
    for (LPCWSTR root : kRoots)
        if (ce::equal_no_case(std::u16string_view(path), std::u16string_view(root))) return TRUE;
    return FALSE;
}

int ResumeRecordOfStorage(int id, DWORD source) {
    if (id < 0 || id >= STORAGE_COUNT || source > 1) return -1;
    return (IsCardStorage(id) ? RESUME_CARD_MUSIC : RESUME_USB_MUSIC) + static_cast<int>(source);
}

int ResumeRecordOfPath(LPCWSTR path, DWORD source) {
    return ResumeRecordOfStorage(StorageOfPath(path), source);
}

BOOL StoragePresent(int id) {
    LPCWSTR root = StorageRoot(id);
    if (!root) return FALSE;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(root, &fd);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(h);
    // A file standing where the root folder would be is no storage: nothing can be listed
    // or played on it.
    return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
