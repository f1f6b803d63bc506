#pragma once
// The viewer's skin: bitmaps from the "IMG_0\" folder beside the program file, and its
// fonts.
#include <initializer_list>
#include <string>
#include <string_view>

#include "ce/gdi.h"

namespace leafshow {

// The program's folder followed by "IMG_0\".
std::u16string skin_folder();
// A bitmap of the skin folder; null (logged) when it cannot be loaded.
HBITMAP load_skin(const std::u16string& folder, const char16_t* name);
// A font of the given face (null: the system font's), height and weight, ClearType.
HFONT make_font(const char16_t* face, int height, int weight = FW_NORMAL);
// A font as make_font's, at the largest height from `height` down to three quarters of it at
// which every text measures no wider than `width` (the smallest of them when none does).
HFONT make_fitting_font(const char16_t* face, int height, int width,
                        std::initializer_list<std::u16string_view> texts);
// A window's paint into an off-screen bitmap of width x height, copied to the window in one
// block when it ends.
class OffscreenPaint {
public:
    OffscreenPaint(HWND hwnd, int width, int height);
    ~OffscreenPaint();
    OffscreenPaint(const OffscreenPaint&) = delete;
    OffscreenPaint& operator=(const OffscreenPaint&) = delete;
    HDC dc() const { return m_mem; }

private:
    HWND m_hwnd;
    int m_width, m_height;
    PAINTSTRUCT m_ps{};
    HDC m_hdc, m_mem;
    HBITMAP m_buffer;
    HGDIOBJ m_old, m_oldFont;
};

// The window titled `title`, or null.
HWND find_window(const char16_t* title);
// Posts to the window titled `title` when it exists.
void post_to(const char16_t* title, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace leafshow
