// Any bytes as /proc/meminfo and /proc/stat (through $HEADUNIT_PROC): the memory and idle
// readers may neither crash nor report more memory available than there is.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ce/memory.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path& d = fuzzing::scratch_dir("proc");
        ::setenv("HEADUNIT_PROC", d.c_str(), 1);
        return d;
    }();
    size_t half = size / 2;
    std::ofstream(dir / "meminfo", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(half));
    std::ofstream(dir / "stat", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + half),
               static_cast<std::streamsize>(size - half));
    MEMORYSTATUS ms{};
    GlobalMemoryStatus(&ms);
    if (ms.dwAvailPhys > ms.dwTotalPhys || ms.dwMemoryLoad > 100) std::abort();
    GetIdleTime();
    return 0;
}
