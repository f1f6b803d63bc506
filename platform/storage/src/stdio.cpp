// C streams on CE paths: the path is resolved, the stream is the C library's own.
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "ce/storage.h"
#include "ce/text.h"
#include "host.h"

namespace {

// The host's mode from the unit's: "r", "w" or "a" and a "+"; "b", "t" and a code-set
// suffix mean nothing on this host. Streams are not inherited by started programs ("e").
std::optional<std::string> host_mode(std::string_view mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return std::nullopt;
    std::string out(1, mode[0]);
    if (mode.substr(0, mode.find(',')).find('+') != std::string_view::npos) out += '+';
    out += "be";
    return out;
}

FILE* open_stream(std::u16string_view name, std::string_view mode) {
    auto host = host_mode(mode);
    if (!host) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string path(name);
    auto resolved = ce::storage::detail::resolve_argument(path.c_str());
    if (!resolved) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    bool writes = (*host)[0] != 'r' || host->find('+') != std::string::npos;
    if (resolved->exists) {
        struct stat st;
        auto attributes = ce::storage::detail::attributes_of(resolved->path);
        if (::stat(resolved->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EACCES;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (writes && attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) {
            errno = EACCES;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    FILE* file = std::fopen(resolved->path.c_str(), host->c_str());
    if (!file) SetLastError(ce::storage::detail::error_from_errno(errno));
    return file;
}

}  // namespace

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_stream(std::u16string_view(filename, ce::wide_length(filename, 32768)),
                       ce::to_utf8(mode));
}

FILE* ce_fopen(const char* filename, const char* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_stream(ce::from_utf8(filename), mode);
}
