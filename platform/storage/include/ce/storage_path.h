#pragma once
// CE paths on the host. The unit's file system is a folder of the host (HEADUNIT_ROOT):
// "\NAND Flash\Radio.DB" is <root>/NAND Flash/Radio.DB. Both separators are accepted,
// "." and ".." are resolved by name and stop at the root, and every component is matched
// without case against what is on disk, as FAT does. A storage card is a folder or a
// symlink (to a mount) directly under the root; any deeper symlink that leads out of the
// root or out of its card is refused. Nothing resolves outside the root.
#include <filesystem>
#include <optional>
#include <string_view>

#include "ce/types.h"

namespace ce::storage {

struct HostPath {
    // The root followed by the matched components, as they are spelled on disk; a last
    // component that does not exist yet keeps the spelling it was given.
    std::filesystem::path path;
    bool exists = false;  // the last component is on disk
};

// Resolves `ce_path` below `root`. Fails with *error set to ERROR_PATH_NOT_FOUND when a
// folder on the way is missing (or is a file), ERROR_ACCESS_DENIED when a symlink on the
// way leaves the root, ERROR_INVALID_NAME for a name the host cannot hold (a null unit).
std::optional<HostPath> resolve_path(std::u16string_view ce_path, const std::filesystem::path& root,
                                     DWORD* error = nullptr);
// The same below ce::runtime::root_dir().
std::optional<HostPath> resolve_path(std::u16string_view ce_path, DWORD* error = nullptr);

// Find-file name matching: "*" any run, "?" one character, without case; every other
// character (brackets included) stands for itself. A pattern ending in ".*" also matches
// a name without an extension, so "*.*" matches every name.
bool match_pattern(std::u16string_view pattern, std::u16string_view name);

// The parts of a CE path at its last separator. The unit writes backslashes; the callers
// that also take '/' (as resolve_path does) ask for kEither.
enum class Separators { kBackslash, kEither };
// What follows the last separator; the whole path when it has none.
std::u16string_view file_name(std::u16string_view path, Separators s = Separators::kBackslash);
// The folder that holds the last component, without a trailing separator: "\" for a
// component at the root and for a path with no separator.
std::u16string_view parent(std::u16string_view path, Separators s = Separators::kBackslash);
// The path up to and with its last separator, empty when it has none: the folder a
// sibling's name is put after.
std::u16string_view folder_part(std::u16string_view path, Separators s = Separators::kBackslash);

}  // namespace ce::storage
