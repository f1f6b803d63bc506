#pragma once
// The registry a start of the unit begins with (seed.cpp).
#include <filesystem>

#include "options.h"

namespace launch {

// Checks the registry file and puts a damaged one aside; once, before this process uses the
// registry (a reboot's new start comes after the launcher has it open). False when a damaged
// file cannot be moved.
bool check_registry();
// Seeds the registry with the unit's defaults unless they are there already.
bool seed_registry(const std::filesystem::path& seed);
// The language and region asked for, where the unit's programs read them.
bool write_settings(const Options& o);

}  // namespace launch
