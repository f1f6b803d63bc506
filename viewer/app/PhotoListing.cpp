#include "PhotoListing.h"

#include <algorithm>

#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace leafshow {
namespace {

bool is_picture(UINT type) {
    return type >= PHOTO_JPEG && type <= PHOTO_GIF;
}

}  // namespace

std::optional<std::u16string> join_path(std::u16string_view folder, std::u16string_view name) {
    if (folder.size() + name.size() >= kMaxPath) return std::nullopt;
    std::u16string out(folder);
    out += name;
    return out;
}

UINT picture_type(std::u16string_view name) {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return PHOTO_NONE;
    const std::u16string ext = ce::fold_case(name.substr(dot));
    if (ext == u".jpg") return PHOTO_JPEG;
    if (ext == u".bmp") return PHOTO_BMP;
    if (ext == u".png") return PHOTO_PNG;
    if (ext == u".gif") return PHOTO_GIF;
    return PHOTO_NONE;
}

std::vector<PhotoEntry> list_photo_folder_grouped(std::u16string_view folder) {
    std::vector<PhotoEntry> entries;
    auto pattern = join_path(folder, u"*.*");
    if (!pattern) return entries;
    WIN32_FIND_DATAW found{};
    HANDLE find = ce::storage::find_first_file(pattern->c_str(), &found, ce::storage::kFindHidden);
    if (find == INVALID_HANDLE_VALUE) return entries;
    // One enumeration: folders, then the pictures of each kind, as the kinds are listed.
    std::vector<PhotoEntry> by_kind[5];
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) continue;
        std::u16string name = found.cFileName;
        if (name == u"." || name == u"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            by_kind[0].push_back({std::move(name), PHOTO_FOLDER});
            continue;
        }
        UINT type = picture_type(name);
        static constexpr int kGroup[] = {-1, -1, 2, 1, 4, 3};  // BMP, JPEG, GIF, PNG
        if (type != PHOTO_NONE) by_kind[kGroup[type]].push_back({std::move(name), type});
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (auto& group : by_kind)
        for (auto& e : group) entries.push_back(std::move(e));
    return entries;
}

std::vector<PhotoEntry> list_photo_folder(std::u16string_view folder) {
    std::vector<PhotoEntry> entries = list_photo_folder_grouped(folder);
    for (const PhotoEntry& e : entries)
        if (e.type == PHOTO_JPEG)
            ce::log_line("Leafshow", "findData.cFileName = %s ", ce::to_utf8(e.name).c_str());
    std::vector<std::u16string> keys;
    keys.reserve(entries.size());
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        keys.push_back(ce::fold_case(entries[i].name));
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<PhotoEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order) sorted.push_back(std::move(entries[i]));
    return sorted;
}

int page_count(size_t count, int per_page) {
    if (per_page <= 0 || count == 0) return 1;
    return int((count + size_t(per_page) - 1) / size_t(per_page));
}

std::u16string page_text(int page, int count) {
    return ce::from_utf8(std::to_string(page) + "/" + std::to_string(count));
}

int next_picture(const std::vector<PhotoEntry>& entries, int selected) {
    const int count = int(entries.size());
    int start = selected + 1;
    if (start >= count || start < 0) start = 0;
    for (int i = start; i < count; ++i)
        if (is_picture(entries[size_t(i)].type)) return i;
    return -1;
}

int previous_picture(const std::vector<PhotoEntry>& entries, int selected) {
    const int count = int(entries.size());
    if (count < 2) return -1;
    if (selected < 0 || selected >= count) selected = 0;
    const int start = selected == 0 ? count - 1 : selected - 1;
    for (int i = start; i >= 0; --i)
        if (is_picture(entries[size_t(i)].type)) return i;
    for (int i = count - 1; i > selected; --i)
        if (is_picture(entries[size_t(i)].type)) return i;
    return -1;
}

}  // namespace leafshow
