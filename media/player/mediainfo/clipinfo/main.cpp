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
#include "albumart/AlbumArt.h"
#include "ce/error.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "clipinfo/ClipJson.h"

namespace {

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
                std::fprintf(stderr, "clipinfo: ERROR: cannot open %s (error %u)\n", path.c_str(),
                             static_cast<unsigned>(GetLastError()));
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
        std::printf("%s\n", mediainfo::MediaInfoJson(path, info.m_info).c_str());
        if (info.m_info.format == MEDIA_FORMAT_NONE && status == 0) status = 1;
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
