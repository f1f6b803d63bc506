// The unit's files, put in place before its programs start: the program table, the flash's
// files, the storages and what the unit's own SD card holds, the player's settings and the
// in-process servers.
#include "install.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MultimediaConfig.h"
#include "StorageLink.h"
#include "StorageMap.h"
#include "ce/debug.h"
#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "programs.h"
#include "system/StorageRoots.h"

namespace fs = std::filesystem;

namespace launch {

// The program table for CreateProcess: the unit's programs that are built.
bool write_program_table(const fs::path& build, const fs::path& runtime) {
    const fs::path file = runtime / "programs.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) {
        ce::log_line("Launch", "ERROR: cannot write the program table %s", file.c_str());
        return false;
    }
    std::fputs("# CE path = host program (written by unit-launch)\n", f);
    for (const launch::UnitProgram& p : launch::unit_programs()) {
        const fs::path exe = build / p.path;
        if (!fs::exists(exe)) {
            ce::log_line("Launch", "not in the program table (not built): %s",
                         ce::to_utf8(std::u16string(p.ce_path)).c_str());
            continue;
        }
        std::fprintf(f, "%s = %s\n", ce::to_utf8(std::u16string(p.ce_path)).c_str(), exe.c_str());
    }
    std::fclose(f);
    setenv("HEADUNIT_PROGRAMS", file.c_str(), 1);
    return true;
}

// The files the unit's programs expect in its flash, made by the build: the skins under
// "\ZAL\System\IMG_0", the tuner's boot and parameter images and a stand-in USB NCM driver
// "ZALNCM.DLL" in "\ZAL\System". A file already there and as new as the build's is left
// alone.
void install_unit_files(const fs::path& build) {
    const fs::path system = ce::runtime::root_dir() / "ZAL" / "System";
    struct Item {
        fs::path from;
        fs::path to;
    };
    const Item items[] = {
        {build / "unit/skin/IMG_0", system / "IMG_0"},
        {build / "radio/tunerlink/data/TDA7705_BOOT.BIN", system / "TDA7705_BOOT.BIN"},
        {build / "radio/tunerlink/data/TDA7705_EEPROM.BIN", system / "TDA7705_EEPROM.BIN"},
    };
    std::error_code ec;
    // The volumes every unit has: the flash and the RAM folder for temporary files.
    for (const char* volume : {"NAND Flash", "Temp"})
        fs::create_directories(ce::runtime::root_dir() / volume, ec);
    // The USB NCM driver the link preparer installs with its settings: a stand-in file.
    if (!fs::exists(system / "ZALNCM.DLL", ec)) {
        fs::create_directories(system, ec);
        std::ofstream(system / "ZALNCM.DLL") << "stand-in for the unit's USB NCM network driver\n";
    }
    for (const Item& item : items) {
        if (!fs::exists(item.from, ec)) continue;
        fs::create_directories(item.to.parent_path(), ec);
        fs::copy(item.from, item.to,
                 fs::copy_options::recursive | fs::copy_options::update_existing, ec);
        if (ec)
            ce::log_line("Launch", "Warning: cannot install %s: %s", item.to.c_str(),
                         ec.message().c_str());
    }
}

namespace {

// Storage `id` (`name` in the lines) holds `folder`, linked; a link an earlier run (or
// unitctl) left there is replaced, and with no folder it is only removed. A folder of the
// unit's own is its storage and is kept. True when the storage is the folder given.
bool attach_storage(DWORD id, const char* name, const fs::path& folder) {
    const fs::path root = standin::storage_root_path(id);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(root, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::symlink) {
        if (!folder.empty())
            ce::log_line("Launch", "%s: the unit's own folder %s", name, root.c_str());
        return false;
    }
    if (type == fs::file_type::symlink) standin::remove_storage(id);
    if (folder.empty()) return false;
    std::string why = standin::insert_storage(id, folder);
    if (why.empty())
        ce::log_line("Launch", "%s: %s", name, folder.c_str());
    else
        ce::log_line("Launch", "Warning: no %s: %s", name, why.c_str());
    return why.empty();
}

// Where the unit's own SD card waits while a run has --card DIR in its slot: beside it in
// the file system, under a name the unit's programs do not look at.
fs::path own_card_aside() {
    return ce::runtime::root_dir() / ".SDMMC Card.own";
}

}  // namespace

