// Any bytes as a ".gps" log: opening and walking it reads no further than its records.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "GpsLog.h"
#include "ce/storage.h"
#include "fuzz_scratch.h"

namespace {

// A private unit root for the whole run.
void UseRoot() {
    static const bool done = [] {
        ::setenv("HEADUNIT_ROOT", fuzzing::scratch_dir("gps").c_str(), 1);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UseRoot();
    FILE* fp = ce_fopen("\\fuzz.gps", "wb");
    if (!fp) return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    CGpsLogFile log;
    if (log.Open(u"\\fuzz.gps") != 0) return 0;
    for (int i = 0; i < 100 && log.Next(); ++i) {
    }
    log.Seek(log.GetCount() - 1);
    log.Seek(log.GetCount());
    log.First();
    return 0;
}
