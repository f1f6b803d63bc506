#pragma once
// The simulated SD card of the updater's tests: its update folder under the test's root,
// files put on it, and a job of one pair with its CRC list.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ce/runtime.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace updatecard {

inline std::filesystem::path App() {
    return ce::runtime::root_dir() / "SDMMC Card" / "RareziVed" / "APP";
}

inline void Put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Get(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The updater's skin, drawn at build time, on the card.
inline void InstallSkins(const std::filesystem::path& drawn) {
    const auto to = App() / "System" / "IMG_0" / "Update";
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy(drawn / "Update", to, std::filesystem::copy_options::recursive);
}

// A CRC list of the files, by name with backslashes; the first entry wrong when `broken`.
template <class Files>
std::string CrcList(const Files& files, bool broken = false) {
    std::string list;
    for (auto& [name, bytes] : files) {
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        if (broken && list.empty()) crc ^= 1;
        std::string listed = name;
        std::replace(listed.begin(), listed.end(), '/', '\\');
        char line[300];
        std::snprintf(line, sizeof line, "%s:%08lX\r\n", listed.c_str(), crc);
        list += line;
    }
    return list;
}

// APP\new onto \NAND Flash\App; names with '/' lie in subfolders.
inline void PutJob(const std::vector<std::pair<std::string, std::string>>& files,
                   bool broken = false) {
    std::filesystem::create_directories(ce::runtime::root_dir() / "NAND Flash");
    Put(App() / "Upgrade.ini", "[Destination]\ndst1=\\NAND Flash\\App\n[Source]\nsrc1=new\n");
    for (auto& [name, bytes] : files) Put(App() / "new" / name, bytes);
    Put(App() / "new.crc", CrcList(files, broken));
}

// A window titled as the update launcher's (RAREZIVED), its messages to `proc`.
inline HWND LauncherWindow(WNDPROC proc = DefWindowProcW) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = u"LauncherPeer";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"LauncherPeer", RAREZIVED, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           nullptr, nullptr);
}

}  // namespace updatecard
