// zonepick: the region selection window until its exit button.
#include "Zonepick.h"
#include "ce/usage.h"

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: zonepick\n"
        "The DVD loader's region selection (window ZAL_ZONEPICK); the unit starts it.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    if (argc > 1) return ce::usage::unknown_option("zonepick", argv[1], kUsage);
    return WinMain(nullptr, nullptr, nullptr, 0);
}
