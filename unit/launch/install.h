#pragma once
// The unit's files, put in place before its programs start (install.cpp).
#include <filesystem>

#include "options.h"

namespace launch {

// The program table for CreateProcess: the unit's programs that are built.
bool write_program_table(const std::filesystem::path& build, const std::filesystem::path& runtime);
// The skins, the tuner's images and the stand-in USB NCM driver in the unit's flash.
void install_unit_files(const std::filesystem::path& build);
// USB 1 and the SD card, linked to the folders the options name; the unit's own card is set
// aside while --card names another. False when the --card folder cannot be put in.
bool attach_storages(const std::filesystem::path& build, const Options& o);
// The unit's own SD card, set aside for a --card run, back in its slot.
void put_back_own_card();
// The owner's manual on the unit's own SD card.
void install_manual(const std::filesystem::path& build, const Options& o);
// A few of the stick's songs and its video on the unit's own SD card.
void install_card_media(const std::filesystem::path& build, const Options& o);
// --tool sysrefresh: the build's sample update card on the unit's own SD card.
void install_update_card(const std::filesystem::path& build, const Options& o);
// The --gps-log file on the unit's own SD card.
void install_gps_log(const Options& o);
// The media player's settings as a new unit's flash holds them.
void install_player_settings(const Options& o);
// The in-process servers the unit installs, registered.
void register_unit_servers(const std::filesystem::path& build);

}  // namespace launch
