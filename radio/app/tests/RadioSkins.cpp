/*
 * Copies three skin folders under the runtime's root directory, doing nothing if the radio folder
 * is already there.
 */
#include "RadioSkins.h"

#include <filesystem>

#include "ce/runtime.h"

namespace fs = std::filesystem;

namespace guitest {

void InstallRadioSkins() {
    const fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0";
    if (fs::exists(to / "radio")) return;
    fs::create_directories(to);
    for (const char* folder : {"PUBLIC", "radio", "Setup"}) {
        fs::copy(fs::path(HU_SKIN_IMG_ROOT) / folder, to / folder, fs::copy_options::recursive);
    }
}

}  // namespace guitest