void put_back_own_card() {
    const fs::path aside = own_card_aside();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(aside, ec))) return;
    const fs::path slot = standin::storage_root_path(STORAGE_ID_SDMMC);
    const fs::file_type type = fs::symlink_status(slot, ec).type();
    if (type == fs::file_type::symlink) standin::remove_storage(STORAGE_ID_SDMMC);
    if (type != fs::file_type::symlink && type != fs::file_type::not_found) {
        ce::log_line("Launch", "Warning: the unit's own SD card stays at %s: %s is in its place",
                     aside.c_str(), slot.c_str());
        return;
    }
    fs::rename(aside, slot, ec);
    if (ec)
        ce::log_line("Launch", "Warning: cannot put the unit's own SD card back (%s): %s",
                     aside.c_str(), ec.message().c_str());
}

// USB 1 holds the stick's folder: --media DIR, else the build's default stick. The SD card
// is --card DIR, the unit's own folder set aside meanwhile, else that folder (an earlier
// run's link taken out, a folder set aside put back). False when --card DIR cannot be in.
bool attach_storages(const fs::path& build, const Options& o) {
    attach_storage(STORAGE_ID_USB1, "USB 1",
                   o.media.empty() ? build / "unit/launch/media" : fs::path(o.media));
    put_back_own_card();
    const fs::path slot = standin::storage_root_path(STORAGE_ID_SDMMC);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(slot, ec).type();
    if (o.card.empty()) {
        if (type == fs::file_type::symlink) standin::remove_storage(STORAGE_ID_SDMMC);
        ce::log_line("Launch", "SD card: the unit's own folder %s", slot.c_str());
        return true;
    }
    if (type != fs::file_type::symlink && type != fs::file_type::not_found) {
        fs::rename(slot, own_card_aside(), ec);
        if (ec) {
            ce::log_line("Launch", "ERROR: cannot set the unit's own SD card aside for %s: %s",
                         o.card.c_str(), ec.message().c_str());
            return false;
        }
    }
    if (!attach_storage(STORAGE_ID_SDMMC, "SD card", o.card)) return false;
    if (fs::exists(own_card_aside(), ec))
        ce::log_line("Launch", "the unit's own SD card waits in %s until a run without --card",
                     own_card_aside().c_str());
    return true;
}

// The owner's manual the viewer shows, put on the unit's own SD card when the card has no
// manual (a --card folder is not written to).
void install_manual(const fs::path& build, const Options& o) {
    const fs::path pages = build / "viewer/app/manual";
    const fs::path card = ce::runtime::root_dir() / "SDMMC Card" / "User" / "Manual";
    std::error_code ec;
    if (!o.card.empty() || !fs::exists(pages / "manual_01.jpg", ec) || fs::exists(card, ec)) return;
    // One page after the other in name order: the viewer lists a folder in the order its
    // files were made, as FAT keeps it.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(pages, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    fs::create_directories(card, ec);
    for (const fs::path& f : files) {
        if (ec) break;
        fs::copy_file(f, card / f.filename(), ec);
    }
    if (ec) ce::log_line("Launch", "Warning: cannot install the manual: %s", ec.message().c_str());
}

// A few of the stick's songs and its video on the unit's own SD card as well, when the card
// has none: the media player looks at the card before the sticks, and a first start should
// play. Not with --media (that folder is what plays) or --card (not written to).
void install_card_media(const fs::path& build, const Options& o) {
    const fs::path stick = build / "unit/launch/media";
    const fs::path card = ce::runtime::root_dir() / "SDMMC Card";
    std::error_code ec;
    if (!o.media.empty() || !o.card.empty()) return;
    for (const auto& [from, to] : {std::pair{stick / "Music/Korean", card / "Music"},
                                   std::pair{stick / "Video", card / "Video"}}) {
        if (!fs::is_directory(from, ec) || fs::exists(to, ec)) continue;
        fs::create_directories(to, ec);
        fs::copy(from, to, fs::copy_options::recursive, ec);
        if (ec)
            ce::log_line("Launch", "Warning: cannot put %s on the card: %s", from.c_str(),
                         ec.message().c_str());
    }
}

