// Memory DCs, object selection, stock objects and object creation.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/gdi_image.h"
#include "objects.h"
#include "raster.h"

namespace ce::gdi {
namespace {

// Creates DCs and the objects selected into them, and answers queries about both. Handles lead to
// shared objects in a table, and a DC keeps the object and the handle of each selection, so
// drawing can use the one and SelectObject can return the other. New DCs start with stock objects,
// which are built on first use and outlive every DC. Bitmaps follow stricter rules than brushes,
// pens and fonts: a DC claims one when it is selected and releases it when it is replaced or the
// DC is deleted.
constexpr int kStockCount = SYSTEM_FONT + 1;

// Indexed by the GDI stock number. Numbers that stock() does not fill stay null, and
// GetStockObject refuses them.
struct Stock {
    HGDIOBJ handles[kStockCount] = {};
    HGDIOBJ default_bitmap = nullptr;  // the 1 x 1 bitmap a new memory DC holds
};

// The flag makes DeleteObject leave the object alone and lets SelectObject put a bitmap into a DC
// without a claim. It is set before the object can be reached through a handle.
template <class T>
HGDIOBJ make_stock(std::shared_ptr<T> object) {
    object->stock = true;
    return insert_object(std::move(object));
}

HGDIOBJ stock_brush(COLORREF colour, bool hollow) {
    auto brush = std::make_shared<BrushObj>();
    brush->colour = colour;
    brush->hollow = hollow;
    return make_stock(brush);
}

HGDIOBJ stock_pen(COLORREF colour, int style) {
    auto pen = std::make_shared<PenObj>();
    pen->colour = colour;
    pen->style = style;
    return make_stock(pen);
}

const Stock& stock() {
    // The initialiser of a static local runs once, even when several threads make the first call
    // together.
    static Stock* s = [] {
        auto* st = new Stock;  // lives until exit, as the handles do
        st->handles[WHITE_BRUSH] = stock_brush(RGB(255, 255, 255), false);
        st->handles[LTGRAY_BRUSH] = stock_brush(RGB(192, 192, 192), false);
        st->handles[GRAY_BRUSH] = stock_brush(RGB(128, 128, 128), false);
        st->handles[DKGRAY_BRUSH] = stock_brush(RGB(64, 64, 64), false);
        st->handles[BLACK_BRUSH] = stock_brush(RGB(0, 0, 0), false);
        st->handles[NULL_BRUSH] = stock_brush(0, true);
        st->handles[WHITE_PEN] = stock_pen(RGB(255, 255, 255), PS_SOLID);
        st->handles[BLACK_PEN] = stock_pen(RGB(0, 0, 0), PS_SOLID);
        st->handles[NULL_PEN] = stock_pen(0, PS_NULL);
        auto font = std::make_shared<FontObj>();
        font->lf.lfHeight = 16;
        font->lf.lfWeight = FW_BOLD;
        font->lf.lfCharSet = DEFAULT_CHARSET;
        // The size of the literal includes its terminating zero, so the name is complete after the
        // copy.
        std::memcpy(font->lf.lfFaceName, u"System", sizeof(u"System"));
        st->handles[SYSTEM_FONT] = make_stock(font);
        st->default_bitmap = make_stock(new_bitmap(1, 1, Format::XRGB32, false));
        return st;
    }();
    return *s;
}

// Sets the object and its handle together so that they cannot disagree. It makes no claim, which
// suits the stock handles new_dc gives it; a program's bitmap has to go through SelectObject.
template <class T>
void select_into(std::shared_ptr<T>& slot, HGDIOBJ& handle_slot, HGDIOBJ handle) {
    slot = lookup_as<T>(handle);
    handle_slot = handle;
}

// Copies row by row through load because a surface may be in another pixel format, and its pitch
// may be negative or wider than the row. An empty surface gives no image.
std::optional<Image> image_of(const Surface& s) {
    if (s.empty()) return std::nullopt;
    Image image;
    image.width = s.width;
    image.height = s.height;
    image.pixels.resize(static_cast<size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y) s.load(0, y, s.width, &image.pixels[size_t(y) * s.width]);
    return image;
}

}  // namespace

std::shared_ptr<DcObj> new_dc() {
    const Stock& st = stock();
    auto dc = std::make_shared<DcObj>();
    select_into(dc->brush, dc->hbrush, st.handles[WHITE_BRUSH]);
    select_into(dc->pen, dc->hpen, st.handles[BLACK_PEN]);
    select_into(dc->font, dc->hfont, st.handles[SYSTEM_FONT]);
    // The default bitmap is shared by all new DCs, so it is set here without a claim.
    dc->bitmap = lookup_as<BitmapObj>(st.default_bitmap);
    dc->hbitmap = st.default_bitmap;
    return dc;
}

std::optional<Image> bitmap_image(HBITMAP bitmap) {
    auto b = lookup_as<BitmapObj>(reinterpret_cast<HGDIOBJ>(bitmap));
    if (!b) return std::nullopt;
    return image_of(b->surface);
}

std::optional<Image> dc_image(HDC hdc) {
    auto dc = lookup_dc(hdc);
    if (!dc || !dc->bitmap) return std::nullopt;
    return image_of(dc->bitmap->surface);
}

}  // namespace ce::gdi

