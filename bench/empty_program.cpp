// empty-program: the least a program of the unit does to start and be seen, the reference
// of the programs' start-up benchmarks: the window of paint_once_window.h, "BENCH_EMPTY".
#include "paint_once_window.h"

int main(int argc, char** argv) {
    if (int rc = benchstart::PeerCommandLine(
            argc, argv, "the least a program of the unit does to start and be seen");
        rc >= 0)
        return rc;
    return benchstart::RunPaintOnceWindow(u"BenchEmpty", u"BENCH_EMPTY", [] {});
}
