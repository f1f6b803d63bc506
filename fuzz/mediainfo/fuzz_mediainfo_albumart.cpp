// The APIC picture extraction over one in-memory file.
#include <cstddef>
#include <cstdint>

#include "MediaFile.h"
#include "ReaderUtil.h"
#include "albumart/AlbumArt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (mediainfo::SetDebugOutput(false), true);
    (void)quiet;
    mediainfo::MemorySource source(std::span<const uint8_t>(data, size));
    mediainfo::MediaFile file(source);
    auto picture = mediainfo::ExtractAlbumArt(file);
    if (picture && picture->size() > size) __builtin_trap();  // bytes not from the file
    return 0;
}
