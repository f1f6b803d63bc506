#pragma once
// GDI objects and the process's table of their handles. GDI handles are a table of their
// own (CloseHandle does not reach them); values are never reused within a process.
#include <memory>
#include <vector>

#include "ce/gdi.h"
#include "surface.h"

namespace ce::gdi {

struct DcObj;

struct GdiObject {
    explicit GdiObject(int kind) : kind(kind) {}
    virtual ~GdiObject() = default;
    const int kind;  // OBJ_*
    bool stock = false;
};

struct BitmapObj : GdiObject {
    BitmapObj() : GdiObject(OBJ_BITMAP) {}
    Surface surface;
    std::vector<uint32_t> storage;  // 4-byte aligned rows
    uint32_t* bits = nullptr;       // the first row in memory, within storage
    bool dib = false;               // made by CreateDIBSection or loaded from a file
    bool bottom_up = false;
    DWORD masks[3] = {0, 0, 0};  // DIB sections with BI_BITFIELDS
    DWORD compression = BI_RGB;
    const DcObj* selected_in = nullptr;  // guarded by the table's lock
    int64_t loaded_pixels = 0;           // what SHLoadDIBitmap's budget gets back at the end
    ~BitmapObj() override;
};

// Gives pixels back to the budget of SHLoadDIBitmap's bitmaps.
void give_back_loaded_pixels(int64_t pixels);

struct BrushObj : GdiObject {
    BrushObj() : GdiObject(OBJ_BRUSH) {}
    bool hollow = false;
    COLORREF colour = 0;
};

struct PenObj : GdiObject {
    PenObj() : GdiObject(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct FontObj : GdiObject {
    FontObj() : GdiObject(OBJ_FONT) {}
    LOGFONTW lf{};
};

// Where a DC that is not a memory DC draws (a window's part of a shared surface).
class Target {
public:
    virtual ~Target() = default;
    // The surface, the device position of the DC's logical (0, 0) and the rectangles the
    // DC may write, in surface coordinates. False when there is nothing to draw on.
    virtual bool acquire(Surface& surface, POINT& origin, std::vector<RECT>& clip) = 0;
    // Pixels inside `rect` (surface coordinates) were written.
    virtual void changed(const RECT& rect) {}
};

struct DcObj : GdiObject {
    DcObj() : GdiObject(OBJ_MEMDC) {}
    std::shared_ptr<BitmapObj> bitmap;
    HGDIOBJ hbitmap = nullptr;
    std::shared_ptr<BrushObj> brush;
    HGDIOBJ hbrush = nullptr;
    std::shared_ptr<PenObj> pen;
    HGDIOBJ hpen = nullptr;
    std::shared_ptr<FontObj> font;
    HGDIOBJ hfont = nullptr;
    COLORREF text_colour = 0;
    COLORREF bk_colour = 0xFFFFFF;
    int bk_mode = OPAQUE;
    int stretch_mode = BLACKONWHITE;
    POINT position{0, 0};
    std::shared_ptr<Target> target;  // set for window DCs
    HWND hwnd = nullptr;
};

// Handle table.
HGDIOBJ insert_object(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> lookup_object(HGDIOBJ handle);
std::shared_ptr<GdiObject> remove_object(HGDIOBJ handle);
HDC insert_dc(std::shared_ptr<DcObj> dc);
std::shared_ptr<DcObj> lookup_dc(HDC hdc);  // ERROR_INVALID_HANDLE when unknown
std::shared_ptr<DcObj> remove_dc(HDC hdc);

template <class T>
std::shared_ptr<T> lookup_as(HGDIOBJ handle) {
    return std::dynamic_pointer_cast<T>(lookup_object(handle));
}

// Selecting a bitmap into a DC (one DC at a time); false when it is in another DC.
bool claim_bitmap(BitmapObj& bitmap, const DcObj& dc);
void release_bitmap(BitmapObj& bitmap, const DcObj& dc);
bool bitmap_selected(const BitmapObj& bitmap);

// A new memory DC with the stock objects selected.
std::shared_ptr<DcObj> new_dc();

// A DDB of XRGB32 pixels, zeroed; null (ERROR_NOT_ENOUGH_MEMORY / INVALID_PARAMETER) when
// the size is not positive or too large.
std::shared_ptr<BitmapObj> new_bitmap(int width, int height, Format format, bool bottom_up);
// A top-down XRGB32 bitmap that takes `pixels` (width * height, row after row) as its
// storage, so a decoded picture is not copied again.
std::shared_ptr<BitmapObj> adopt_xrgb32(int width, int height, std::vector<uint32_t>&& pixels);

}  // namespace ce::gdi
