#include "objects.h"

#include <mutex>
#include <unordered_map>

#include "ce/error.h"

namespace ce::gdi {
namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    uintptr_t next = 0x20000;
};

Table& table() {
    static Table* t = new Table;  // lives until exit; threads may outlive main
    return *t;
}

uintptr_t key(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

void* insert_any(std::shared_ptr<GdiObject> object) {
    if (!object) return nullptr;
    auto& t = table();
    std::lock_guard guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<void*>(value);
}

std::shared_ptr<GdiObject> remove_any(const void* handle) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(key(handle));
    if (it == t.objects.end()) return nullptr;
    auto object = std::move(it->second);
    t.objects.erase(it);
    return object;
}

}  // namespace

HGDIOBJ insert_object(std::shared_ptr<GdiObject> object) {
    return static_cast<HGDIOBJ>(insert_any(std::move(object)));
}

std::shared_ptr<GdiObject> lookup_object(HGDIOBJ handle) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(key(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<GdiObject> remove_object(HGDIOBJ handle) {
    return remove_any(handle);
}

HDC insert_dc(std::shared_ptr<DcObj> dc) {
    return static_cast<HDC>(insert_any(std::move(dc)));
}

std::shared_ptr<DcObj> lookup_dc(HDC hdc) {
    auto dc = std::dynamic_pointer_cast<DcObj>(lookup_object(reinterpret_cast<HGDIOBJ>(hdc)));
    if (!dc) SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

std::shared_ptr<DcObj> remove_dc(HDC hdc) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(key(hdc));
    if (it == t.objects.end() || !std::dynamic_pointer_cast<DcObj>(it->second)) return nullptr;
    auto dc = std::static_pointer_cast<DcObj>(std::move(it->second));
    t.objects.erase(it);
    return dc;
}

bool claim_bitmap(BitmapObj& bitmap, const DcObj& dc) {
    std::lock_guard guard(table().lock);
    if (bitmap.selected_in && bitmap.selected_in != &dc) return false;
    bitmap.selected_in = &dc;
    return true;
}

void release_bitmap(BitmapObj& bitmap, const DcObj& dc) {
    std::lock_guard guard(table().lock);
    if (bitmap.selected_in == &dc) bitmap.selected_in = nullptr;
}

bool bitmap_selected(const BitmapObj& bitmap) {
    std::lock_guard guard(table().lock);
    return bitmap.selected_in != nullptr;
}

BitmapObj::~BitmapObj() {
    if (loaded_pixels) give_back_loaded_pixels(loaded_pixels);
}

namespace {

// A bitmap whose rows are `storage` from `first` (a word index) on, bottom-up or top-down.
std::shared_ptr<BitmapObj> bitmap_on(std::vector<uint32_t>&& storage, size_t first, int width,
                                     int height, Format format, bool bottom_up) {
    auto bitmap = std::make_shared<BitmapObj>();
    const size_t stride = ((static_cast<size_t>(width) * bits_per_pixel(format) + 31) / 32) * 4;
    bitmap->storage = std::move(storage);
    bitmap->bits = bitmap->storage.data() + first;
    uint8_t* base = reinterpret_cast<uint8_t*>(bitmap->bits);
    Surface& s = bitmap->surface;
    s.width = width;
    s.height = height;
    s.format = format;
    if (bottom_up) {
        s.top = base + stride * (height - 1);
        s.pitch = -static_cast<ptrdiff_t>(stride);
    } else {
        s.top = base;
        s.pitch = static_cast<ptrdiff_t>(stride);
    }
    bitmap->bottom_up = bottom_up;
    return bitmap;
}

// 32767 is the largest coordinate the unit's GDI takes; the pixel cap keeps one allocation
// within reason (an 8192 x 8192 page).
bool size_taken(int width, int height) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (static_cast<int64_t>(width) * height > 8192LL * 8192LL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<BitmapObj> new_bitmap(int width, int height, Format format, bool bottom_up) {
    if (!size_taken(width, height)) return nullptr;
    int bpp = bits_per_pixel(format);
    size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
    // The pixels start on a page (a bitmap of a page or more, as window surfaces and the
    // screen's frame do) or on a cache line, wherever the allocator put the storage: a blit
    // between two bitmaps then copies rows that lie alike (memcpy of rows 16 bytes apart in
    // their alignment took 1.7 times as long), and a load is not taken for one that waits on
    // the store 4 KiB before it.
    const size_t words = stride / 4 * height;
    const size_t align = words * 4 >= 4096 ? 4096 : 64;
    std::vector<uint32_t> storage(words + align / 4, 0);
    const auto at = reinterpret_cast<uintptr_t>(storage.data());
    const size_t first = ((align - at % align) % align) / 4;
    return bitmap_on(std::move(storage), first, width, height, format, bottom_up);
}

std::shared_ptr<BitmapObj> adopt_xrgb32(int width, int height, std::vector<uint32_t>&& pixels) {
    if (!size_taken(width, height)) return nullptr;
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return bitmap_on(std::move(pixels), 0, width, height, Format::XRGB32, false);
}

}  // namespace ce::gdi
