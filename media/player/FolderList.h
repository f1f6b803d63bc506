#pragma once
// Folder listings of the storage browser and the depth-first search for a first playable
// file, without windows. Entries come in the file system's order; hidden ones are never
// taken; a path that would not fit the platform's 260-character paths is left out.
#include <optional>
#include <string>
#include <vector>

#include "MediaTypes.h"
#include "ce/types.h"

inline constexpr int LIST_ROWS_PER_PAGE = 6;
inline constexpr size_t PLAYER_MAX_PATH = 259;  // characters, before the terminator
// How deep the first-file search goes below a storage root; a link loop ends there.
inline constexpr int FIND_MEDIA_MAX_DEPTH = 24;

// Media sources of a listing.
enum LIST_SOURCE : int { LIST_SOURCE_MUSIC = 0, LIST_SOURCE_MOVIE = 1, LIST_SOURCE_BOTH = 2 };

// The row's media code for a file name in a source (MEDIA_NONE: not listed).
MEDIA_TYPE MediaTypeForSource(LPCWSTR name, int source);

struct T_LIST_ROW {
    enum Kind { UP, FOLDER, FILE, FILLER } kind;
    std::u16string name;  // shown text; empty for a filler
    std::u16string path;  // full path of a file row
    int icon;             // media code; -1 for a filler
};

struct T_FOLDER_LISTING {
    bool ok = false;  // the folder could be enumerated
    std::vector<T_LIST_ROW> rows;
    int firstFileRow = 0;
    int fileCount = 0;
    int fillerCount = 0;  // real rows modulo 6
    int Pages() const { return static_cast<int>(rows.size()) / LIST_ROWS_PER_PAGE; }
};

// ".." unless the folder is a storage root, then its folders, then its files of the
// source, then filler rows up to a whole page.
T_FOLDER_LISTING ListFolder(LPCWSTR folder, int source);

struct T_FOUND_MEDIA {
    std::u16string file;
    std::u16string folder;
};
// The first playable file under `folder`: its own files before its sub-folders, skipping
// hidden entries and the navigation's folders.
std::optional<T_FOUND_MEDIA> FindFirstMedia(LPCWSTR folder, int source);

// `folder` + "\" + `name` when it fits PLAYER_MAX_PATH, else nullopt.
std::optional<std::u16string> JoinPlayerPath(std::u16string_view folder, std::u16string_view name);

struct T_RESUME_POINT;
// The folder a resume record names (its path up to the last backslash), empty when none.
std::u16string ResumeFolder(const T_RESUME_POINT& record);
// The index to resume from a record on storage `id` over the listing of its folder, or -1:
// the record must lie on that storage, its index must name one of the listed files, and
// that file must carry the record's name (without regard to case).
int ResumeIndex(const T_RESUME_POINT& record, int id, const T_FOLDER_LISTING& listing);
