/*
 * Lays out, hit-tests and paints the home screen. Both button_at and draw_home take their
 * rectangles from button_rect, so a touch lands on what is drawn. Nothing is kept between calls:
 * what a painting shows comes from the HomeState passed in and the application table.
 */
#include "HomeScreen.h"

#include "Drawing.h"

namespace mainmenu {
namespace {

constexpr int kButtonW = 232;
constexpr int kButtonH = 160;
constexpr int kRadius = 18;

constexpr COLORREF kBackTop = RGB(0x16, 0x1E, 0x2A);
constexpr COLORREF kBackBottom = RGB(0x08, 0x0B, 0x10);
constexpr COLORREF kTitleLine = RGB(0x3A, 0x4C, 0x64);
constexpr COLORREF kRim = RGB(0x5A, 0x78, 0x9C);
constexpr COLORREF kFill = RGB(0x24, 0x34, 0x4A);
constexpr COLORREF kPressed = RGB(0x3C, 0x5E, 0x88);
constexpr COLORREF kMissingRim = RGB(0x34, 0x3A, 0x44);
constexpr COLORREF kMissingFill = RGB(0x18, 0x1C, 0x22);
constexpr COLORREF kAccent = RGB(0xF0, 0xA0, 0x30);
constexpr COLORREF kText = RGB(0xF2, 0xF4, 0xF8);
constexpr COLORREF kMissingText = RGB(0x70, 0x78, 0x84);

}  // namespace

RECT button_rect(App app) {
    auto i = static_cast<int>(app);
    // Three on the first row, two centred below.
    int x = i < 3 ? 28 + i * (kButtonW + 24) : 156 + (i - 3) * (kButtonW + 24);
    int y = i < 3 ? 96 : 276;
    return RECT{x, y, x + kButtonW, y + kButtonH};
}

std::optional<App> button_at(int x, int y) {
    for (const auto& a : apps()) {
        RECT r = button_rect(a.app);
        // Right and bottom edges are outside, as in GDI rectangles: x 259 hits the first button, x
        // 260 does not.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return a.app;
    }
    return std::nullopt;
}

void draw_home(HDC dc, const HomeState& s) {
    using standin::TextStyle;
    standin::fill_gradient(dc, RECT{0, 0, 800, 480}, kBackTop, kBackBottom);
    standin::fill_rect(dc, RECT{24, 70, 776, 72}, kTitleLine);
    standin::draw_text(dc, home_title(s.language), RECT{30, 0, 600, 70},
                       TextStyle{34, FW_BOLD, kText, DT_LEFT | DT_VCENTER | DT_SINGLELINE});

    for (const auto& a : apps()) {
        RECT r = button_rect(a.app);
        bool installed = s.installed[static_cast<size_t>(a.app)];
        // A missing application never looks pressed, even while the finger is on its button.
        bool pressed = installed && s.pressed == a.app;
        standin::framed_round_rect(dc, r, kRadius, 2, installed ? kRim : kMissingRim,
                                   installed ? (pressed ? kPressed : kFill) : kMissingFill);
        // The mask keeps the index within the four captions.
        const char16_t* caption = a.caption[static_cast<size_t>(s.language & 3)];
        if (installed) {
            standin::draw_text(dc, caption, r, TextStyle{34, FW_BOLD, kText});
        } else {
            // The caption gets the upper 96 of the 160 pixels and the note the next 48, which
            // leaves 16 free at the bottom.
            RECT upper{r.left, r.top, r.right, r.top + kButtonH * 3 / 5};
            RECT lower{r.left, upper.bottom, r.right, r.bottom - 16};
            standin::draw_text(
                dc, caption, upper,
                TextStyle{30, FW_BOLD, kMissingText, DT_CENTER | DT_BOTTOM | DT_SINGLELINE});
            standin::draw_text(
                dc, not_installed_text(s.language), lower,
                TextStyle{20, FW_NORMAL, kMissingText, DT_CENTER | DT_VCENTER | DT_SINGLELINE});
        }
        if (installed && s.shown == a.app) {
            RECT bar{r.left + 40, r.bottom - 14, r.right - 40, r.bottom - 8};
            standin::fill_round_rect(dc, bar, 3, kAccent);
        }
    }
}

}  // namespace mainmenu
