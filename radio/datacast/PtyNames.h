#pragma once
// Programme-type names (8-bit text, at most 8 characters) and the lists that the radio
// offers, for RDS and for RBDS.
#include <array>
#include <span>
#include <string_view>

#include "ce/types.h"

namespace datacast {

// The name of a code 0-31 in the table of the given language; " " for anything else.
std::string_view PtyName(bool bRbds, unsigned nCode);
// The codes of the programme-type list: RDS 1-29, RBDS 1-23 and 29.
std::span<const BYTE> PtyList(bool bRbds);

}  // namespace datacast
