// SHLoadDIBitmap: a BMP file of the unit as a 32-bit bitmap, so that the skins blit
// without conversion; the pictures a program holds from it share one budget.
#include <atomic>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/gdi_image.h"
#include "ce/text.h"
#include "objects.h"
#include "unit_file.h"

using namespace ce::gdi;

namespace {

std::atomic<int64_t> g_loaded_pixels{0};

// Takes `pixels` from the budget when what is left holds them.
bool take_loaded_pixels(int64_t pixels) {
    int64_t taken = g_loaded_pixels.load();
    do {
        if (taken + pixels > kLoadedDibPixelBudget) return false;
    } while (!g_loaded_pixels.compare_exchange_weak(taken, taken + pixels));
    return true;
}

}  // namespace

namespace ce::gdi {

int64_t loaded_dib_pixels() {
    return g_loaded_pixels.load();
}

void give_back_loaded_pixels(int64_t pixels) {
    g_loaded_pixels -= pixels;
}

}  // namespace ce::gdi

HBITMAP SHLoadDIBitmap(LPCWSTR path) {
    // A 16-megapixel picture at 32 bpp plus headers is the largest file worth reading.
    constexpr size_t kLimit = static_cast<size_t>(kMaxImagePixels) * 4 + 4096;
    auto file = open_unit_file(path, kLimit);
    if (!file) return nullptr;
    std::string why;
    int64_t taken = 0;
    bool over_budget = false;
    auto image = decode_bmp(
        file->size(),
        [&file](uint64_t offset, std::span<uint8_t> out) { return file->read_at(offset, out); },
        &why,
        [&](int width, int height) {
            const int64_t pixels = int64_t{width} * height;
            if (!take_loaded_pixels(pixels)) {
                ce::log_line("GDI",
                             "ERROR: SHLoadDIBitmap %s: %d x %d would pass the %lld pixels a "
                             "program's pictures may take (%lld taken): not loaded",
                             ce::to_utf8(path).c_str(), width, height,
                             static_cast<long long>(kLoadedDibPixelBudget),
                             static_cast<long long>(loaded_dib_pixels()));
                over_budget = true;
                return false;
            }
            taken = pixels;
            return true;
        });
    if (!image) {
        if (taken) give_back_loaded_pixels(taken);
        if (over_budget) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return nullptr;
        }
        ce::log_line("GDI", "Warning: SHLoadDIBitmap %s: %s", ce::to_utf8(path).c_str(),
                     why.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto bitmap = adopt_xrgb32(image->width, image->height, std::move(image->pixels));
    if (!bitmap) {
        give_back_loaded_pixels(taken);
        return nullptr;
    }
    bitmap->dib = true;
    bitmap->loaded_pixels = taken;
    return reinterpret_cast<HBITMAP>(insert_object(std::move(bitmap)));
}
