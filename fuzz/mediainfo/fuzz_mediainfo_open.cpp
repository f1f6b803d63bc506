// Every format reader of the chain over one in-memory file.
#include <cstddef>
#include <cstdint>

#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (mediainfo::SetDebugOutput(false), true);
    (void)quiet;
    mediainfo::MemorySource source(std::span<const uint8_t>(data, size));
    mediainfo::MediaFile file(source);
    CMediaInfo info;
    info.Parse(file);
    return 0;
}
