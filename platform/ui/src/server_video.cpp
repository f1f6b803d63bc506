// The server's video planes: frames and overlays that clients hand over in shared memory,
// placed on the screen and composed under the windows where they paint the key colour.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ce/debug.h"
#include "ce/video_plane.h"
#include "server_impl.h"

namespace ce::ui::server {
namespace {

using wire::Op;
using wire::Reader;

// Maps a client's memory read-only when it is sealed against shrinking (so it cannot be
// cut under the server) and holds `bytes`; null otherwise. Takes the descriptor.
std::unique_ptr<MappedSurface> map_sealed(int fd, size_t bytes, int width, int height) {
    struct stat st {};
    // F_GET_SEALS gives -1 for a descriptor that cannot be sealed. The sign is tested before the
    // bit below, because -1 has every bit set and would pass the mask alone.
    int seals = ::fcntl(fd, F_GET_SEALS);
    std::unique_ptr<MappedSurface> m;
    if (seals >= 0 && (seals & F_SEAL_SHRINK) && ::fstat(fd, &st) == 0 &&
        static_cast<uint64_t>(st.st_size) >= bytes) {
        // Shared, so what the client draws later shows through the same mapping and a new frame
        // needs no new descriptor. The mapping outlives the close below, which runs on success and
        // failure alike.
        void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            m = std::make_unique<MappedSurface>();
            m->pixels = static_cast<const uint32_t*>(p);
            m->bytes = bytes;
            m->width = width;
            m->height = height;
        }
    }
    ::close(fd);
    return m;
}

// Zero and negative sides fail here, before the callers turn them into size_t for a byte count,
// where a negative one would become huge.
bool side_ok(int32_t v) {
    return v > 0 && v <= video::kMaxSide;
}

}  // namespace

// Finds a client's plane by the pair of client and id, so two clients may use the same id. With
// make set, a missing plane is created unless the process is at its limit; null otherwise. The
// pointer stays good while planes_ is reordered, since only the unique_ptrs move.
ServedPlane* Server::plane_of(int client, uint32_t id, bool make) {
    for (auto& p : planes_)
        if (p->client == client && p->id == id) return p.get();
    if (!make ||
        at_limit(client, process_of(client).planes, limits::kPlanesPerProcess, "video planes"))
        return nullptr;
    ++process_of(client).planes;
    auto p = std::make_unique<ServedPlane>();
    p->client = client;
    p->id = id;
    planes_.insert(planes_.begin(), std::move(p));  // not placed yet: not the one shown
    return planes_.front().get();
}

// Marks the rectangle the plane has at this moment, so a caller that moves, hides or erases it
// must call this before the change, and again after a move.
void Server::changed_plane(const ServedPlane& p) {
    if (p.shown) changed(p.rect);
}

