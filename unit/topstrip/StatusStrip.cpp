#include "StatusStrip.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ce/gdi.h"
#include "ce/codepage.h"

namespace topstrip {
namespace {

std::atomic<int> g_layout{static_cast<int>(Layout::Full)};

constexpr COLORREF kTopColour = RGB(0x22, 0x2C, 0x3A);
constexpr COLORREF kBottomColour = RGB(0x0A, 0x0E, 0x14);
constexpr COLORREF kRimColour = RGB(0x4A, 0x5E, 0x78);
constexpr COLORREF kTimeColour = RGB(0xF2, 0xF4, 0xF8);
constexpr COLORREF kDateColour = RGB(0x8C, 0x98, 0xA8);
constexpr COLORREF kSpeakerColour = RGB(0xD8, 0xDE, 0xE6);
constexpr COLORREF kCrossColour = RGB(0xE8, 0x4C, 0x3C);

void fill(HDC dc, int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void text(HDC dc, const char16_t* s, RECT r, int height, int weight, COLORREF c, UINT format) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = weight;
    lf.lfQuality = ANTIALIASED_QUALITY;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c);
    DrawTextW(dc, s, -1, &r, format);
    SelectObject(dc, old);
    DeleteObject(font);
}

// A loudspeaker with a cross, 24 x 14, its top left at (x, y).
void mute_mark(HDC dc, int x, int y) {
    fill(dc, x, y + 4, x + 5, y + 10, kSpeakerColour);
    for (int i = 0; i < 6; ++i)
        fill(dc, x + 5 + i, y + 4 - i, x + 6 + i, y + 10 + i, kSpeakerColour);
    for (int i = 0; i < 9; ++i) {
        fill(dc, x + 14 + i, y + 2 + i, x + 16 + i, y + 4 + i, kCrossColour);
        fill(dc, x + 22 - i, y + 2 + i, x + 24 - i, y + 4 + i, kCrossColour);
    }
}

}  // namespace

RECT strip_rect(Layout layout) {
    return RECT{0, kStripTop, layout == Layout::Half ? kHalfWidth : kFullWidth, kStripBottom};
}

void draw_strip(HDC dc, const StripState& s) {
    RECT r = strip_rect(s.layout);
    int h = r.bottom - r.top;
    for (int y = 0; y < h; ++y) {
        auto mix = [&](int a, int b) { return a + (b - a) * y / (h - 1); };
        COLORREF c = RGB(mix(GetRValue(kTopColour), GetRValue(kBottomColour)),
                         mix(GetGValue(kTopColour), GetGValue(kBottomColour)),
                         mix(GetBValue(kTopColour), GetBValue(kBottomColour)));
        fill(dc, r.left, r.top + y, r.right, r.top + y + 1, c);
    }
    fill(dc, r.left, r.top, r.right, r.top + 1, kRimColour);

    char16_t clock[6];
    clock[0] = static_cast<char16_t>(u'0' + s.time.wHour / 10 % 10);
    clock[1] = static_cast<char16_t>(u'0' + s.time.wHour % 10);
    clock[2] = u':';
    clock[3] = static_cast<char16_t>(u'0' + s.time.wMinute / 10 % 10);
    clock[4] = static_cast<char16_t>(u'0' + s.time.wMinute % 10);
    clock[5] = 0;
    RECT time_rect{r.right - 90, r.top + 1, r.right - 14, r.bottom};
    text(dc, clock, time_rect, 20, FW_BOLD, kTimeColour, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);

    if (s.layout == Layout::Full) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", s.time.wYear % 10000u,
                      s.time.wMonth % 100u, s.time.wDay % 100u);
        const std::u16string date = ce::widen(buf, ce::kLatin1).value_or(u"");
        RECT date_rect{r.left + 14, r.top + 1, r.left + 200, r.bottom};
        text(dc, date.c_str(), date_rect, 16, FW_NORMAL, kDateColour,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    if (s.muted) mute_mark(dc, r.right - 128, r.top + 8);
}

Layout current_layout() {
    return static_cast<Layout>(g_layout.load());
}
void set_layout(Layout layout) {
    g_layout.store(static_cast<int>(layout));
}

}  // namespace topstrip
