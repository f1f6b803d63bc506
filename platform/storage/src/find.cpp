// FindFirstFile / FindNextFile / FindClose: a snapshot of the matching entries of one
// folder, taken at FindFirstFile.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "ce/handles.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "host.h"

namespace ce::storage::detail {
namespace {

namespace fs = std::filesystem;

struct Entry {
    WIN32_FIND_DATAW data{};
    std::string host_name;
    bool has_birth = false;
    int64_t birth_ns = 0;
};

class FindObject : public ce::Object {
public:
    explicit FindObject(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    bool next(WIN32_FIND_DATAW* out) {
        std::lock_guard guard(lock_);
        if (position_ >= entries_.size()) return false;
        *out = entries_[position_++].data;
        return true;
    }

private:
    std::mutex lock_;
    std::vector<Entry> entries_;
    size_t position_ = 0;
};

FILETIME filetime_of(const struct statx_timestamp& t) {
    return ce::systime::filetime_from_unix_ms(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Fills one entry from the host; false for entries that cannot be shown (gone, dangling,
// or a name too long for the record).
bool fill_entry(const fs::path& folder, const std::string& host_name, bool vfat, Entry* entry) {
    std::u16string name = ce::from_utf8(host_name);
    if (name.size() >= MAX_PATH) return false;
    fs::path path = folder / host_name;
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    DWORD attributes = mode_attributes(sx.stx_mode, host_name);
    if (vfat) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            struct stat st {};
            st.st_mode = sx.stx_mode;
            attributes = attributes_of(fd, st, host_name);
            ::close(fd);
        }
    }
    WIN32_FIND_DATAW& d = entry->data;
    d.dwFileAttributes = attributes;
    d.ftLastWriteTime = filetime_of(sx.stx_mtime);
    d.ftLastAccessTime = filetime_of(sx.stx_atime);
    entry->has_birth = sx.stx_mask & STATX_BTIME;
    d.ftCreationTime = entry->has_birth ? filetime_of(sx.stx_btime) : d.ftLastWriteTime;
    entry->birth_ns =
        entry->has_birth ? sx.stx_btime.tv_sec * 1000000000ll + sx.stx_btime.tv_nsec : 0;
    if (!S_ISDIR(sx.stx_mode)) {
        d.nFileSizeHigh = static_cast<DWORD>(sx.stx_size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(sx.stx_size);
    }
    std::copy(name.begin(), name.end(), d.cFileName);
    d.cFileName[name.size()] = 0;
    entry->host_name = host_name;
    return true;
}

// The folder's own order as FAT keeps it: creation order where the host records it,
// names for ties and where it does not.
void sort_entries(std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.has_birth && b.has_birth && a.birth_ns != b.birth_ns) return a.birth_ns < b.birth_ns;
        return a.host_name < b.host_name;
    });
}

HANDLE invalid(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE start_search(std::vector<Entry> entries, LPWIN32_FIND_DATAW out) {
    if (entries.empty()) return invalid(ERROR_FILE_NOT_FOUND);
    auto search = std::make_shared<FindObject>(std::move(entries));
    search->next(out);
    SetLastError(ERROR_SUCCESS);
    return ce::insert_handle(std::move(search));
}

HANDLE find_first(LPCWSTR pattern_path, LPWIN32_FIND_DATAW out) {
    if (!pattern_path || !out) return invalid(ERROR_INVALID_PARAMETER);
    std::u16string_view full(pattern_path, ce::wide_length(pattern_path, 32768));
    size_t cut = full.find_last_of(u"\\/");
    std::u16string_view folder_part =
        cut == std::u16string_view::npos ? u"" : full.substr(0, cut + 1);
    std::u16string_view pattern = cut == std::u16string_view::npos ? full : full.substr(cut + 1);
    if (pattern.empty()) return invalid(ERROR_FILE_NOT_FOUND);

    DWORD error = ERROR_SUCCESS;
    if (pattern.find_first_of(u"*?") == std::u16string_view::npos) {
        // A plain name: the one entry it names, spelled as stored.
        auto resolved = resolve_path(full, &error);
        if (!resolved) return invalid(error);
        if (!resolved->exists || resolved->path == ce::runtime::root_dir())
            return invalid(ERROR_FILE_NOT_FOUND);
        Entry entry;
        if (!fill_entry(resolved->path.parent_path(), resolved->path.filename().native(),
                        on_vfat(resolved->path), &entry))
            return invalid(ERROR_FILE_NOT_FOUND);
        std::vector<Entry> one;
        one.push_back(std::move(entry));
        return start_search(std::move(one), out);
    }

    auto folder = resolve_path(folder_part, &error);
    if (!folder) return invalid(error);
    struct stat st;
    if (!folder->exists || ::stat(folder->path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return invalid(ERROR_PATH_NOT_FOUND);
    DIR* dir = ::opendir(folder->path.c_str());
    if (!dir) return invalid(error_from_errno(errno));
    std::vector<Entry> entries;
    bool vfat = on_vfat(folder->path);
    while (dirent* e = ::readdir(dir)) {
        std::string host_name(e->d_name);
        if (host_name == "." || host_name == "..") continue;
        std::u16string name = ce::from_utf8(host_name);
        if (!match_pattern(pattern, name)) continue;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link is shown only when it would resolve (a card, or a link that stays in).
            std::u16string child(folder_part);
            child += name;
            if (!resolve_path(child)) continue;
        }
        Entry entry;
        if (fill_entry(folder->path, host_name, vfat, &entry)) entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    sort_entries(entries);
    return start_search(std::move(entries), out);
}

}  // namespace
}  // namespace ce::storage::detail

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    return ce::storage::detail::find_first(lpFileName, lpFindFileData);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto search = ce::lookup_as<ce::storage::detail::FindObject>(hFindFile);
    if (!search || !lpFindFileData) {
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!search->next(lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    if (!ce::lookup_as<ce::storage::detail::FindObject>(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ce::remove_handle(hFindFile);
    return TRUE;
}
