// make-update-card: writes the sample update cards the launcher puts on the SD card for
// `--tool sysrefresh`: OUT/good and OUT/bad, each the update folder "RareziVed\APP" with a
// job of one pair (onto "\NAND Flash\Update Sample"), its source folder, its CRC list and
// the updater's skin; the bad card lists one file with a wrong CRC.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ce/usage.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: make-update-card OUT SKINS\n"
    "  writes OUT/good and OUT/bad, each a card's RareziVed/APP; SKINS is the updater's\n"
    "  drawn image folder (Update/*.bmp)\n";

// The files of the sample's source folder: a text and, in a subfolder, enough bytes that
// the copy shows its progress.
std::vector<std::pair<std::string, std::string>> sample_files() {
    std::string data;
    for (int i = 0; data.size() < (512u << 10); ++i)
        data += "sample block " + std::to_string(i) + "\n";
    return {{"readme.txt", "A sample application folder, installed by the system updater.\r\n"},
            {"bin/sample.dat", data}};
}

bool put(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

bool make(const fs::path& card, const fs::path& skins, bool broken) {
    const fs::path app = card / "RareziVed" / "APP";
    std::error_code ec;
    fs::remove_all(card, ec);
    bool ok = put(app / "Upgrade.ini",
                  "[Destination]\r\ndst1=\\NAND Flash\\Update Sample\r\n"
                  "[Source]\r\nsrc1=Sample\r\n");
    std::string list;
    for (const auto& [name, bytes] : sample_files()) {
        ok = ok && put(app / "Sample" / name, bytes);
        uLong crc =
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        std::string listed = name;
        for (char& c : listed)
            if (c == '/') c = '\\';
        if (broken && listed == "bin\\sample.dat") crc ^= 0x1;  // the one wrong CRC
        char line[300];
        std::snprintf(line, sizeof line, "%s:%08lX\r\n", listed.c_str(), crc);
        list += line;
    }
    ok = ok && put(app / "Sample.crc", list);
    const fs::path to = app / "System" / "IMG_0" / "Update";
    fs::create_directories(to, ec);
    fs::copy(skins / "Update", to,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "make-update-card: no skin from %s: %s\n", skins.c_str(),
                     ec.message().c_str());
    return ok && !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    for (int i = 1; i < argc; ++i)
        if (ce::usage::is_option(argv[i]))
            return ce::usage::unknown_option("make-update-card", argv[i], kUsage);
    if (argc != 3) return ce::usage::refuse("make-update-card", "", kUsage);
    const fs::path out = argv[1], skins = argv[2];
    if (!make(out / "good", skins, false) || !make(out / "bad", skins, true)) {
        std::fprintf(stderr, "make-update-card: cannot write the cards in %s\n", out.c_str());
        return 1;
    }
    return 0;
}
