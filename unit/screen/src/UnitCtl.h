#pragma once
// unitctl's commands as a library: the tool's main and the exerciser's probe run the same
// command table against the unit of $HEADUNIT_RUNTIME, printing to stdout as the tool does.
#include <string>

namespace unitctl {

// The usage text: every command and the unit keys.
std::string usage_text();

// Runs one command line: argv[1] is the command, argv[2...] its arguments. The exit status
// the tool gives: 0 done, 1 nothing there, 2 usage error, 3 no unit runs.
int run(int argc, char** argv);

}  // namespace unitctl
