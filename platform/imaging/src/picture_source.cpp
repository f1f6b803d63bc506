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
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return open_tiff(std::move(data), why);
    if (starts("\0\0\1\0", 4)) return open_ico(std::move(data), why);
    if (why) *why = "unknown picture format";
    return nullptr;
}

bool WholeFrameSource::start() {
    next_row_ = 0;
    frame_.clear();
    if (!picture_size_allowed(info_.Width, info_.Height)) {
        error_ = "picture too large to decode";
        return false;
    }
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

bool decode_all(PictureSource& source, Pixels& out) {
    if (!source.start()) return false;
    out.width = source.out_width();
    out.height = source.out_height();
    try {
        out.argb.assign(size_t(out.width) * out.height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (UINT row = 0; row < out.height;) {
        int got = source.read_rows(out.argb.data() + size_t(row) * out.width, out.width,
                                   int(std::min<UINT>(out.height - row, 256)));
        if (got <= 0) return false;
        row += UINT(got);
    }
    return true;
}

}  // namespace ce::imaging
