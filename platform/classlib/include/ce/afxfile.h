#pragma once
// CFile on the platform's CreateFileW, for CE paths and device names. Nothing throws: Open
// returns FALSE and fills the CFileException it is given; Read returns the bytes read and
// Write whether all were written; the platform's last error tells why a call failed.
#include "ce/afxobj.h"
#include "ce/afxstr.h"
#include "ce/types.h"

class CFileException : public CObject {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };
    // The cause that the class library gives for a platform error code.
    static int OsErrorToException(LONG os_error);

    int m_cause = none;
    LONG m_lOsError = 0;
    CString m_strFileName;
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,  // accepted; CFile reads and writes bytes as they are
        typeBinary = 0x8000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static inline const HANDLE hFileNull = INVALID_HANDLE_VALUE;

    CFile() = default;
    ~CFile() override;  // closes the file
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate makes or truncates the file (kept as it is with modeNoTruncate); without
    // it the file must exist. Read and write together is modeReadWrite.
    virtual BOOL Open(LPCTSTR path, UINT flags, CFileException* error = nullptr);
    virtual UINT Read(void* buffer, UINT count);
    virtual BOOL Write(const void* buffer, UINT count);
    // The new position, or (ULONGLONG)-1 when the seek failed (the position stays).
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void Flush();
    virtual void Close();
    void Abort() { Close(); }

    CString GetFilePath() const { return m_strFileName; }
    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile = hFileNull;

protected:
    CString m_strFileName;
};
