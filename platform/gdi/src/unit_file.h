#pragma once
// Reading a whole file of the unit by its CE path ("\ZAL\System\IMG_0\x.bmp"). The one
// place GDI touches the file system.
#include <cstdint>
#include <optional>
#include <vector>

#include "ce/types.h"

namespace ce::gdi {

// The file's bytes; empty with GetLastError set (2 not found, 3 path not found, 8 larger
// than `limit`) when it cannot be read.
std::optional<std::vector<uint8_t>> read_unit_file(LPCWSTR path, size_t limit);

}  // namespace ce::gdi
