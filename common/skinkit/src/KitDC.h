#pragma once
// Small RAII helpers of the kit's drawing: a bitmap selected into a memory DC for one blit,
// and a font made for one draw and selected into a DC.
#include <algorithm>
#include <cstring>

#include "ce/gdi.h"
#include "ce/types.h"

namespace skinkit {

class SelectedBitmap {
public:
    SelectedBitmap(HDC target, HBITMAP bitmap) : dc_(CreateCompatibleDC(target)) {
        if (dc_) old_ = SelectObject(dc_, bitmap);
    }
    ~SelectedBitmap() {
        if (!dc_) return;
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    SelectedBitmap(const SelectedBitmap&) = delete;
    SelectedBitmap& operator=(const SelectedBitmap&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

struct FontSpec {
    int nHeight = 0;
    bool bBold = false;
    BYTE nQuality = CLEARTYPE_QUALITY;
    LPCWSTR pszFace = nullptr;
    int nWidth = 0;
    int nEscapement = 0;
};

// A font made for one draw, selected into `dc` until the end of the scope.
class SelectedFont {
public:
    SelectedFont(HDC dc, const FontSpec& spec) : dc_(dc) {
        LOGFONTW lf{};
        lf.lfHeight = spec.nHeight;
        lf.lfWidth = spec.nWidth;
        lf.lfEscapement = spec.nEscapement;
        lf.lfWeight = spec.bBold ? FW_BOLD : FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfClipPrecision = 2;
        lf.lfQuality = spec.nQuality;
        if (spec.pszFace) {
            size_t n = 0;
            while (n + 1 < LF_FACESIZE && spec.pszFace[n]) ++n;
            std::memcpy(lf.lfFaceName, spec.pszFace, n * sizeof(WCHAR));
        }
        font_ = CreateFontIndirectW(&lf);
        old_ = SelectObject(dc_, font_);
    }
    ~SelectedFont() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

inline SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP bm{};
    GetObjectW(bitmap, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight};
}

inline bool PointIn(int x, int y, int rx, int ry, int rcx, int rcy) {
    return x >= rx && y >= ry && x < rx + rcx && y < ry + rcy;
}

}  // namespace skinkit
