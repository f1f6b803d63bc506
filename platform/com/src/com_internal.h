#pragma once
// Shared inside hu_com.
#include <vector>

#include "ce/filter_mapper.h"

namespace ce::com::detail {

// COM is initialised on this thread or on another thread of the process.
bool com_available();

// The mapper entries of the built-in classes that are filters.
std::vector<FilterEntry> builtin_filters();

}  // namespace ce::com::detail