void Server::on_video(int id, Op op, Reader& r) {
    Client& c = clients_[id];
    // The descriptor that came with this frame, if it says one did; -1 otherwise.
    auto take_fd = [&]() {
        if (c.fds.empty()) {
            log_line("Screen", "ERROR: video memory of process %d did not come; dropped", c.pid);
            return -1;
        }
        // Descriptors are taken in order of arrival, and whoever takes one must close it or hand
        // it to map_sealed.
        int fd = c.fds.front();
        c.fds.erase(c.fds.begin());
        return fd;
    };
    uint32_t plane = r.u32();
    switch (op) {
        case Op::VideoFrame: {
            int32_t width = r.i32(), height = r.i32();
            uint32_t slot = r.u32();
            bool fresh = r.u8() != 0;
            int fd = fresh ? take_fd() : -1;
            if (fresh && fd < 0) return;
            bool sane = r.ok() && side_ok(width) && side_ok(height) && slot < 2;
            // Looked up only once the values are sane, so a malformed frame neither creates a
            // plane nor counts against the limit.
            ServedPlane* p = sane ? plane_of(id, plane, true) : nullptr;
            if (!p) {
                if (fd >= 0) ::close(fd);
                log_line("Screen", "ERROR: video frame %dx%d of process %d refused", width, height,
                         c.pid);
                return;
            }
            if (fresh) {
                // Two pictures of 4 bytes a pixel lie end to end, hence the 8 and slot < 2. At 320
                // x 240 that is 614400 bytes, with slot 1 starting at pixel 76800. A refused
                // mapping also drops the previous one.
                p->frames = map_sealed(fd, size_t(width) * size_t(height) * 8, width, height);
                if (!p->frames)
                    log_line("Screen", "ERROR: video memory of process %d refused", c.pid);
            }
            // A frame of another size needs its new memory first.
            p->has_frame = p->frames && p->frames->width == width && p->frames->height == height;
            p->slot = slot;
            changed_plane(*p);
            return;
        }
        case Op::VideoPlace: {
            bool shown = r.u8() != 0;
            RECT rect = r.rect();
            uint32_t key = r.u32();
            if (!r.ok()) return;
            ServedPlane* p = plane_of(id, plane, true);
            if (!p) return;
            // The old place is marked before the fields change and the new one after, so the area
            // left behind is recomposed too.
            changed_plane(*p);
            p->shown = shown;
            // Kept near the screen, so no sum over the rectangle can overflow.
            auto near = [](LONG v) {
                return std::clamp<LONG>(v, -4 * video::kMaxSide, 4 * video::kMaxSide);
            };
            p->rect = RECT{near(rect.left), near(rect.top), near(rect.right), near(rect.bottom)};
            // The top byte is dropped: 0xFF123456 is kept as 0x123456.
            p->key = key & 0xFFFFFFu;
            changed_plane(*p);
            // The plane placed last is the one that shows.
            auto it =
                std::find_if(planes_.begin(), planes_.end(), [&](auto& q) { return q.get() == p; });
            // Moves this plane to the end and keeps the order of the others: A, B, C with B placed
            // becomes A, C, B.
            std::rotate(it, it + 1, planes_.end());
            return;
        }
        case Op::VideoOverlay: {
            int32_t x = r.i32(), y = r.i32(), width = r.i32(), height = r.i32();
            // A width of 0 comes without memory and just removes the overlay.
            int fd = r.ok() && width != 0 ? take_fd() : -1;
            ServedPlane* p = r.ok() ? plane_of(id, plane, true) : nullptr;
            // Widened first, as the absolute value of the lowest int32_t does not fit in 32 bits.
            bool placed =
                std::abs(int64_t(x)) <= video::kMaxSide && std::abs(int64_t(y)) <= video::kMaxSide;
            if (p) {
                p->overlay.reset();
                if (fd >= 0 && side_ok(width) && side_ok(height) && placed) {
                    p->overlay = map_sealed(fd, size_t(width) * size_t(height) * 4, width, height);
                    // map_sealed has closed it by now, so the close below must not see it again.
                    fd = -1;
                    p->overlay_at = POINT{x, y};
                }
                changed_plane(*p);
            }
            if (fd >= 0) ::close(fd);
            return;
        }
        case Op::VideoOff: {
            auto it = std::find_if(planes_.begin(), planes_.end(),
                                   [&](auto& q) { return q->client == id && q->id == plane; });
            if (!r.ok() || it == planes_.end()) return;
            // Marked while the plane still exists; after the erase its rectangle is gone.
            changed_plane(**it);
            planes_.erase(it);
            --process_of(id).planes;
            return;
        }
        default:
            return;
    }
}

void Server::drop_video(int client) {
    for (auto it = planes_.begin(); it != planes_.end();) {
        if ((*it)->client == client) {
            changed_plane(**it);
            it = planes_.erase(it);
            --process_of(client).planes;
        } else {
            ++it;
        }
    }
}

void Server::compose_video(Screen& screen, const RECT& area) {
    if (planes_.empty()) return;
    const ServedPlane& p = *planes_.back();
    if (!p.shown) return;
    video::Pixels picture, overlay;
    // Without a usable frame the picture stays as constructed, and the overlay is still passed on.
    if (p.has_frame) {
        picture.width = p.frames->width;
        picture.height = p.frames->height;
        picture.data = p.frames->pixels + size_t(p.slot) * size_t(picture.width) * picture.height;
    }
    if (p.overlay) overlay = {p.overlay->pixels, p.overlay->width, p.overlay->height};
    video::compose(screen.pixels.data(), Screen::kWidth, area, p.rect, p.key, picture, overlay,
                   p.overlay_at);
}

}  // namespace ce::ui::server
