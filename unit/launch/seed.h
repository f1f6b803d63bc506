#pragma once
// The registry a start of the unit begins with (seed.cpp).
#include <filesystem>

#include "options.h"

namespace launch {

// Seeds the registry with the unit's defaults unless they are there already.
bool seed_registry(const std::filesystem::path& seed);
// The language and region asked for, where the unit's programs read them.
bool write_settings(const Options& o);

}  // namespace launch
