#pragma once
// The table from CE program and library paths to host files (see ce/process.h).
#include <filesystem>
#include <optional>
#include <string_view>

namespace ce::kernel {

// The entry for a full CE path ("\ZAL\System\VuzIvad.exe"), matched without case, with
// '/' taken as '\'.
std::optional<std::filesystem::path> find_table_entry(std::u16string_view ce_path);
// The entry whose CE file name (the part after the last '\') is `file_name`.
std::optional<std::filesystem::path> find_table_file_name(std::u16string_view file_name);

}  // namespace ce::kernel
