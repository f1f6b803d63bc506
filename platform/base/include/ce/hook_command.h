#pragma once
// The host program a request hook names in an environment variable: its words split at
// blanks, run directly (no shell) with `extra` appended, waited for.
#include <string>
#include <vector>

namespace ce {

// false when the command is empty or cannot be started.
bool run_hook_command(const char* command, const std::vector<std::string>& extra = {});

}  // namespace ce
