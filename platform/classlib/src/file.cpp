// CFile on CreateFileW and the file-handle calls.
#include "ce/afxfile.h"
#include "ce/error.h"
#include "ce/storage.h"

int CFileException::OsErrorToException(LONG os_error) {
    switch (os_error) {
        case NO_ERROR:
            return none;
        case ERROR_FILE_NOT_FOUND:
            return fileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_DRIVE:
            return badPath;
        case ERROR_TOO_MANY_OPEN_FILES:
            return tooManyOpenFiles;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return accessDenied;
        case ERROR_INVALID_HANDLE:
            return invalidFile;
        case ERROR_NEGATIVE_SEEK:
            return badSeek;
        case ERROR_WRITE_FAULT:
        case ERROR_READ_FAULT:
        case ERROR_GEN_FAILURE:
            return hardIO;
        case ERROR_SHARING_VIOLATION:
            return sharingViolation;
        case ERROR_LOCK_VIOLATION:
            return lockViolation;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return diskFull;
        case ERROR_HANDLE_EOF:
            return endOfFile;
        default:
            return genericException;
    }
}

namespace {

void report(CFileException* error, LONG code, LPCTSTR path) {
    SetLastError(static_cast<DWORD>(code));
    if (!error) return;
    error->m_lOsError = code;
    error->m_cause = CFileException::OsErrorToException(code);
    error->m_strFileName = path;
}

DWORD share_mode(UINT flags) {
    switch (flags & 0x70) {
        case CFile::shareDenyWrite:
            return FILE_SHARE_READ;
        case CFile::shareDenyRead:
            return FILE_SHARE_WRITE;
        case CFile::shareDenyNone:
            return FILE_SHARE_READ | FILE_SHARE_WRITE;
        default:
            return 0;
    }
}

}  // namespace

CFile::~CFile() {
    Close();
}

BOOL CFile::Open(LPCTSTR path, UINT flags, CFileException* error) {
    Close();
    DWORD access = 0;
    switch (flags & 3) {
        case modeRead:
            access = GENERIC_READ;
            break;
        case modeWrite:
            access = GENERIC_WRITE;
            break;
        case modeReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        default:  // read and write bits together name no mode
            report(error, ERROR_INVALID_PARAMETER, path);
            return FALSE;
    }
    if (!path || !*path) {
        report(error, ERROR_INVALID_NAME, path);
        return FALSE;
    }
    DWORD disposition = OPEN_EXISTING;
    if (flags & modeCreate) disposition = (flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE h = CreateFileW(path, access, share_mode(flags), nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        report(error, static_cast<LONG>(GetLastError()), path);
        return FALSE;
    }
    m_hFile = h;
    m_strFileName = path;
    if (error) *error = CFileException();
    return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile, buffer, count, &got, nullptr)) return 0;
    return got;
}

BOOL CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return TRUE;
    DWORD put = 0;
    if (!WriteFile(m_hFile, buffer, count, &put, nullptr)) return FALSE;
    if (put != count) {
        SetLastError(ERROR_HANDLE_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFF), &high, from);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return static_cast<ULONGLONG>(-1);
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetPosition() const {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return static_cast<ULONGLONG>(-1);
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

void CFile::Flush() {
    if (m_hFile != hFileNull) FlushFileBuffers(m_hFile);
}

void CFile::Close() {
    if (m_hFile != hFileNull && m_hFile != nullptr) CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_strFileName.Empty();
}
