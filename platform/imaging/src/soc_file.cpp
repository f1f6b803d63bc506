#include "soc_file.h"

namespace ce::imaging {

bool read_all(FILE* file, TCC_READ_FUNC read, Bytes& out) {
    out.clear();
    uint8_t chunk[64 * 1024];
    for (;;) {
        size_t got = read(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        if (out.size() + got > kMaxEncodedBytes) return false;
        out.insert(out.end(), chunk, chunk + got);
    }
    return !out.empty();
}

}  // namespace ce::imaging
