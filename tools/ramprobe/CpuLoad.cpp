#include "CpuLoad.h"

#include <algorithm>

int CCpuLoadMeter::Measure(DWORD t1, DWORD i1, DWORD t2, DWORD i2) {
    if (i1 == kUnknown || i2 == kUnknown) return m_load;
    if (t2 != t1) {
        // Unsigned deltas: the counters may wrap. An idle delta above the tick delta (or a
        // counter that went back) would make the percentage pass 100 and the load negative.
        DWORD ticks = t2 - t1;
        DWORD idle = i2 - i1;
        m_idlePercent = idle >= ticks ? 100 : static_cast<DWORD>(uint64_t{idle} * 100 / ticks);
    }
    m_load = 100 - static_cast<int>(std::min<DWORD>(m_idlePercent, 100));
    return m_load;
}
