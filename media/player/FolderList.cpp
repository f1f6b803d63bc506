#include "FolderList.h"

#include "MultimediaConfig.h"
#include "StorageMap.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"

namespace {

struct Entry {
    std::u16string name;
    DWORD attributes;
};

// Every entry of the folder; nullopt when it cannot be enumerated.
std::optional<std::vector<Entry>> ReadFolder(std::u16string_view folder) {
    auto pattern = JoinPlayerPath(folder, u"*.*");
    if (!pattern) return std::nullopt;
    WIN32_FIND_DATAW fd{};
    // Names and kinds are all a listing shows.
    HANDLE h = ce::storage::find_first_file(pattern->c_str(), &fd, ce::storage::kFindHidden);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<Entry> entries;
    do {
        entries.push_back({fd.cFileName, fd.dwFileAttributes});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return entries;
}

bool IsHidden(const Entry& e) {
    return (e.attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}
bool IsDir(const Entry& e) {
    return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FitsPlayerPath(std::u16string_view folder, std::u16string_view name) {
    return folder.size() + 1 + name.size() <= PLAYER_MAX_PATH;
}

bool IsNavigationFolder(const std::u16string& name) {
    for (std::u16string_view skip : {u"Orvex", u"Glidemaps_Tarn", u"Navi", u"RareziVed"})
        if (ce::equal_no_case(name, skip)) return true;
    return false;
}

std::optional<T_FOUND_MEDIA> FindIn(const std::u16string& folder, int source, int depth) {
    auto entries = ReadFolder(folder);
    if (!entries) return std::nullopt;
    for (const Entry& e : *entries) {
        if (IsDir(e) || IsHidden(e) || MediaTypeForSource(e.name.c_str(), source) == MEDIA_NONE)
            continue;
        if (auto path = JoinPlayerPath(folder, e.name)) return T_FOUND_MEDIA{*path, folder};
    }
    if (depth >= FIND_MEDIA_MAX_DEPTH) return std::nullopt;
    for (const Entry& e : *entries) {
        if (!IsDir(e) || IsHidden(e) || IsNavigationFolder(e.name)) continue;
        auto sub = JoinPlayerPath(folder, e.name);
        if (!sub) continue;
        if (auto found = FindIn(*sub, source, depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> JoinPlayerPath(std::u16string_view folder, std::u16string_view name) {
    if (!FitsPlayerPath(folder, name)) return std::nullopt;
    std::u16string s;
    s.reserve(folder.size() + 1 + name.size());  // one allocation for the whole path
    s += folder;
    s += u'\\';
    s += name;
    return s;
}

MEDIA_TYPE MediaTypeForSource(LPCWSTR name, int source) {
    switch (source) {
        case LIST_SOURCE_MUSIC:
            return GetAudioFileType(name);
        case LIST_SOURCE_MOVIE:
            return GetVideoFileType(name);
        case LIST_SOURCE_BOTH: {
            MEDIA_TYPE t = GetVideoFileType(name);
            return t != MEDIA_NONE ? t : GetAudioFileType(name);
        }
        default:
            return MEDIA_NONE;
    }
}

T_FOLDER_LISTING ListFolder(LPCWSTR folder, int source) {
    T_FOLDER_LISTING out;
    const std::u16string_view dir(folder ? folder : u"");
    auto entries = ReadFolder(dir);
    if (!entries) return out;
    out.ok = true;
    out.rows.reserve(entries->size() + LIST_ROWS_PER_PAGE + 1);
    if (!IsStorageRoot(folder)) out.rows.push_back({T_LIST_ROW::UP, u"..", {}, 0});
    // Each entry makes one row at most, so its name moves there.
    for (Entry& e : *entries)
        if (IsDir(e) && !IsHidden(e) && FitsPlayerPath(dir, e.name))
            out.rows.push_back({T_LIST_ROW::FOLDER, std::move(e.name), {}, 0});
    out.firstFileRow = static_cast<int>(out.rows.size());
    for (Entry& e : *entries) {
        if (IsDir(e) || IsHidden(e)) continue;
        const MEDIA_TYPE t = MediaTypeForSource(e.name.c_str(), source);
        if (t == MEDIA_NONE) continue;
        auto path = JoinPlayerPath(dir, e.name);
        if (!path) continue;
        out.rows.push_back(
            {T_LIST_ROW::FILE, std::move(e.name), std::move(*path), static_cast<int>(t)});
        ++out.fileCount;
    }
    out.fillerCount = static_cast<int>(out.rows.size()) % LIST_ROWS_PER_PAGE;
    while (out.rows.size() % LIST_ROWS_PER_PAGE != 0 || out.rows.empty())
        out.rows.push_back({T_LIST_ROW::FILLER, {}, {}, -1});
    return out;
}

std::optional<T_FOUND_MEDIA> FindFirstMedia(LPCWSTR folder, int source) {
    return FindIn(folder ? folder : u"", source, 0);
}

std::u16string ResumeFolder(const T_RESUME_POINT& record) {
    std::u16string_view path(record.szPath);  // NUL-terminated at [259] by the loader
    // Split here rather than by ce::storage::parent: a file with no folder, or at the root,
    // has the empty folder the listings name, not "\\".
    const size_t cut = path.rfind(u'\\');
    return cut == std::u16string_view::npos ? std::u16string{}
                                            : std::u16string(path.substr(0, cut));
}

int ResumeIndex(const T_RESUME_POINT& record, int id, const T_FOLDER_LISTING& listing) {
    std::u16string_view path(record.szPath);
    if (StorageOfPath(record.szPath) != id) return -1;
    if (record.nIndex < 0 || record.nIndex >= listing.fileCount) return -1;
    const std::u16string_view name = ce::storage::file_name(path);
    const T_LIST_ROW& row = listing.rows[listing.firstFileRow + record.nIndex];
    return ce::equal_no_case(row.name, name) ? record.nIndex : -1;
}
