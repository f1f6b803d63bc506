/*
 * Opens a file by path for GDI, up to a size limit, and narrows failures to a few error codes.
 */
#include "unit_file.h"

#include "ce/error.h"
#include "ce/text.h"

namespace ce::gdi {

std::optional<ce::storage::ReadFile> open_unit_file(LPCWSTR path, size_t limit) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto file =
        ce::storage::open_read_file(std::u16string_view(path, ce::wide_length(path)), limit);
    // These three codes pass through unchanged; other failures are reported as
    // ERROR_NOT_ENOUGH_MEMORY.
    if (!file && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND &&
        GetLastError() != ERROR_ACCESS_DENIED)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // too large for a bitmap
    return file;
}

}  // namespace ce::gdi
