// clipinfo: what the media player's readers learn from files, one JSON object per line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaFile.h"
#include "MediaInfo.h"
#include "albumart/ApicExtractor.h"
#include "ce/error.h"
#include "ce/runtime.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "clipinfo/ClipJson.h"

namespace {

// Where the unit keeps a CE path on the host, for a person to look: the resolved path, or
// where it would be when a folder on the way is missing.
std::string HostPathOf(const std::string& ce_path) {
    const std::u16string wide = ce::from_utf8(ce_path);
    if (auto host = ce::storage::resolve_path(wide)) return host->path.string();
    std::string rel = ce_path;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return (ce::runtime::root_dir() / rel).string();
}

constexpr char kUsage[] =
    "usage: clipinfo [--art DIR] FILE...\n"
    "Prints one JSON object per file with every field of its media-information record.\n"
    "  FILE      a host path, or a CE path when it starts with a backslash\n"
    "            (\\SDMMC Card\\song.mp3 is looked up under $HEADUNIT_ROOT)\n"
    "  --art DIR also writes each file's album art to DIR/<file name>.jpg (.png)\n"
    "Exit status: 0 every file read, 1 a file was not recognised, 2 usage or I/O error.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string artDir;
    std::vector<std::string> files;
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a == "--art") {
            if (i + 1 >= argc) return ce::usage::refuse("clipinfo", "--art needs a folder", kUsage);
            artDir = argv[++i];
        } else if (!options_done && ce::usage::is_option(a)) {
            return ce::usage::unknown_option("clipinfo", a, kUsage);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return ce::usage::refuse("clipinfo", "no FILE given", kUsage);
    int status = 0;
    for (const auto& path : files) {
        std::unique_ptr<mediainfo::MediaSource> source;
        if (path[0] == '\\') {
            source = mediainfo::OpenCeFile(ce::from_utf8(path).c_str());
            if (!source) {
                const DWORD error = GetLastError();
                std::fprintf(stderr, "clipinfo: ERROR: cannot open %s (the host path %s): %s\n",
                             path.c_str(), HostPathOf(path).c_str(),
                             error == ERROR_FILE_NOT_FOUND ? "no such file"
                             : error == ERROR_PATH_NOT_FOUND
                                 ? "no such folder"
                                 : ("error " + std::to_string(error)).c_str());
            }
        } else {
            int err = 0;
            source = mediainfo::OpenHostFile(path, &err);
            if (!source) {
                std::fprintf(stderr, "clipinfo: ERROR: cannot open %s: %s\n", path.c_str(),
                             std::strerror(err));
            }
        }
        if (!source) {
            status = 2;
            continue;
        }
        CMediaInfo info;
        mediainfo::MediaFile file(*source);
        info.Parse(file);
        if (info.m_info.format == MEDIA_FORMAT_NONE) {
            const mediainfo::Refusal why = mediainfo::WhyNotRecognised(file);
            std::printf("%s\n", mediainfo::MediaInfoJson(path, info.m_info, &why).c_str());
            std::fprintf(stderr, "clipinfo: %s: not recognised by any reader; %s%s%s\n",
                         path.c_str(), why.closest.empty() ? "" : why.closest.c_str(),
                         why.closest.empty() ? "" : " came closest: ", why.reason.c_str());
            if (status == 0) status = 1;
        } else {
            std::printf("%s\n", mediainfo::MediaInfoJson(path, info.m_info).c_str());
        }
        if (!artDir.empty()) {
            if (auto art = mediainfo::ExtractAlbumArt(file)) {
                bool png = art->size() >= 4 && (*art)[0] == 0x89;
                auto name = std::filesystem::path(path).filename().string();
                auto out = std::filesystem::path(artDir) / (name + (png ? ".png" : ".jpg"));
                std::ofstream f(out, std::ios::binary | std::ios::trunc);
                f.write(reinterpret_cast<const char*>(art->data()),
                        static_cast<std::streamsize>(art->size()));
                if (!f) {
                    std::fprintf(stderr, "clipinfo: ERROR: cannot write %s\n",
                                 out.string().c_str());
                    status = 2;
                }
            }
        }
    }
    return status;
}
