#include "ViewerSkin.h"

#include <algorithm>

#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace leafshow {

std::u16string skin_folder() {
    WCHAR path[260]{};
    DWORD n = GetModuleFileNameW(nullptr, path, 260);
    std::u16string folder(path, std::min<DWORD>(n, 259));
    const std::u16string_view part = ce::storage::folder_part(folder);
    folder = part.empty() ? u"\\" : std::u16string(part);
    return folder + u"IMG_0\\";
}

HBITMAP load_skin(const std::u16string& folder, const char16_t* name) {
    std::u16string path = folder + name;
    HBITMAP b = SHLoadDIBitmap(path.c_str());
    if (!b) ce::log_line("Leafshow", "Warning: no skin image %s", ce::to_utf8(path).c_str());
    return b;
}

HFONT make_font(const char16_t* face, int height, int weight) {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = height;
    lf.lfWidth = 0;
    lf.lfWeight = weight;
    lf.lfQuality = CLEARTYPE_QUALITY;
    if (face) {
        std::u16string_view f(face);
        size_t n = std::min<size_t>(f.size(), LF_FACESIZE - 1);
        std::copy_n(f.data(), n, lf.lfFaceName);
        lf.lfFaceName[n] = 0;
    }
    return CreateFontIndirectW(&lf);
}

HFONT make_fitting_font(const char16_t* face, int height, int width,
                        std::initializer_list<std::u16string_view> texts) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = nullptr;
    for (int h = height; h >= height * 3 / 4; --h) {
        if (font) DeleteObject(font);
        font = make_font(face, h);
        HGDIOBJ old = SelectObject(dc, font);
        bool fits = true;
        for (std::u16string_view t : texts) {
            SIZE size{};
            GetTextExtentPoint32W(dc, t.data(), int(t.size()), &size);
            fits = fits && size.cx <= width;
        }
        SelectObject(dc, old);
        if (fits) break;
    }
    DeleteDC(dc);
    return font;
}

OffscreenPaint::OffscreenPaint(HWND hwnd, int width, int height)
    : m_hwnd(hwnd), m_width(width), m_height(height) {
    m_hdc = BeginPaint(hwnd, &m_ps);
    m_mem = CreateCompatibleDC(m_hdc);
    m_buffer = CreateCompatibleBitmap(m_hdc, width, height);
    m_old = SelectObject(m_mem, m_buffer);
    m_oldFont = SelectObject(m_mem, GetStockObject(SYSTEM_FONT));
    SetBkMode(m_mem, TRANSPARENT);
    SetTextColor(m_mem, RGB(255, 255, 255));
}

OffscreenPaint::~OffscreenPaint() {
    BitBlt(m_hdc, 0, 0, m_width, m_height, m_mem, 0, 0, SRCCOPY);
    SelectObject(m_mem, m_oldFont);
    SelectObject(m_mem, m_old);
    DeleteObject(m_buffer);
    DeleteDC(m_mem);
    EndPaint(m_hwnd, &m_ps);
}

HWND find_window(const char16_t* title) {
    return FindWindowW(nullptr, title);
}

void post_to(const char16_t* title, UINT msg, WPARAM wp, LPARAM lp) {
    if (HWND h = find_window(title)) PostMessageW(h, msg, wp, lp);
}

}  // namespace leafshow
