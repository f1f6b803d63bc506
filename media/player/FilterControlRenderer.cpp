// CFilterControl: the video renderer, the captions and the output selection. These calls
// come from the UI thread too: each is made when the graph is free, and one left for
// later reports what it would report done.
#include "FilterControl.h"

#include <algorithm>
#include <string>

#include "ChanselectControl.h"
#include "FilterControlGraph.h"
#include "ce/debug.h"
#include "ce/uuids.h"

using namespace filter_graph;

// Applies display, caption and output settings to the filters of the graph. The public setters
// hand their work to WhenFree or ResultWhenFree, and the matching Apply methods do it without
// locking for themselves, so they should be reached only that way. mpVideoRenderer serves as a
// working pointer: a method looks the renderer up, which adds a reference, and releases it before
// returning.
IBaseFilter* CFilterControl::FindRenderer() {
    IBaseFilter* r = FindByName(mpGraph, kVideoRendererName);
    return r ? r : FindByName(mpGraph, kVideoRendererAltName);
}

int CFilterControl::SetVideoRect(int left, int top, int right, int bottom) {
    return ResultWhenFree(1, [=, this] { return ApplyVideoRect(left, top, right, bottom); });
}

// Returns 1 when the mode was handed over, 0 without a graph or the mode interface, and -2 without
// a renderer. A call that is put off has already reported 1.
int CFilterControl::ApplyVideoRect(int left, int top, int right, int bottom) {
    if (!mpGraph) return 0;
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[TCMovieManager]Fail to find Video Render for SetModeFlag\n");
        return -2;
    }
    // The edges become a position and a size: 10, 20, 330, 260 gives x 10, y 20, width 320 and
    // height 240. The mode is kept in the member even if the renderer turns out to lack the
    // interface.
    m_RendererMode = MakeMode(0x81, left, top, right, bottom);
    auto* mode = Query<ITCVideoRendererMode>(mpVideoRenderer, IID_ITCVideoRendererMode);
    if (!mode) {
        SafeRelease(mpVideoRenderer);
        return 0;
    }
    mode->SetMode(m_RendererMode);
    mode->Release();
    SafeRelease(mpVideoRenderer);
    return 1;
}

void CFilterControl::CurrentFrameResize(int left, int top, int right, int bottom) {
    WhenFree([=, this] { ApplyCurrentFrameResize(left, top, right, bottom); });
}

// Looks for kVideoRendererName alone, not the alternative name, and leaves m_RendererMode
// untouched.
void CFilterControl::ApplyCurrentFrameResize(int left, int top, int right, int bottom) {
    if (!mpGraph) return;
    mpVideoRenderer = FindByName(mpGraph, kVideoRendererName);
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[%s]Fail to find Video Render\n", u"CFilterControl::CurrentFrameResize");
        return;
    }
    if (auto* fr = Query<ITCFrameResize>(mpVideoRenderer, IID_ITCFrameResize)) {
        fr->ResizeFrame(MakeMode(1, left, top, right, bottom));
        fr->Release();
    }
    SafeRelease(mpVideoRenderer);
}

void CFilterControl::SetRendererChromakeyValue(DWORD value, DWORD green) {
    WhenFree([=, this] { ApplyRendererChromakeyValue(value, green); });
}

void CFilterControl::ApplyRendererChromakeyValue(DWORD value, DWORD green) {
    // A null graph needs no check of its own, because FindByName then returns null and the call
    // ends below.
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[%s]Fail to find Video Render\n",
                     u"CFilterControl::SetRendererChromakeyValue");
        return;
    }
    if (auto* key = Query<ITCChromaKey>(mpVideoRenderer, IID_ITCChromaKey)) {
        // The value serves as both the first and the third component, with green between them.
        key->SetKeyColor(value, green, value);
        key->Release();
    }
    SafeRelease(mpVideoRenderer);
}

BOOL CFilterControl::EnableRendererChromakey(BOOL enable) {
    return ResultWhenFree<BOOL>(TRUE, [=, this] { return ApplyRendererChromakey(enable); });
}

BOOL CFilterControl::ApplyRendererChromakey(BOOL enable) {
    if (!mpGraph) return FALSE;
    mpVideoRenderer = FindRenderer();
    // Query accepts a null renderer and returns null, so a missing renderer ends as FALSE below.
    // The interface holds its own reference, which lets the renderer be released before the key is
    // used.
    auto* key = Query<ITCChromaKey>(mpVideoRenderer, IID_ITCChromaKey);
    SafeRelease(mpVideoRenderer);
    if (!key) return FALSE;
    const BOOL ok = SUCCEEDED(key->EnableKey(enable));
    key->Release();
    return ok;
}

