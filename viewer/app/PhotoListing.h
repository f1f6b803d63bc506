#pragma once
// The browsing windows' listing of a folder: its subfolders and its BMP, JPEG, GIF and PNG
// pictures, hidden entries left out; the list window's order (by name without regard to
// case, folders mixed in), its pages, and the next and previous picture.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

namespace leafshow {

enum PhotoType : UINT {
    PHOTO_NONE = 0,
    PHOTO_FOLDER = 1,
    PHOTO_JPEG = 2,
    PHOTO_BMP = 3,
    PHOTO_PNG = 4,
    PHOTO_GIF = 5,
};

struct PhotoEntry {
    std::u16string name;
    UINT type;
};

// CE paths are at most 259 units; a longer join is refused, never cut.
inline constexpr size_t kMaxPath = 260;
std::optional<std::u16string> join_path(std::u16string_view folder, std::u16string_view name);

// The type of a picture file by its extension (".jpg", ".bmp", ".png", ".gif" in any case),
// PHOTO_NONE for other files.
UINT picture_type(std::u16string_view name);

// `folder` ends with a backslash. Sorted by name without regard to case; an equal name keeps
// its enumeration order. Empty for a missing folder or one whose path is too long. Each JPEG
// is named in the debug output as it is found.
std::vector<PhotoEntry> list_photo_folder(std::u16string_view folder);
// The same entries unsorted: folders, then BMP, JPEG, GIF and PNG pictures, each group in
// the folder's order.
std::vector<PhotoEntry> list_photo_folder_grouped(std::u16string_view folder);

// ceil(count / per_page), at least 1.
int page_count(size_t count, int per_page);
// "page/count".
std::u16string page_text(int page, int count);

// The picture after `selected` (starting over at the first entry when `selected` is the
// last), -1 when there is none before the end.
int next_picture(const std::vector<PhotoEntry>& entries, int selected);
// The picture before `selected`, wrapping to the last entry (and to `selected` itself when it
// is the only picture); -1 with fewer than two entries or no picture.
int previous_picture(const std::vector<PhotoEntry>& entries, int selected);

}  // namespace leafshow
