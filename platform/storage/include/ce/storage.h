#pragma once
// Files of the unit: CreateFile and the handle calls, folders, attributes, find-file,
// copy with progress, the program's own path and the C streams on CE paths. Paths are CE
// paths (see ce/storage_path.h); GetLastError gives the platform's codes.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "ce/error.h"
#include "ce/handles.h"
#include "ce/types.h"

#ifndef ERROR_REQUEST_ABORTED
#define ERROR_REQUEST_ABORTED 1235L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_FILE_TOO_LARGE
#define ERROR_FILE_TOO_LARGE 223L
#endif

using PLONG = LONG*;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define COPY_FILE_FAIL_IF_EXISTS 0x00000001u
#define PROGRESS_CONTINUE 0u
#define PROGRESS_CANCEL 1u
#define PROGRESS_STOP 2u
#define PROGRESS_QUIET 3u
#define CALLBACK_CHUNK_FINISHED 0u
#define CALLBACK_STREAM_SWITCH 1u

// Asynchronous I/O record; files complete every call at once and ignore it.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using WIN32_FIND_DATA = WIN32_FIND_DATAW;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAW*;

using LPPROGRESS_ROUTINE = DWORD (*)(LARGE_INTEGER TotalFileSize,
                                     LARGE_INTEGER TotalBytesTransferred, LARGE_INTEGER StreamSize,
                                     LARGE_INTEGER StreamBytesTransferred, DWORD dwStreamNumber,
                                     DWORD dwCallbackReason, HANDLE hSourceFile,
                                     HANDLE hDestinationFile, LPVOID lpData);

// Device names ("COM2:", "I2C1:") go to the device layer (ce::open_device).
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// ReadFile, WriteFile and FlushFileBuffers work on every ce::IoObject (files, devices).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
BOOL FlushFileBuffers(HANDLE hFile);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

BOOL DeleteFileW(LPCWSTR lpFileName);
// Renames a file or folder; the target must not exist.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                 LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                 DWORD dwCopyFlags);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
DWORD GetFileAttributesW(LPCWSTR lpFileName);
BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);

// Entries are returned as stored, "." and ".." never; the order is the folder's own
// (creation order where the host keeps it, else by name).
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

namespace ce::storage {

// The parts of a find record a listing reads, beyond the name and FILE_ATTRIBUTE_DIRECTORY
// that every record carries; the parts not asked for are left zero (attributes
// FILE_ATTRIBUTE_NORMAL when not a folder). A listing that asks only for names and kinds
// costs the reading of the folder alone once the folder has been listed and is unchanged
// since: no call per entry where the host reports entry types.
enum FindFields : DWORD {
    kFindHidden = 1u,      // FILE_ATTRIBUTE_HIDDEN
    kFindAttributes = 3u,  // every attribute, hidden included
    kFindSize = 4u,        // nFileSizeHigh, nFileSizeLow
    kFindTimes = 8u,       // ftCreationTime, ftLastAccessTime, ftLastWriteTime
    kFindAll = 15u,        // what FindFirstFileW fills
};

// FindFirstFileW filling only `fields` in this and every following record; the entries
// and their order are FindFirstFileW's. FindNextFileW and FindClose take the handle.
HANDLE find_first_file(LPCWSTR pattern, LPWIN32_FIND_DATAW out, DWORD fields);

// Which entries find_files hands over, by name and kind (a link, or an entry of a kind the
// host does not report, is looked at first): one it leaves out costs no call to the host.
using FindKeep = std::function<bool(const WCHAR* name, bool folder)>;
// `left`: how many records follow this one.
using FindEach = std::function<void(const WIN32_FIND_DATAW& record, size_t left)>;
// The records find_first_file(pattern, ..., fields) gives, in its order, of the entries
// `keep` takes (every one when it is empty), each handed to `each`. False with
// find_first_file's last error where it fails; an entry left out still counts as found, so
// a folder whose entries are all left out gives true and no record.
bool find_files(LPCWSTR pattern, DWORD fields, const FindKeep& keep, const FindEach& each);

// Forgets the folder orders kept from earlier listings, so that the next listing of each
// folder reads every entry's birth time again (a bench measures a first listing so).
void forget_listed_folders();

// Test hooks of the folder walk: every entry's type taken as unknown, as on file systems
// that do not report it; how long before a listing a folder must have last changed for
// its order to be kept (3 s, above the coarsest host file clock, unless set); a call
// made once the folder's names are read, before the host is asked about each entry (to
// remove entries in between, as another program may); and a call each helper thread of a
// large listing makes once it has taken entries to ask about, before it asks (to hold it,
// as a busy host that gives it no core does).
struct FindTestHooks {
    bool hide_types = false;
    int64_t settled_ns = 3'000'000'000ll;
    void (*after_read)() = nullptr;
    void (*helper_took)() = nullptr;
};
void set_find_test_hooks(const FindTestHooks& hooks);

}  // namespace ce::storage

// The program's own CE path: $HEADUNIT_PROGRAM_PATH, else "\ZAL\System\<name>.exe" after
// the host executable's name. Every module handle names the program.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// C streams on CE paths. The mode is the C library's ("rb", "w+t", "wb+"). A text stream
// ("t", or neither "t" nor "b", as the unit's C library defaults) writes "\n" as "\r\n" and
// reads "\r\n" as "\n"; "b" is binary, byte for byte. ce_fopen takes a UTF-8 CE path.
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
FILE* ce_fopen(const char* filename, const char* mode);

namespace ce::storage {

// Writes a folder's entries (names made, renamed or removed in it) to the medium, as
// FlushFileBuffers does a file's data. FALSE with the last error when it cannot.
BOOL flush_folder(LPCWSTR path);

// Test hook: every flush of a file's data (FlushFileBuffers) or of a folder's entries, with
// its host path, after it was made. An empty function removes it.
void set_flush_hook(std::function<void(const std::filesystem::path& host, bool folder)> hook);

// Test hook: every ReadFile of a file, with its host path and the bytes just read, which the
// hook may change (a medium that misreads once). An empty function removes it.
void set_read_hook(
    std::function<void(const std::filesystem::path& host, BYTE* bytes, DWORD count)> hook);

namespace detail {
void report_flush(const std::filesystem::path& host, bool folder);
void report_read(const std::filesystem::path& host, BYTE* bytes, DWORD count);
}  // namespace detail

}  // namespace ce::storage

#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define MoveFile MoveFileW
#define CopyFile CopyFileW
#define CopyFileEx CopyFileExW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetModuleFileName GetModuleFileNameW