// --tool sysrefresh: the build's sample update card (good or bad) as the update folder of
// the unit's own SD card, in place of the one an earlier run put there, so that each run's
// job and logs are its own.
void install_update_card(const fs::path& build, const Options& o) {
    if (o.update_card.empty()) return;
    const fs::path from = build / "update/installer/cards" / o.update_card / "RareziVed";
    const fs::path to = ce::runtime::root_dir() / "SDMMC Card" / "RareziVed";
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        ce::log_line("Launch", "Warning: no update card %s (not built: %s)", o.update_card.c_str(),
                     from.c_str());
        return;
    }
    fs::remove_all(to, ec);
    fs::create_directories(to, ec);
    if (!ec) fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) {
        ce::log_line("Launch", "Warning: cannot put the update card on the SD card: %s",
                     ec.message().c_str());
        return;
    }
    ce::log_line("Launch",
                 "SD card: the %s update card; its job and logs (COPYLOG.TXT, "
                 "CRCLOG.TXT) in %s",
                 o.update_card.c_str(), (to / "APP").c_str());
}

// The --gps-log file on the unit's own SD card as "\SDMMC Card\GPS\<name>.txt", where the
// log player's chooser (logs *.gps and *.txt) finds it. Not on a --card folder (not
// written to).
void install_gps_log(const Options& o) {
    if (o.gps_log.empty()) return;
    if (!o.card.empty()) {
        ce::log_line("Launch", "Warning: --card is not written to: the GPS log is not on the card");
        return;
    }
    const fs::path folder = ce::runtime::root_dir() / "SDMMC Card" / "GPS";
    const fs::path to = folder / fs::path(o.gps_log).filename().replace_extension(".txt");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) fs::copy_file(o.gps_log, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ce::log_line("Launch", "Warning: cannot put the GPS log on the SD card: %s",
                     ec.message().c_str());
        return;
    }
    ce::log_line("Launch", "SD card: the GPS log as \\SDMMC Card\\GPS\\%s", to.filename().c_str());
}

// The media player's settings as a new unit's flash holds them (music, repeat all, nothing
// to resume): the player changes only the source of an existing file when it starts. The
// player goes back to the storage it played last, else takes the first one in (the card
// before the sticks); so with --media (and no --card), USB 1 is marked as the one played
// last, as if the stick had just been put in and played, and the folder given is what plays.
void install_player_settings(const Options& o) {
    const fs::path file = ce::runtime::root_dir() / "NAND Flash" / "Multimedia.cfg";
    std::error_code ec;
    const bool kept = fs::exists(file, ec);
    const bool stick_first = !o.media.empty() && o.card.empty();
    if (kept && !stick_first) return;
    T_MULTIMEDIA_CONFIG cfg{};
    if (kept && !LoadMultimediaConfig(&cfg)) {
        ce::log_line("Launch", "Warning: cannot read the media player's settings");
        return;
    }
    if (stick_first) {
        for (BYTE& state : cfg.byStorage)
            if (state == STORAGE_IN_USE) state = STORAGE_PRESENT;
        cfg.byStorage[STORAGE_USB1] = STORAGE_IN_USE;
    }
    if (!SaveMultimediaConfig(cfg))
        ce::log_line("Launch", "Warning: cannot write the media player's settings");
}

// The in-process servers the unit installs: their programs find them through
// HEADUNIT_LIBRARY_PATH, and each registers itself as the unit's installer has it do.
void register_unit_servers(const fs::path& build) {
    const fs::path folder = build / "media/outputfilter";
    if (!fs::exists(folder / "libchanselect.so")) return;
    std::string path = folder.string();
    const char* old = std::getenv("HEADUNIT_LIBRARY_PATH");
    // Once: a start after a reboot finds it there already.
    if (old && (std::string(":") + old + ":").find(":" + path + ":") != std::string::npos)
        path = old;
    else if (old)
        path += std::string(":") + old;
    setenv("HEADUNIT_LIBRARY_PATH", path.c_str(), 1);
    HRESULT hr = ce::com::register_server_module(u"Chanselect.dll");
    if (FAILED(hr))
        ce::log_line("Launch", "Warning: cannot register Chanselect.dll (0x%08X)",
                     static_cast<unsigned>(hr));
}

}  // namespace launch
