// tapprobe: the stylus-path window until it is closed.
#include "Ink.h"
#include "ce/usage.h"

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: tapprobe\n"
        "The stylus-path test (a window that draws every touch's path); the unit starts it.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    if (argc > 1) return ce::usage::unknown_option("tapprobe", argv[1], kUsage);
    return InkMain(nullptr);
}
