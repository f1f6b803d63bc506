// The thumbnail cache's "map.txt" on any bytes: the lines are read without going past the
// data, and written back (each line and CR LF, as the cache saves them) they read the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CThumbnailCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);  // exactly sized for the sanitizer
    auto lines = CThumbnailCache::ParseIndex(copy.data(), copy.size());
    std::vector<uint8_t> saved;
    for (const auto& line : lines)
        for (char16_t c : line + u"\r\n") {
            saved.push_back(uint8_t(c));
            saved.push_back(uint8_t(c >> 8));
        }
    if (CThumbnailCache::ParseIndex(saved.data(), saved.size()) != lines) __builtin_trap();
    return 0;
}
