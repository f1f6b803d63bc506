#pragma once
// Named file mappings backed by memory: shared records between processes of the unit
// ("RDS_DATA_BUFFER_0", "GpsBascInfoFileMappingObject"). A named mapping is a file in the
// runtime folder that every holder maps; it starts zero-filled, keeps the size its creator
// gave it, and is gone once no process holds a handle or a view of it.
#include "ce/types.h"

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487L
#endif

// Only INVALID_HANDLE_VALUE (memory-backed) mappings are offered; their size must not be 0.
// A named mapping that exists already is returned with ERROR_ALREADY_EXISTS and keeps its
// own size.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximum_size_high, DWORD maximum_size_low, LPCWSTR name);
#define CreateFileMapping CreateFileMappingW

// Opens a named mapping that another holder created; ERROR_FILE_NOT_FOUND when none holds it.
HANDLE OpenFileMappingW(DWORD desired_access, BOOL inherit_handle, LPCWSTR name);
#define OpenFileMapping OpenFileMappingW

// bytes 0 maps from the offset to the end. The offset must be a multiple of the page size
// and the view must lie inside the mapping (ERROR_INVALID_PARAMETER); a write view of a
// read-only mapping fails with ERROR_ACCESS_DENIED. A view keeps its mapping alive after
// the mapping's handle is closed.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);
