#pragma once
// Whole-file reads and writes on the platform's file API (CE paths).
#include "ce/types.h"
#include "picture_source.h"

namespace ce::imaging {

// The file's bytes; E_OUTOFMEMORY above kMaxEncodedBytes, the system error otherwise.
HRESULT read_whole_file(const WCHAR* path, Bytes& out);
// Creates or truncates `path` and writes `bytes`.
HRESULT write_whole_file(const WCHAR* path, const Bytes& bytes);

}  // namespace ce::imaging
