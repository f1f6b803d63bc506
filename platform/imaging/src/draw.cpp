// IImage::Draw of a bitmap: the picture is stretched into a 32-bit DIB of the destination's
// visible part (nearest pixel, sampled at pixel centres), blended onto what the DC holds when it
// carries alpha, and copied into the DC.
#include <algorithm>

#include "bitmap_image.h"
#include "ce/gdi.h"

namespace ce::imaging {
namespace {

// Largest visible part of a destination drawn, in pixels.
constexpr int64_t kMaxDrawPixels = 4096LL * 4096LL;

struct MemoryDib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    uint32_t* bits = nullptr;

    MemoryDib(HDC like, int w, int h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* p = nullptr;
        bitmap = CreateDIBSection(like, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        if (!bitmap) return;
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(like);
        if (dc) previous = SelectObject(dc, bitmap);
    }
    ~MemoryDib() {
        if (dc) {
            SelectObject(dc, previous);
            DeleteDC(dc);
        }
        if (bitmap) DeleteObject(bitmap);
    }
    bool ok() const { return dc && bits; }
};

uint32_t blend(uint32_t src, uint32_t dst) {
    uint32_t a = src >> 24;
    if (a == 0xFF) return src & 0xFFFFFFu;
    if (a == 0) return dst & 0xFFFFFFu;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

}  // namespace

HRESULT BitmapImage::Draw(HDC hdc, const RECT* dst, const RECT* src) {
    if (!hdc || !dst) return E_INVALIDARG;
    const int64_t dw = int64_t(dst->right) - dst->left, dh = int64_t(dst->bottom) - dst->top;
    if (dw <= 0 || dh <= 0) return E_INVALIDARG;
    RECT from{0, 0, LONG(width_), LONG(height_)};
    if (src) {
        from.left = std::max<LONG>(src->left, 0);
        from.top = std::max<LONG>(src->top, 0);
        from.right = std::min<LONG>(src->right, LONG(width_));
        from.bottom = std::min<LONG>(src->bottom, LONG(height_));
        if (from.left >= from.right || from.top >= from.bottom) return E_INVALIDARG;
    }
    // Only the destination's part inside the DC's clip box is computed and written.
    RECT clip{};
    int region = GetClipBox(hdc, &clip);
    if (region == 0) return E_INVALIDARG;
    if (region == NULLREGION) return S_OK;
    const int64_t vl = std::max<int64_t>(dst->left, clip.left),
                  vt = std::max<int64_t>(dst->top, clip.top),
                  vr = std::min<int64_t>(dst->right, clip.right),
                  vb = std::min<int64_t>(dst->bottom, clip.bottom);
    if (vl >= vr || vt >= vb) return S_OK;
    if ((vr - vl) * (vb - vt) > kMaxDrawPixels) return E_INVALIDARG;
    const int w = int(vr - vl), h = int(vb - vt);
    MemoryDib dib(hdc, w, h);
    if (!dib.ok()) return E_OUTOFMEMORY;
    bool blended = !opaque();
    if (blended) BitBlt(dib.dc, 0, 0, w, h, hdc, int(vl), int(vt), SRCCOPY);

    // Destination pixel (x, y) of the whole rectangle samples the source at its centre.
    const int64_t sw = from.right - from.left, sh = from.bottom - from.top;
    const int64_t ox = vl - dst->left, oy = vt - dst->top;
    std::vector<uint32_t> column(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        column[size_t(x)] = uint32_t(from.left + (2 * (ox + x) + 1) * sw / (2 * dw));
    for (int y = 0; y < h; ++y) {
        size_t sy = size_t(from.top + (2 * (oy + y) + 1) * sh / (2 * dh));
        const uint32_t* row = pixels_.data() + sy * width_;
        uint32_t* out = dib.bits + size_t(y) * size_t(w);
        if (blended) {
            for (int x = 0; x < w; ++x) out[x] = blend(row[column[size_t(x)]], out[x]);
        } else {
            for (int x = 0; x < w; ++x) out[x] = row[column[size_t(x)]] & 0xFFFFFFu;
        }
    }
    return BitBlt(hdc, int(vl), int(vt), w, h, dib.dc, 0, 0, SRCCOPY) ? S_OK : E_FAIL;
}

}  // namespace ce::imaging
