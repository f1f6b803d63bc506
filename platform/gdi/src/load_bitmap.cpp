// SHLoadDIBitmap: a BMP file of the unit as a 32-bit bitmap, so that the skins blit
// without conversion.
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/gdi_image.h"
#include "ce/text.h"
#include "objects.h"
#include "unit_file.h"

using namespace ce::gdi;

HBITMAP SHLoadDIBitmap(LPCWSTR path) {
    // A 16-megapixel picture at 32 bpp plus headers is the largest file worth reading.
    constexpr size_t kLimit = static_cast<size_t>(kMaxImagePixels) * 4 + 4096;
    auto file = open_unit_file(path, kLimit);
    if (!file) return nullptr;
    std::string why;
    auto image = decode_bmp(
        file->size(),
        [&file](uint64_t offset, std::span<uint8_t> out) { return file->read_at(offset, out); },
        &why);
    if (!image) {
        ce::log_line("GDI", "Warning: SHLoadDIBitmap %s: %s", ce::to_utf8(path).c_str(),
                     why.c_str());
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto bitmap = adopt_xrgb32(image->width, image->height, std::move(image->pixels));
    if (!bitmap) return nullptr;
    bitmap->dib = true;
    return reinterpret_cast<HBITMAP>(insert_object(std::move(bitmap)));
}
