#pragma once
// The runtime folder's namespace of named kernel objects. A named object is a file
// "<kind>-<name>" that every handle holds open with a shared flock; the kernel drops the
// lock when a holder closes it or dies, so "does the object exist" is "does anyone hold the
// lock". Creation is serialised by an exclusive flock on "<kind>-<name>.lock".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ce/types.h"
#include "unique_fd.h"

namespace ce::kernel {

struct NamedFile {
    UniqueFd fd;
    bool existed = false;  // another handle held it already
};

enum class NamedOpen { create_or_open, open_existing };

// Opens or makes the named object. `init` runs only when this call makes the object, with
// creation still exclusive; it prepares the file (size, first contents) over whatever
// holders that are gone left in it, and returns false on failure. On failure returns nullopt with
// the platform's error code set (ERROR_FILE_NOT_FOUND for a missing object with open_existing).
std::optional<NamedFile> open_named(std::string_view kind, std::u16string_view name, NamedOpen mode,
                                    const std::function<bool(int fd)>& init);

// The platform's error code for an errno value.
DWORD error_from_errno(int err);

// A fixed-size block of state shared by every handle of one object: mapped from the named
// object's file, or private memory for an unnamed object.
struct SharedBlock {
    NamedFile file;
    MappedMemory memory;
};
// `initial` (size bytes) is written when the object is new. A named object whose file is
// shorter than `size` is refused (ERROR_INVALID_HANDLE).
std::optional<SharedBlock> open_shared_block(std::string_view kind, LPCWSTR name, NamedOpen mode,
                                             const void* initial, size_t size);

}  // namespace ce::kernel
