#pragma once
// Heap, virtual memory and the memory and idle figures of the system.
#include "ce/types.h"

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// Local and global memory are one heap; blocks never move, so a handle is the block's
// address and locking it gives that address back. Null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success; the handle back with ERROR_INVALID_HANDLE when it names no block.
HLOCAL LocalFree(HLOCAL memory);
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL memory);
// For memory streams over a global block (CreateStreamOnHGlobal).
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);

#define MEM_COMMIT 0x00001000u
#define MEM_RESERVE 0x00002000u
#define MEM_RELEASE 0x00008000u

// Reserves (MEM_RESERVE) or reserves and commits (MEM_COMMIT) a page-rounded range; with
// an address inside a reservation, MEM_COMMIT commits those pages. Protections:
// PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE (ce/mapping.h). Reservations are placed in
// the low 4 GiB where the host allows it, so a 32-bit driver request can carry the address.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect);
// MEM_RELEASE with size 0 and the base VirtualAlloc returned; anything else fails with
// ERROR_INVALID_PARAMETER.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD free_type);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent of physical memory in use
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// Both read the host's /proc, or the folder $HEADUNIT_PROC names (fixtures for tests).
void GlobalMemoryStatus(LPMEMORYSTATUS status);
// Milliseconds the processors have been idle (waiting for input or output counts as idle)
// since the host started, averaged over the processors so that it grows no faster than the
// tick count; 0xFFFFFFFF when unknown.
DWORD GetIdleTime();
