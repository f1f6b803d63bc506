#pragma once
// The command-line rules every program and tool of the tree keeps: -h or --help prints the
// usage on stdout and ends with 0; an unknown option or a malformed command line prints what
// is wrong and the usage on stderr and ends with 2.
#include <string_view>

namespace ce::usage {

inline constexpr int kHelp = 0;
inline constexpr int kUsageError = 2;

// True when an argument before a lone "--" is -h or --help.
bool asks_help(int argc, char* const* argv);
// True for "-x" and "--x"; "-" alone (standard input) and "--" are not options.
bool is_option(std::string_view arg);

// The program's name from argv[0]: "radio" for "build/radio/app/radio".
std::string_view program_name(const char* argv0);

// Prints the usage on stdout; kHelp.
int help(std::string_view usage);
// "PROGRAM: MESSAGE" and the usage on stderr; kUsageError. An empty message prints the
// usage alone.
int refuse(std::string_view program, std::string_view message, std::string_view usage);
// refuse() with "unknown option ARG".
int unknown_option(std::string_view program, std::string_view arg, std::string_view usage);

}  // namespace ce::usage
