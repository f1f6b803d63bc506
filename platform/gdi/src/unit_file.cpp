#include "unit_file.h"

#include "ce/error.h"
#include "ce/state_file.h"
#include "ce/text.h"

namespace ce::gdi {

std::optional<std::vector<uint8_t>> read_unit_file(LPCWSTR path, size_t limit) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto bytes = ce::storage::load_file(std::u16string_view(path, ce::wide_length(path)), limit);
    if (!bytes && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND && GetLastError() != ERROR_ACCESS_DENIED)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // too large for a bitmap
    return bytes;
}

}  // namespace ce::gdi
