// CBrowserWnd::Prepare: what a screen's first paint needs, got ready before the screen
// exists. A program that waits on something else at start-up (the radio on its tuner) runs
// it on a worker, so the first paint finds the pictures decoded and the fonts open; one
// with several screens (the media player) shares the pictures and the fonts out to workers.
#include <string>
#include <vector>

#include "KitDC.h"
#include "skinkit/BrowserWnd.h"
#include "skinkit/BufferDC.h"

using skinkit::FontSpec;
using skinkit::SelectedFont;

namespace {

// Opens the font of `spec` and lays out `text` in it, which leaves the font's faces and the
// text's glyphs in the text engine's caches.
void WarmFont(HDC dc, const FontSpec& spec, const std::u16string& text) {
    SelectedFont font(dc, spec);
    SIZE ext{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
}

// The face a field names, else the screen's default face (as the screen's FaceOf takes it).
LPCWSTR FaceOr(const WCHAR* pszFace, LPCWSTR pszDefault) {
    return pszFace[0] ? pszFace : pszDefault;
}

}  // namespace

void CBrowserWnd::Prepare(const T_BROWSER_INFO& info, LPCWSTR pszDigits) {
    PrepareImages(info);
    PrepareFonts(info, pszDigits);
}

std::vector<int> CBrowserWnd::ImageIds(const T_BROWSER_INFO& info) {
    std::vector<int> ids;
    auto add = [&ids](int nID) {
        if (nID >= 0) ids.push_back(nID);
    };
    add(info.nBgImage);
    for (const T_BROWSER_BUTTON& b : info.button) {
        if (!b.bUse || b.nListCmd != 0) continue;
        for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) add(b.nImage[0][sub]);
    }
    for (const T_BROWSER_IMAGE& img : info.image) {
        if (img.bUse) add(img.nImage);
    }
    if (info.list.bUse && info.list.bInitShow) add(info.list.nBgImage);
    return ids;
}

void CBrowserWnd::PrepareImages(const T_BROWSER_INFO& info) {
    const auto* pDraw = dynamic_cast<const CSkinDraw*>(info.pSkinDraw);
    if (!pDraw) return;
    for (int nID : ImageIds(info)) pDraw->GetBitmap(nID);
}

void CBrowserWnd::PrepareBuffer() {
    HDC screen = GetDC(nullptr);
    g_BufferDC.Create(screen, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY);
    ReleaseDC(nullptr, screen);
}

void CBrowserWnd::PrepareFonts(const T_BROWSER_INFO& info, LPCWSTR pszDigits) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    const LPCWSTR pszDefault = SKINKIT_DEFAULT_FACE;
    for (int i = 0; i < SKINKIT_MAX_BUTTONS; ++i) {
        const T_BROWSER_CAPTION& c = info.caption[i];
        if (!info.button[i].bUse || c.bUse != 1) continue;
        FontSpec spec;
        spec.nHeight = c.nHeight[0];
        spec.bBold = c.bBold[0] != 0;
        spec.nQuality = CLEARTYPE_QUALITY;
        spec.pszFace = FaceOr(c.szFace, pszDefault);
        if (c.bNarrow) {
            spec.nWidth = c.nHeight[0] / 2;
            spec.nEscapement = c.nEscapement;
        }
        std::u16string text(c.szText);
        if (pszDigits) text += pszDigits;
        WarmFont(dc, spec, text);
    }
    for (const T_BROWSER_TEXT& t : info.text) {
        if (!t.bUse) continue;
        FontSpec spec;
        spec.nHeight = t.nHeight;
        spec.bBold = t.bBold != 0;
        spec.nQuality = CLEARTYPE_QUALITY;
        spec.pszFace = FaceOr(t.szFace, pszDefault);
        WarmFont(dc, spec, pszDigits ? pszDigits : u" ");
    }
    DeleteDC(dc);
}
