// Format choice by signature, and the whole-frame source.
#include "picture_source.h"

#include <algorithm>
#include <cstring>

namespace ce::imaging {

std::unique_ptr<PictureSource> open_picture(Bytes data, std::string* why) {
    auto starts = [&](const char* sig, size_t n) {
        return data.size() >= n && std::memcmp(data.data(), sig, n) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3)) return open_jpeg(std::move(data), why);
    if (starts("\x89PNG\r\n\x1A\n", 8)) return open_png(std::move(data), why);
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return open_gif(std::move(data), why);
    if (starts("BM", 2)) return open_bmp(std::move(data), why);
    if (why) *why = "unknown picture format";
    return nullptr;
}

bool WholeFrameSource::start() {
    next_row_ = 0;
    frame_.clear();
    try {
        frame_.assign(static_cast<size_t>(info_.Width) * info_.Height, 0);
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
        return false;
    }
    if (decode_frame(frame_)) return true;
    frame_.clear();
    return false;
}

int WholeFrameSource::read_rows(uint32_t* out, size_t stride, int rows) {
    if (frame_.empty()) return -1;
    int n = static_cast<int>(std::min<UINT>(static_cast<UINT>(rows), info_.Height - next_row_));
    for (int r = 0; r < n; ++r)
        std::memcpy(out + r * stride, frame_.data() + size_t(next_row_ + r) * info_.Width,
                    info_.Width * sizeof(uint32_t));
    next_row_ += static_cast<UINT>(n);
    return n;
}

}  // namespace ce::imaging
