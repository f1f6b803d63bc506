// Multimedia.cfg as the player loads it, and the resume rule over each of its records: the
// first bytes also shape a folder listing the records are checked against.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FolderList.h"
#include "MultimediaConfig.h"
#include "PlayerMath.h"
#include "StorageMap.h"
#include "ce/storage_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const T_MULTIMEDIA_CONFIG cfg = ParseMultimediaConfig(std::span<const uint8_t>(data, size));
    const T_PLAY_MODES modes = PlayModesFromConfig(cfg);
    if (modes.random > 1 || modes.repeat > 1 || (modes.random && modes.repeat)) __builtin_trap();

    // A listing of up to 12 files named after the records' own names, so that matches occur.
    T_FOLDER_LISTING listing;
    listing.ok = true;
    const int folders = size > 0 ? data[0] % 4 : 0;
    for (int i = 0; i < folders; ++i) listing.rows.push_back({T_LIST_ROW::FOLDER, u"d", {}, 0});
    listing.firstFileRow = folders;
    const int files = size > 1 ? data[1] % 13 : 0;
    for (int i = 0; i < files; ++i) {
        const std::u16string_view path(cfg.resume[i % 4].szPath);
        std::u16string name(ce::storage::file_name(path));
        listing.rows.push_back({T_LIST_ROW::FILE, name, std::u16string(path), 1});
        ++listing.fileCount;
    }
    while (listing.rows.size() % LIST_ROWS_PER_PAGE)
        listing.rows.push_back({T_LIST_ROW::FILLER, {}, {}, -1});

    for (const T_RESUME_POINT& r : cfg.resume) {
        if (r.szPath[259] != 0) __builtin_trap();
        const std::u16string folder = ResumeFolder(r);
        if (folder.size() > 259) __builtin_trap();
        for (int id = -1; id <= STORAGE_COUNT; ++id) {
            const int index = ResumeIndex(r, id, listing);
            if (index < -1 || index >= listing.fileCount) __builtin_trap();
            if (index >= 0 && StorageOfPath(r.szPath) != id) __builtin_trap();
            (void)ResumeRecordOfStorage(id, cfg.dwSource);
        }
        (void)ResumeRecordOfPath(r.szPath, cfg.dwSource);
    }
    return 0;
}
