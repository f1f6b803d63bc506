// Does nothing, linked as clipinfo is: the time of starting one process, the floor of any
// tool started once per file. Plain C library calls only, so that it stays that floor.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    constexpr char kAbout[] =
        "bench_noop: does nothing, the process-start floor bench_mediainfo times clipinfo "
        "against; started by benchmarks, not for people.\n";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kAbout, stdout);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "bench_noop: unknown option %s\n%s", argv[i], kAbout);
            return 2;
        }
    }
    return 0;
}
