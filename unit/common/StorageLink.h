#pragma once
// A storage of the simulated unit put in and pulled out: its root folder under the unit's
// file system ("\MUL_USB" for USB 1) is a symbolic link to a folder of the host while the
// storage is there. Only the link is ever made or removed; the folder it names is not
// touched.
#include <filesystem>
#include <string>

#include "ce/types.h"

namespace standin {

// Where storage `id`'s root is on the host (it need not exist); empty for an id past the
// six storages.
std::filesystem::path storage_root_path(DWORD id);

// Makes storage `id`'s root a link to the folder `target` (made absolute). Refused when the
// root is there already (a folder, a file or a link) or `target` is no folder. Empty when
// done, else why not.
std::string insert_storage(DWORD id, const std::filesystem::path& target);

// Removes storage `id`'s link. Refused when the root is missing or is not a link (a folder
// of the unit's own is never removed). Empty when done, else why not.
std::string remove_storage(DWORD id);

// The running unit's file system, named in its runtime folder by a link "unit-root" that its
// launcher makes, so that a tool started from another shell (unitctl) puts storages into
// that unit, started with --root or --fresh, and not into the default file system.
// publish_unit_root: the launcher's side, false when the link cannot be made.
// adopt_unit_root: the tool's side, before the unit's file system is first used; without
// $HEADUNIT_ROOT set it takes the link's folder as the file system.
bool publish_unit_root();
void adopt_unit_root();

}  // namespace standin
