#pragma once
// Helpers shared by the storage calls: host errors as platform codes, argument paths,
// FAT attributes of host files.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "ce/storage_path.h"
#include "ce/types.h"

namespace ce::storage::detail {

// Modes of the files and folders the unit makes: its own user's alone, whatever the
// caller's umask.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// errno -> the platform's last-error code.
DWORD error_from_errno(int e);
// Sets the last error from errno and returns FALSE, for one-line failure returns.
BOOL fail_errno();
BOOL fail(DWORD code);

// A CE path argument of the API: null is ERROR_INVALID_PARAMETER, empty is
// ERROR_PATH_NOT_FOUND; a failed resolution sets its code as the last error.
std::optional<HostPath> resolve_argument(LPCWSTR name);

// The folder a CE path names, opened for reading, when every component is spelled as
// stored and none is a link: what resolve_path would find, in one lookup by the host.
// -1 otherwise (a card, a spelling of another case, no such folder), for resolve_path to
// decide.
int open_exact_folder(std::u16string_view ce_path);

// The host mounts the path's file system as vfat (FAT attributes kept on disk).
bool on_vfat(const std::filesystem::path& path);
bool on_vfat(int fd);
// Attributes without FAT: read-only from the owner's write bit, hidden for a dot-name.
DWORD mode_attributes(mode_t mode, std::string_view name);
// Attributes of an open file or folder (FAT bits on vfat, else read-only from the
// owner's write bit and hidden for a dot-name); FILE_ATTRIBUTE_NORMAL when none is set.
DWORD attributes_of(int fd, const struct stat& st, std::string_view name);
// The same for a host path (links followed); nullopt with errno set.
std::optional<DWORD> attributes_of(const std::filesystem::path& path);
// Sets read-only, hidden, system and archive (vfat) or read-only (elsewhere).
bool set_attributes(const std::filesystem::path& path, DWORD attributes);

}  // namespace ce::storage::detail
