#pragma once
// Byte streams, and the memory stream over a global memory block that the imaging code
// decodes from.
#include "ce/types.h"
#include "ce/unknown.h"

inline constexpr IID IID_ISequentialStream{
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream{
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

#define STGTY_STREAM 2u
#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u

#define STG_E_INVALIDFUNCTION (static_cast<HRESULT>(0x80030001u))

struct STATSTG {
    LPWSTR pwcsName;  // always null: memory streams have no name
    DWORD type;
    ULARGE_INTEGER cbSize;
    DWORD grfMode;
};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes; fewer (S_OK, *pcbRead short) at the end of the stream.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    // STG_E_INVALIDFUNCTION for a position before the start; past the end is allowed.
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                         ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream*;

HU_COM_INTERFACE(ISequentialStream, IUnknown, IID_ISequentialStream);
HU_COM_INTERFACE(IStream, ISequentialStream, IID_IStream);

// A read-only stream over the block `hGlobal` (GlobalAlloc), its size the block's size. With
// fDeleteOnRelease the stream frees the block when its last reference goes. A null block
// gives an empty stream.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
