#pragma once
// Names of the messages the stand-ins log and take on their control channel: the unit's
// UM_ messages, the few window messages that cross processes, and registered messages
// whose names this process has registered.
#include <optional>
#include <string>
#include <string_view>

#include "ce/types.h"

namespace standin {

// The unit's own name for a message number ("UM_SLEEP"), the registered name for a
// registered message this process knows, else a readable form ("WM_USER+5", "0xC012").
std::string message_name(UINT number);

// The number of a fixed message name (UM_ and the WM_ names of the table); no lookup of
// registered names.
std::optional<UINT> fixed_message_number(std::string_view name);

// A message token of a control command: a decimal or 0x number, a fixed name, or any
// other name, which is registered (and remembered for message_name). Empty when the token
// is neither a number nor a plain name, or is a UM_ name the unit does not have.
std::optional<UINT> resolve_message(std::string_view token);

// Registers a message name with the window system and remembers it for message_name.
UINT register_named_message(std::string_view name);

// The registered names of the unit's programs, registered once so their numbers log by name.
void register_known_messages();

}  // namespace standin
