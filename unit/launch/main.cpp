// unit-launch: starts a simulated head unit. For now it prepares the unit's file system
// and runtime folder and shows what the platform offers; the window server, the devices
// and the programs join it as they are built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/clock.h"
#include "ce/runtime.h"
#include "ce/systime.h"

namespace {

void usage() {
    std::puts(
        "usage: ./headunit run [OPTIONS]\n"
        "\n"
        "  --root DIR     the unit's file system (default $HEADUNIT_ROOT or\n"
        "                 ~/.local/share/headunit/root)\n"
        "  --help         this text");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            usage();
            return 0;
        }
        if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
            setenv("HEADUNIT_ROOT", argv[++i], 1);
            continue;
        }
        std::fprintf(stderr, "unit-launch: unknown option %s (see --help)\n", argv[i]);
        return 2;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::printf("[Launch] unit file system: %s\n", ce::runtime::root_dir().c_str());
    std::printf("[Launch] runtime folder:   %s\n", ce::runtime::runtime_dir().c_str());
    std::printf("[Launch] unit clock:       %04u-%02u-%02u %02u:%02u:%02u, tick %u ms\n",
                now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                GetTickCount());
    std::puts("[Launch] the window server and the unit's programs are not built yet.");
    return 0;
}