int CFilterControl::SetAlphaBlend(BOOL enable) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyAlphaBlend(enable); });
}

int CFilterControl::ApplyAlphaBlend(BOOL enable) {
    if (!mpGraph) return 0;
    NKDbgPrintfW(u"[CFilterControl::SetAlphaBlend]mpGraph->FindFilterByName\n");
    mpVideoRenderer = FindRenderer();
    if (!mpVideoRenderer) {
        NKDbgPrintfW(u"[TCMovieManager]Fail to find Video Render for SetModeFlag\n");
        return 0;
    }
    if (auto* mode = Query<ITCVideoRendererMode>(mpVideoRenderer, IID_ITCVideoRendererMode)) {
        // The current mode is read first so that position and size survive the change. The flags
        // are replaced whole, with 3 or 1, and if the read fails nothing is set.
        T_RENDERER_MODE m{};
        if (SUCCEEDED(mode->GetMode(&m))) {
            m.flags = enable ? 3 : 1;
            mode->SetMode(m);
        }
        mode->Release();
    }
    SafeRelease(mpVideoRenderer);
    return 0;
}

int CFilterControl::SetCaptionCodePage(DWORD codePage) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionCodePage(codePage); });
}

int CFilterControl::ApplyCaptionCodePage(DWORD codePage) {
    // No parser, or one without the interface, is passed over, and the result is 0 either way.
    if (auto* parser = Query<ITCCaptionParser>(m_pCaptionParser, IID_ITCCaptionParser)) {
        parser->SetCodePage(codePage);
        parser->Release();
    }
    return 0;
}

// Calls f on each filter that offers ITCCaptionRenderer. The inner callback returns false so that
// the walk goes on past the first match. The reference is dropped as soon as f returns, so f must
// not keep the pointer without adding its own.
template <class F>
void CFilterControl::ForEachCaptionRenderer(F f) {
    ForEachFilter(mpGraph, [&](IBaseFilter* filter) {
        if (auto* r = Query<ITCCaptionRenderer>(filter, IID_ITCCaptionRenderer)) {
            f(r);
            r->Release();
        }
        return false;
    });
}

int CFilterControl::SetCaptionWindow(HWND owner) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionWindow(owner); });
}

// Returns 0 even when the graph holds no caption renderer.
int CFilterControl::ApplyCaptionWindow(HWND owner) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) { r->SetOwnerWindow(owner); });
    return 0;
}

int CFilterControl::SetCaptionKeyColor(COLORREF key) {
    return ResultWhenFree<int>(0, [=, this] { return ApplyCaptionKeyColor(key); });
}

int CFilterControl::ApplyCaptionKeyColor(COLORREF key) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) { r->SetKeyColor(key); });
    return 0;
}

// The unnamed first and last parameters are ignored; the key colour is set through
// SetCaptionKeyColor. The 0 returned says nothing about whether the layout has been applied yet.
int CFilterControl::SetCaptionLayout(BOOL, int x, int y, int width, int height, int fontHeight,
                                     COLORREF) {
    WhenFree([=, this] { ApplyCaptionLayout(x, y, width, height, fontHeight); });
    return 0;
}

void CFilterControl::ApplyCaptionLayout(int x, int y, int width, int height, int fontHeight) {
    ForEachCaptionRenderer([&](ITCCaptionRenderer* r) {
        // Zeroing the structure also ends the face name: only its characters are copied below,
        // without a terminator.
        LOGFONTW font{};
        font.lfHeight = fontHeight;
        font.lfWeight = 400;
        font.lfCharSet = 1;
        font.lfQuality = 3;
        const std::u16string_view face = u"굴림";
        std::copy(face.begin(), face.end(), font.lfFaceName);
        r->SetFont(&font);
        // RECT wants edges, not a size: x 10, y 400, width 300 and height 60 give 10, 400, 310,
        // 460.
        RECT rc{x, y, x + width, y + height};
        r->SetRect(&rc);
        r->SetOption(15);
    });
}

void CFilterControl::SetOutputSelection(int selection) {
    WhenFree([=, this] { ApplyOutputSelection(selection); });
}

void CFilterControl::ApplyOutputSelection(int selection) {
    // Without a graph the search finds nothing, so that case ends in the same log line as a graph
    // that lacks the filter. The reference returned is released after the selection is set.
    auto* control = static_cast<IChanselectControl*>(FindFilterInterface(IID_IChanselectControl));
    if (!control) {
        NKDbgPrintfW(u"[CFilterControl::SetOutputSelection] no output selection filter\n");
        return;
    }
    control->SetSelection(selection);
    control->Release();
    NKDbgPrintfW(u"[CFilterControl::SetOutputSelection] selection %d\n", selection);
}
