#include "ce/usage.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace ce::usage {
namespace {

void put(std::FILE* to, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), to);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', to);
}

}  // namespace

bool asks_help(int argc, char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") return false;
        if (a == "-h" || a == "--help") return true;
    }
    return false;
}

bool is_option(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' && arg != "--";
}

std::string_view program_name(const char* argv0) {
    std::string_view name = argv0 ? argv0 : "";
    name.remove_prefix(std::min(name.size(), name.find_last_of('/') + 1));
    return name;
}

int help(std::string_view usage) {
    put(stdout, usage);
    return kHelp;
}

int refuse(std::string_view program, std::string_view message, std::string_view usage) {
    if (!message.empty())
        std::fprintf(stderr, "%.*s: %.*s\n", int(program.size()), program.data(),
                     int(message.size()), message.data());
    put(stderr, usage);
    return kUsageError;
}

int unknown_option(std::string_view program, std::string_view arg, std::string_view usage) {
    return refuse(program, "unknown option " + std::string(arg), usage);
}

}  // namespace ce::usage
