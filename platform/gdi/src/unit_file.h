#pragma once
// Opening a file of the unit by its CE path ("\ZAL\System\IMG_0\x.bmp") for reading. The one
// place GDI touches the file system.
#include <cstddef>
#include <optional>

#include "ce/state_file.h"
#include "ce/types.h"

namespace ce::gdi {

// The file, or nothing with GetLastError set (2 not found, 3 path not found, 8 larger than
// `limit`) when it cannot be read.
std::optional<ce::storage::ReadFile> open_unit_file(LPCWSTR path, size_t limit);

}  // namespace ce::gdi
