// The video plane's client side (frames and overlays in sealed shared memory, handed to
// the server once per size) and the composition the server runs.
#include "ce/video_plane.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "ce/debug.h"
#include "connection.h"
#include "region.h"

namespace ce::ui {
namespace {

std::atomic<uint32_t> g_next_plane{1};

// Memory of `bytes` the server may map without fear: sealed against shrinking.
int sealed_memory(const char* name, size_t bytes) {
    int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint32_t xrgb_of(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace

struct VideoPlane::Impl {
    uint32_t id = g_next_plane.fetch_add(1);
    std::mutex mu;
    uint32_t* frames = nullptr;  // two frame slots, the one not last sent is written
    size_t bytes = 0;
    int width = 0, height = 0;
    uint32_t slot = 1;
    bool sent_any = false;

    void unmap() {
        if (frames) ::munmap(frames, bytes);
        frames = nullptr;
        bytes = 0;
    }
};

VideoPlane::VideoPlane() : impl_(std::make_unique<Impl>()) {}

VideoPlane::~VideoPlane() {
    std::lock_guard guard(impl_->mu);
    if (impl_->sent_any) {
        wire::Writer w(wire::Op::VideoOff);
        w.u32(impl_->id);
        Connection::get().write(w);
    }
    impl_->unmap();
}

bool VideoPlane::show_frame(const uint32_t* pixels, int width, int height, int stride) {
    if (!pixels || width <= 0 || height <= 0 || width > video::kMaxSide ||
        height > video::kMaxSide || stride < width)
        return false;
    Impl& m = *impl_;
    std::lock_guard guard(m.mu);
    int fd = -1;
    if (width != m.width || height != m.height || !m.frames) {
        m.unmap();
        m.width = m.height = 0;
        size_t bytes = size_t(width) * size_t(height) * 4 * 2;
        fd = sealed_memory("hu-video", bytes);
        if (fd < 0) return false;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            return false;
        }
        m.frames = static_cast<uint32_t*>(p);
        m.bytes = bytes;
        m.width = width;
        m.height = height;
    }
    m.slot ^= 1u;
    uint32_t* dst = m.frames + size_t(m.slot) * size_t(width) * size_t(height);
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + size_t(y) * width, pixels + size_t(y) * stride, size_t(width) * 4);
    wire::Writer w(wire::Op::VideoFrame);
    w.u32(m.id).i32(width).i32(height).u32(m.slot).u8(fd >= 0 ? 1 : 0);
    bool ok = Connection::get().write(w, fd);
    if (fd >= 0) ::close(fd);
    m.sent_any = true;
    return ok;
}

void VideoPlane::place(bool shown, const RECT& r, COLORREF key) {
    std::lock_guard guard(impl_->mu);
    wire::Writer w(wire::Op::VideoPlace);
    w.u32(impl_->id).u8(shown ? 1 : 0).rect(r).u32(xrgb_of(key));
    Connection::get().write(w);
    impl_->sent_any = true;
}

bool VideoPlane::set_overlay(const uint32_t* argb, int width, int height, POINT at) {
    if (!argb || width <= 0 || height <= 0 || width > video::kMaxSide || height > video::kMaxSide)
        return false;
    size_t bytes = size_t(width) * size_t(height) * 4;
    int fd = sealed_memory("hu-video-overlay", bytes);
    if (fd < 0) return false;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    std::memcpy(p, argb, bytes);
    ::munmap(p, bytes);
    std::lock_guard guard(impl_->mu);
    wire::Writer w(wire::Op::VideoOverlay);
    w.u32(impl_->id).i32(at.x).i32(at.y).i32(width).i32(height);
    bool ok = Connection::get().write(w, fd);
    ::close(fd);
    impl_->sent_any = true;
    return ok;
}

void VideoPlane::clear_overlay() {
    std::lock_guard guard(impl_->mu);
    wire::Writer w(wire::Op::VideoOverlay);
    w.u32(impl_->id).i32(0).i32(0).i32(0).i32(0);
    Connection::get().write(w);
}

namespace video {

RECT fit(const RECT& dst, int width, int height) {
    int64_t dw = int64_t(dst.right) - dst.left, dh = int64_t(dst.bottom) - dst.top;
    if (width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return RECT{0, 0, 0, 0};
    // The picture fills the width unless that makes it taller than the rectangle.
    int64_t w = dw, h = dw * height / width;
    if (h > dh) {
        h = dh;
        w = dh * width / height;
    }
    LONG left = static_cast<LONG>(dst.left + (dw - w) / 2);
    LONG top = static_cast<LONG>(dst.top + (dh - h) / 2);
    return RECT{left, top, static_cast<LONG>(left + w), static_cast<LONG>(top + h)};
}

void compose(uint32_t* screen, int stride, const RECT& area, const RECT& dst, uint32_t key,
             const Pixels& picture, const Pixels& overlay, POINT overlay_at) {
    RECT d = rect_intersect(area, dst);
    if (rect_empty(d)) return;
    key &= 0xFFFFFFu;
    RECT pic = picture.data ? fit(dst, picture.width, picture.height) : RECT{0, 0, 0, 0};
    RECT over{overlay_at.x, overlay_at.y, overlay_at.x + overlay.width,
              overlay_at.y + overlay.height};
    if (!overlay.data) over = RECT{0, 0, 0, 0};
    // Source columns of the picture, worked out once for the rows below.
    std::vector<int> col(size_t(d.right - d.left), -1);
    int64_t pw = int64_t(pic.right) - pic.left, ph = int64_t(pic.bottom) - pic.top;
    for (LONG x = d.left; x < d.right; ++x)
        if (x >= pic.left && x < pic.right)
            col[size_t(x - d.left)] = static_cast<int>((x - pic.left) * picture.width / pw);
    for (LONG y = d.top; y < d.bottom; ++y) {
        uint32_t* row = screen + size_t(y) * size_t(stride);
        const uint32_t* src = nullptr;
        if (y >= pic.top && y < pic.bottom)
            src =
                picture.data + size_t((y - pic.top) * picture.height / ph) * size_t(picture.width);
        const uint32_t* ov = nullptr;
        if (y >= over.top && y < over.bottom)
            ov = overlay.data + size_t(y - over.top) * size_t(overlay.width);
        const int* cx = col.data() - d.left;
        if (!ov) {
            for (LONG x = d.left; x < d.right; ++x) {
                if ((row[x] & 0xFFFFFFu) != key) continue;
                int c = cx[x];
                row[x] = src && c >= 0 ? src[c] & 0xFFFFFFu : 0u;
            }
            continue;
        }
        for (LONG x = d.left; x < d.right; ++x) {
            if ((row[x] & 0xFFFFFFu) != key) continue;
            int c = cx[x];
            uint32_t v = src && c >= 0 ? src[c] & 0xFFFFFFu : 0u;
            if (x >= over.left && x < over.right) {
                uint32_t o = ov[x - over.left];
                if (o >> 24) v = o & 0xFFFFFFu;
            }
            row[x] = v;
        }
    }
}

}  // namespace video
}  // namespace ce::ui
