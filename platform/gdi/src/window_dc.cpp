// Window DCs: GetDC, GetWindowDC, ReleaseDC, BeginPaint and EndPaint draw into the window
// system's surface of the window's top-level window, at the window's offset, clipped to
// what the window may paint (and, while painting, to its update region).
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/message.h"
#include "ce/ui_messages.h"
#include "ce/window.h"
#include "ce/window_surface.h"
#include "objects.h"
#include "raster.h"

using namespace ce::gdi;

namespace {

class WindowTarget : public Target {
public:
    WindowTarget(HWND hwnd, bool whole) : hwnd_(hwnd), whole_(whole) {}

    // BeginPaint's DC is limited to the update region it took (client coordinates).
    void limit_to(std::vector<RECT> region) {
        limited_ = true;
        paint_ = std::move(region);
    }

    bool acquire(Surface& s, POINT& origin, std::vector<RECT>& clip) override {
        ce::ui::PixelBuffer pb = ce::ui::window_pixels(hwnd_);
        if (!pb.pixels || pb.width <= 0 || pb.height <= 0 || pb.stride < pb.width) return false;
        s.top = reinterpret_cast<uint8_t*>(pb.pixels);
        s.pitch = static_cast<ptrdiff_t>(pb.stride) * 4;
        s.width = pb.width;
        s.height = pb.height;
        s.format = Format::XRGB32;
        origin = ce::ui::client_origin(hwnd_, whole_);
        origin_ = origin;
        clip.clear();
        for (const RECT& v : ce::ui::visible_region(hwnd_)) {
            if (!limited_) {
                clip.push_back(offset(v, origin));
                continue;
            }
            for (const RECT& p : paint_) {
                RECT r = intersect(v, p);
                if (!rect_empty(r)) clip.push_back(offset(r, origin));
            }
        }
        return true;
    }

    void changed(const RECT& r) override {
        ce::ui::pixels_changed(hwnd_, offset(r, POINT{-origin_.x, -origin_.y}));
    }

private:
    HWND hwnd_;
    bool whole_;
    bool limited_ = false;
    std::vector<RECT> paint_;
    POINT origin_{0, 0};
};

// The screen itself: a DC to make compatible objects with; it draws nothing.
class ScreenTarget : public Target {
public:
    bool acquire(Surface&, POINT&, std::vector<RECT>&) override { return false; }
};

HDC window_dc(HWND hwnd, bool whole, std::shared_ptr<WindowTarget>* made = nullptr) {
    auto dc = new_dc();
    if (!hwnd) {
        dc->target = std::make_shared<ScreenTarget>();
        return insert_dc(std::move(dc));
    }
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto target = std::make_shared<WindowTarget>(hwnd, whole);
    if (made) *made = target;
    dc->target = target;
    dc->hwnd = hwnd;
    return insert_dc(std::move(dc));
}

}  // namespace

HDC GetDC(HWND hwnd) {
    return window_dc(hwnd, false);
}

HDC GetWindowDC(HWND hwnd) {
    return window_dc(hwnd, true);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    auto dc = lookup_dc(hdc);
    if (!dc || !dc->target || dc->hwnd != hwnd) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    remove_dc(hdc);
    return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint || !IsWindow(hwnd)) {
        SetLastError(paint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    ce::ui::UpdateTake take = ce::ui::take_update_region(hwnd);
    std::shared_ptr<WindowTarget> target;
    HDC hdc = window_dc(hwnd, false, &target);
    if (!hdc) return nullptr;
    target->limit_to(take.region);
    paint->hdc = hdc;
    paint->rcPaint = take.bounds;
    // The window erases its background on WM_ERASEBKGND (the default handling fills the
    // class brush); one that does not leaves fErase set for its paint code.
    if (take.erase) {
        paint->fErase =
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    }
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}