using namespace ce::gdi;

// Null is accepted. A given DC only has to exist: nothing is copied from it, and the new DC starts
// with the stock selections.
HDC CreateCompatibleDC(HDC hdc) {
    if (hdc && !lookup_dc(hdc)) return nullptr;
    return insert_dc(new_dc());
}

// The DC leaves the table first, then gives up its claim, after which the bitmap can be selected
// elsewhere or deleted. The selected objects themselves are not deleted.
BOOL DeleteDC(HDC hdc) {
    auto dc = remove_dc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dc->bitmap) release_bitmap(*dc->bitmap, *dc);
    return TRUE;
}

// Returns the handle that held the same slot, which the caller can select again later to restore
// it. Null means failure, and the DC is then unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = lookup_dc(hdc);
    if (!dc) return nullptr;
    auto obj = lookup_object(object);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ previous = nullptr;
    switch (obj->kind) {
        case OBJ_BITMAP: {
            // Only memory DCs hold bitmaps, and a bitmap sits in one DC at a time.
            if (dc->target) break;
            auto bitmap = std::static_pointer_cast<BitmapObj>(obj);
            // The claim comes before the old bitmap is released, so a refusal leaves the DC with
            // what it had. Stock bitmaps skip it because many DCs hold the same one.
            if (!bitmap->stock && !claim_bitmap(*bitmap, *dc)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            // Selecting the current bitmap again must not release it, or the DC would go on
            // holding a bitmap it has no claim to.
            if (dc->bitmap && dc->bitmap != bitmap) release_bitmap(*dc->bitmap, *dc);
            previous = dc->hbitmap;
            dc->bitmap = std::move(bitmap);
            dc->hbitmap = object;
            return previous;
        }
        case OBJ_BRUSH:
            previous = dc->hbrush;
            dc->brush = std::static_pointer_cast<BrushObj>(obj);
            dc->hbrush = object;
            return previous;
        case OBJ_PEN:
            previous = dc->hpen;
            dc->pen = std::static_pointer_cast<PenObj>(obj);
            dc->hpen = object;
            return previous;
        case OBJ_FONT:
            previous = dc->hfont;
            dc->font = std::static_pointer_cast<FontObj>(obj);
            dc->hfont = object;
            return previous;
        // Kinds that cannot be selected end in the error below, as does a bitmap meant for a DC
        // that has a target.
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto obj = lookup_object(object);
    // DC handles share the table but must go through DeleteDC, which also releases their bitmap.
    if (!obj || obj->kind == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success and keeps the object, so a program may delete whatever SelectObject handed
    // back.
    if (obj->stock) return TRUE;
    if (obj->kind == OBJ_BITMAP) {
        // As on the unit, a bitmap still selected into a DC is not deleted.
        if (bitmap_selected(*std::static_pointer_cast<BitmapObj>(obj))) return FALSE;
    }
    // Brushes, pens and fonts still selected somewhere stay alive in that DC until it
    // selects something else; only the handle goes.
    remove_object(object);
    return TRUE;
}

HGDIOBJ GetStockObject(int index) {
    // The range test has to come first, as it guards the array access in the last condition.
    if (index < 0 || index >= kStockCount || !stock().handles[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return stock().handles[index];
}

// A null out asks for the size needed. Otherwise a whole structure is written or nothing is, and
// the result is the number of bytes written.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    auto obj = lookup_object(object);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (obj->kind == OBJ_FONT) {
        if (!out) return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
        std::memcpy(out, &std::static_pointer_cast<FontObj>(obj)->lf, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    if (obj->kind != OBJ_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto b = std::static_pointer_cast<BitmapObj>(obj);
    const Surface& s = b->surface;
    BITMAP bm{};
    bm.bmWidth = s.width;
    bm.bmHeight = s.height;
    // The pitch can be negative, but the width in bytes is reported as a positive number.
    bm.bmWidthBytes = static_cast<LONG>(s.pitch < 0 ? -s.pitch : s.pitch);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(bits_per_pixel(s.format));
    bm.bmBits = b->dib ? static_cast<void*>(b->bits) : nullptr;
    // A buffer too small for DIBSECTION is not an error for a DIB: the call falls through and
    // fills a plain BITMAP if that fits.
    bool want_dib = b->dib && size >= static_cast<int>(sizeof(DIBSECTION));
    if (!out) return b->dib ? sizeof(DIBSECTION) : sizeof(BITMAP);
    if (want_dib) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = s.width;
        // The surface's height is positive either way, so the row order goes into the sign: 480
        // for bottom-up, -480 for top-down.
        ds.dsBmih.biHeight = b->bottom_up ? s.height : -s.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = bm.bmBitsPixel;
        ds.dsBmih.biCompression = b->compression;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(bm.bmWidthBytes) * s.height;
        std::memcpy(ds.dsBitfields, b->masks, sizeof(ds.dsBitfields));
        std::memcpy(out, &ds, sizeof(ds));
        return sizeof(DIBSECTION);
    }
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
}

// The DC is neither looked up nor checked, so null works as well. A null result means new_bitmap
// gave none.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    // Every display DC of the unit is 32-bit XRGB here, so every compatible bitmap is too.
    auto bitmap = new_bitmap(width, height, Format::XRGB32, false);
    if (!bitmap) return nullptr;
    return reinterpret_cast<HBITMAP>(insert_object(std::move(bitmap)));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
    // Cleared before any check, so a failed call leaves the caller with null and not an old
    // pointer.
    if (bits) *bits = nullptr;
    // Only memory of the bitmap's own is supported. The offset applies to a section, so it is not
    // read.
    if (!info || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // INT_MIN has no positive counterpart in an int, and the height is negated further down for
    // top-down bitmaps.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biHeight == INT_MIN || h.biPlanes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD masks[3] = {0, 0, 0};
    if (h.biCompression == BI_BITFIELDS) {
        // The masks follow the 40-byte header part (inside the larger header versions).
        std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + 40, sizeof(masks));
    }
    // Stays empty unless depth, compression and masks match one of the cases exactly, so palette
    // depths end as not supported. 16 bpp without masks is 555; 565 has to be asked for with
    // 0xF800, 0x07E0 and 0x001F.
    std::optional<Format> format;
    if (h.biBitCount == 24 && h.biCompression == BI_RGB) format = Format::BGR24;
    if (h.biBitCount == 32 && h.biCompression == BI_RGB) format = Format::XRGB32;
    if (h.biBitCount == 32 && h.biCompression == BI_BITFIELDS && masks[0] == 0xFF0000 &&
        masks[1] == 0xFF00 && masks[2] == 0xFF) {
        format = Format::XRGB32;
    }
    if (h.biBitCount == 16 && h.biCompression == BI_RGB) format = Format::RGB555;
    if (h.biBitCount == 16 && h.biCompression == BI_BITFIELDS) {
        if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
            format = Format::RGB565;
        } else if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) {
            format = Format::RGB555;
        }
    }
    if (!format) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    bool bottom_up = h.biHeight > 0;
    // The size is passed as a positive number and the row order separately: a height of -480
    // becomes 480 with bottom_up false.
    auto bitmap = new_bitmap(h.biWidth, bottom_up ? h.biHeight : -h.biHeight, *format, bottom_up);
    if (!bitmap) return nullptr;
    // These three are kept for GetObjectW, which reports them back.
    bitmap->dib = true;
    bitmap->compression = h.biCompression;
    std::memcpy(bitmap->masks, masks, sizeof(masks));
    // Must be read before the next line moves the bitmap away. The pointer leads to the bitmap's
    // own pixels, so the program does not free it.
    if (bits) *bits = bitmap->bits;
    return reinterpret_cast<HBITMAP>(insert_object(std::move(bitmap)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto brush = std::make_shared<BrushObj>();
    brush->colour = colour & 0x00FFFFFF;
    return reinterpret_cast<HBRUSH>(insert_object(std::move(brush)));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    // Other styles are refused instead of being drawn as solid lines.
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto pen = std::make_shared<PenObj>();
    pen->style = style;
    // Widths of 0 and below become 1, so a stored pen is at least one pixel wide.
    pen->width = width < 1 ? 1 : width;
    pen->colour = colour & 0x00FFFFFF;
    return reinterpret_cast<HPEN>(insert_object(std::move(pen)));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<FontObj>();
    f->lf = *font;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;  // a face of 32 characters is cut, not overrun
    return reinterpret_cast<HFONT>(insert_object(std::move(f)));
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
    auto dc = lookup_dc(hdc);
    // Colours are stored with a zero high byte, so a colour set here cannot be mistaken for
    // CLR_INVALID when it is returned later.
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->text_colour;
    dc->text_colour = colour & 0x00FFFFFF;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    auto dc = lookup_dc(hdc);
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->bk_colour;
    dc->bk_colour = colour & 0x00FFFFFF;
    return old;
}

int SetBkMode(HDC hdc, int mode) {
    auto dc = lookup_dc(hdc);
    // Neither mode is 0, so 0 can only mean failure. The error is set here for a bad mode alone.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = lookup_dc(hdc);
    if (!dc || !rect) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *rect = RECT{0, 0, 0, 0};
    auto canvas = canvas_of(*dc);
    if (!canvas) return NULLREGION;
    // Relies on a canvas having at least one clip rectangle; front() on an empty list is
    // undefined.
    RECT box = canvas->clip.front();
    // Grows the box around all the rectangles in surface coordinates. The origin is then
    // subtracted to give DC coordinates: with an origin at x = 100, a left edge of 120 is returned
    // as 20.
    for (const RECT& r : canvas->clip) {
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    *rect = RECT{box.left - canvas->origin.x, box.top - canvas->origin.y,
                 box.right - canvas->origin.x, box.bottom - canvas->origin.y};
    // With several rectangles the box can also cover places that are clipped away, and
    // COMPLEXREGION tells the caller so.
    return canvas->clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = lookup_dc(hdc);
    // One range test is enough because the modes are numbered in sequence from BLACKONWHITE to
    // HALFTONE.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->stretch_mode;
    dc->stretch_mode = mode;  // kept; stretching is nearest-neighbour in every mode
    return old;
}
