#pragma once
// Debug lines of the sample-table, index and aspect-ratio readers: "[MediaInfo] ..." to the
// debug output, unless quietened (fuzz targets and benchmarks).
#include <atomic>

#include "ce/debug.h"

namespace mediainfo {

inline std::atomic<bool>& TablesLogQuiet() {
    static std::atomic<bool> quiet{false};
    return quiet;
}

}  // namespace mediainfo

// A macro, so that the format is checked against its arguments.
#define TABLES_LOG(...)                                                     \
    do {                                                                    \
        if (!::mediainfo::TablesLogQuiet().load(std::memory_order_relaxed)) \
            ::ce::log_line("MediaInfo", __VA_ARGS__);                       \
    } while (0)
