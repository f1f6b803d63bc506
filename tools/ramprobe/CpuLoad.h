#pragma once
// The total CPU load from the system's idle time: one measurement takes the tick count and
// the idle time at both ends of a period.
#include "ce/types.h"

class CCpuLoadMeter {
public:
    static constexpr DWORD kUnknown = 0xFFFFFFFF;  // GetIdleTime's "cannot tell"

    // The load in percent, 0..100, after a measurement from (t1, i1) to (t2, i2). Equal
    // ticks keep the previous idle share; an unknown idle time keeps the last load; an idle
    // delta above the tick delta (a counter that stepped) reads as all idle.
    int Measure(DWORD t1, DWORD i1, DWORD t2, DWORD i2);
    int Load() const { return m_load; }

private:
    DWORD m_idlePercent = 100;
    int m_load = 0;
};
